// The Interval dialog: the period it opens with, the texts it accepts at OK, and where the
// period is kept.
#include "ui/core/interval_model.h"

#include <gtest/gtest.h>

#include "platform/system/profile.h"

namespace torvik::ui {
namespace {

// Checks the three parts of the interval setting without a window: the opening text, the check of
// a typed text, and the reading and storing of the period.
TEST(IntervalModel, OpensWithThePeriodBroughtIntoItsShownRange) {
    EXPECT_EQ(IntervalModel(5).InitialText(), L"10");
    EXPECT_EQ(IntervalModel(250).InitialText(), L"250");
    // The opening text is capped at 30000, although Check accepts values up to 1800000.
    EXPECT_EQ(IntervalModel(1800000).InitialText(), L"30000");
}

TEST(IntervalModel, AcceptsWholeNumbersFromTenTo1800000) {
    const std::wstring notANumber = L"Please enter an integer.";
    const std::wstring outOfRange = L"Please enter an integer between 10 and 1800000.";
    // A row has either a value or a prompt; a null prompt stands for the empty text that an
    // accepted input returns.
    struct Row {
        const wchar_t* text;
        std::optional<int> value;
        const std::wstring* prompt;
    };
    const Row rows[] = {
        {L"10", 10, nullptr},
        {L"1800000", 1800000, nullptr},
        {L" 500 ", 500, nullptr},
        {L"+40", 40, nullptr},
        {L"5", std::nullopt, &outOfRange},
        {L"1800001", std::nullopt, &outOfRange},
        {L"-20", std::nullopt, &outOfRange},
        {L"99999999999999999999", std::nullopt, &notANumber},  // too long for any period
        {L"", std::nullopt, &notANumber},
        {L"12abc", std::nullopt, &notANumber},
        {L"1.5", std::nullopt, &notANumber},
    };
    const IntervalModel model(250);
    for (const Row& row : rows) {
        // Copying wide characters into a narrow string one by one works here because the texts in
        // the table are plain ASCII.
        SCOPED_TRACE(testing::Message()
                     << "'" << std::string(row.text, row.text + std::wcslen(row.text)) << "'");
        const IntervalCheck check = model.Check(row.text);
        EXPECT_EQ(check.value, row.value);
        EXPECT_EQ(check.prompt, row.prompt != nullptr ? *row.prompt : L"");
    }
}

TEST(IntervalModel, ThePeriodIsKeptInTheItemViewSection) {
    system::MemoryProfile profile;
    // Nothing has been stored yet, so this is the default period.
    EXPECT_EQ(StoredUpdateInterval(profile), 250);
    StoreUpdateInterval(profile, 1000);
    EXPECT_EQ(profile.GetInt(L"Item View", L"Update Interval", 0), 1000);
}

}  // namespace
}  // namespace torvik::ui
