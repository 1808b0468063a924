/*
 * Makes the stored language current at startup and later turns the problems met on the way into
 * event-log lines. The two steps are separate because loading may run before the event log exists;
 * the caller keeps the returned list in between. Each kind of problem has its own message number
 * and its own arguments, whose order must match that message's text.
 */
#include "ui/core/language_startup.h"

#include "app/event_log.h"
#include "platform/system/string_table_text.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"

namespace torvik::ui {
namespace {

constexpr unsigned kMsgModuleNotFound = 16410;    // language
constexpr unsigned kMsgModuleUnusable = 16411;    // file, reason
constexpr unsigned kMsgModuleIncomplete = 16412;  // file, count, first missing id

// The module's base name ("de_DE"), or the id in hexadecimal for one not in the table.
std::wstring LanguageLabel(std::uint32_t language) {
    if (const system::LanguageRow* row = system::FindLanguageRow(language)) {
        return std::wstring(row->baseName);
    }
    // Pads to four digits, so 7 reads "0x0007"; a larger id is written in full.
    return text::Format(L"0x%04X", language);
}

}  // namespace

std::vector<system::LanguageProblem> LoadStartupLanguage(
    system::LanguageModules& languages, const std::filesystem::path& languageFolder,
    std::uint32_t storedLanguage) {
    // The folders must be set before the language is chosen, since the module is looked for in
    // them, in this order.
    languages.SetLanguageFolders({languageFolder, system::InstalledLanguageFolder()});
    return languages.SetLanguage(storedLanguage);
}

void LogLanguageProblems(std::span<const system::LanguageProblem> problems) {
    using Kind = system::LanguageProblem::Kind;
    for (const system::LanguageProblem& problem : problems) {
        switch (problem.kind) {
            case Kind::kNotFound:
                app::LogEvent(kMsgModuleNotFound, LanguageLabel(problem.language));
                break;
            case Kind::kUnreadable:
                app::LogEvent(kMsgModuleUnusable, problem.file.wstring(),
                              text::Utf8ToWide(problem.reason));
                break;
            case Kind::kTextsMissing:
                // Gives the number of missing texts but names only the first; front() needs at
                // least one id in a problem of this kind.
                app::LogEvent(
                    kMsgModuleIncomplete, problem.file.wstring(),
                    static_cast<int>(problem.missingIds.size()),
                    text::Utf8ToWide(system::StringTableIdText(problem.missingIds.front())));
                break;
        }
    }
}

}  // namespace torvik::ui
