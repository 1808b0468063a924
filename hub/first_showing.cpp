/*
 * Works out what to say and which port to use at start-up, leaving the logging and listening to
 * the caller. StartupReport looks at the disk to choose among the recent file, the program
 * folder's project and a failure text, and FormatMessageWith makes the text from the string table.
 */
#include "hub/first_showing.h"

#include <span>

#include "app/event_log.h"
#include "app/startup_project.h"
#include "platform/system/string_table.h"

namespace torvik::hub {
namespace {

// The error_code overload does not throw on a failed lookup, such as a folder without access; the
// file then counts as missing.
bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

std::wstring FormatMessageWith(unsigned messageId, const text::FormatArg& argument) {
    // The span views the caller's argument in place, so it is valid just for this call.
    return text::FormatText(system::LoadString(messageId),
                            std::span<const text::FormatArg>(&argument, 1));
}

int PortOfChoice(int choice) {
    switch (choice) {
        case 1:
            return 81;
        case 2:
            return 8080;
        case 3:
            return 8086;
        case 4:
            return 8088;
        default:
            return 80;
    }
}

std::optional<StartupEvent> StartupReport(const std::vector<std::filesystem::path>& recentFiles,
                                          const std::filesystem::path& programFolder) {
    // An empty path stands for an empty list, which spares the tests below a second check.
    const std::filesystem::path recent =
        recentFiles.empty() ? std::filesystem::path() : recentFiles.front();
    if (!recent.empty() && Exists(recent)) {
        return StartupEvent{app::kEventInformation,
                            FormatMessageWith(kLoadedMessageId, recent.wstring())};
    }
    if (const auto first = app::FirstProjectIn(programFolder)) {
        return StartupEvent{app::kEventInformation,
                            FormatMessageWith(kLoadedMessageId, first->wstring())};
    }
    if (!recent.empty()) {
        return StartupEvent{app::kEventError,
                            FormatMessageWith(kLoadFailedMessageId, recent.wstring())};
    }
    return std::nullopt;
}

}  // namespace torvik::hub
