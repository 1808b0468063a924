// File: hub/first_showing.h
//
// What the hub says and chooses when its main window (or the service) is first shown: which
// project start-up opened, and which port the web service takes from the profile.
//
//   if (auto report = StartupReport(app.RecentFiles().Entries(), app.ProgramFolder()))
//       app::AddEvent(report->kind, report->text);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/format.h"

namespace torvik::hub {

// Where the profile keeps the web port choice (0 to 4).
inline constexpr std::wstring_view kOpcSection = L"OPC";
inline constexpr std::wstring_view kWhichPortKey = L"WhichPort";
// 1: XML-DA replies send arrays as bracket text ("[ 1, 2 ]"), for clients written against
// that form; 0 (the default): as the schema's array types.
inline constexpr std::wstring_view kBracketArraysKey = L"XmlDaBracketArrays";

// String-table messages of the first showing.
inline constexpr unsigned kLoadedMessageId = 109;      // "Load '%s' successfully!"
inline constexpr unsigned kLoadFailedMessageId = 108;  // "Failed to load '%s'!"
inline constexpr unsigned kListeningMessageId = 112;   // "Web Server Listening Port:%d"

// The port of web port choice `choice`: 1 is 81, 2 is 8080, 3 is 8086, 4 is 8088, anything
// else 80.
int PortOfChoice(int choice);

struct StartupEvent {
    int kind = 0;
    std::wstring text;
    bool operator==(const StartupEvent&) const = default;
};

// How the start-up project came about, from the recent-file list as start-up left it (most
// recent first): the most recent file when it exists, else the first project file of the
// program folder; failing both, the most recent name that could not be loaded; else nothing.
std::optional<StartupEvent> StartupReport(const std::vector<std::filesystem::path>& recentFiles,
                                          const std::filesystem::path& programFolder);

// Message `messageId` of the string table formatted with one argument.
std::wstring FormatMessageWith(unsigned messageId, const text::FormatArg& argument);

}  // namespace torvik::hub
