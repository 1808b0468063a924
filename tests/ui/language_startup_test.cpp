// The event-log lines of language problems: one line each, naming the language or module.
#include "ui/core/language_startup.h"

#include <gtest/gtest.h>

#include "common/capture_event_sink.h"
#include "platform/system/string_table.h"

namespace torvik::ui {
namespace {

// Builds one problem for each form of message, logs them all in one call and compares the captured
// events with the expected lines in the same order.
TEST(LanguageStartup, LogsOneErrorLinePerProblem) {
    using Kind = system::LanguageProblem::Kind;
    std::vector<system::LanguageProblem> problems(4);
    problems[0].kind = Kind::kNotFound;
    problems[0].language = 0x0407;
    problems[1].kind = Kind::kNotFound;
    // A language without a table entry is named by its number in four hexadecimal digits, so
    // 0x0C0A keeps its leading zero.
    problems[1].language = 0x0C0A;  // not in the table
    problems[2].kind = Kind::kUnreadable;
    problems[2].file = "/opt/torvik/Lang/fr_FR.mo";
    problems[2].reason = "not a gettext catalogue";
    problems[3].kind = Kind::kTextsMissing;
    problems[3].file = "/opt/torvik/Lang/it_IT.mo";
    // The message gives the count, 2, and only the first id, so the second never appears in the
    // text.
    problems[3].missingIds = {10009, system::MenuTextId(101, 32801)};

    // The sink has to exist before the logging call, since it can capture only what is logged
    // during its lifetime.
    test::CaptureEventSink events;
    LogLanguageProblems(problems);

    const std::vector<std::wstring> expected = {
        L"The language module for 'de_DE' was not found; English is used.",
        L"The language module for '0x0C0A' was not found; English is used.",
        L"The language module '/opt/torvik/Lang/fr_FR.mo' cannot be used (not a gettext "
        L"catalogue); English is used.",
        L"The language module '/opt/torvik/Lang/it_IT.mo' lacks 2 texts (the first is '10009'); "
        L"English is used for them.",
    };
    const auto logged = events.Events();
    // The sizes must agree before the loop, which indexes both lists by the same number.
    ASSERT_EQ(logged.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(logged[i].kind, app::kEventError);
        EXPECT_EQ(logged[i].text, expected[i]);
    }
}

}  // namespace
}  // namespace torvik::ui
