// File: ui/core/run_log.h
//
// The run log: when the program ends, the events still shown are written to a UTF-16LE file
// named by the local date and time of writing ("2024-03-05 14-07-09-042.log"), after the run
// logs of earlier runs in the same folder have been deleted, so that one run log stays.
//
//   const auto folder = ChooseRunLogFolder(programFolder, system::ProfilePaths::StateFolder());
//   WriteRunLog(*folder, events, formatter, clock);
//
// One thread at a time per folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/types.h"
#include "ui/core/date_time_formatter.h"
#include "ui/core/event_entry.h"
#include "ui/core/local_clock.h"

namespace torvik::ui {

// The text of the run log's last line.
inline constexpr std::wstring_view kRunLogClosingText = L"Quit Application normally!";

// Returns the run log's file name for the local time `time`; without a time the date-time
// part is empty and the name is ".log".
std::string RunLogFileName(const std::optional<com::SYSTEMTIME>& time);

// Returns whether `name` has the form of a run log's name: digits for the year, two digits
// each for month, day, hour, minute and second, three for the millisecond, as RunLogFileName
// writes them, then ".log".
bool IsRunLogFileName(std::string_view name);

// Deletes the files of `folder` whose names are run log names, and nothing else. Failures
// are ignored: a file that cannot be deleted stays.
void DeleteEarlierRunLogs(const std::filesystem::path& folder);

// Where the run log goes: `programFolder` when the program may write there, else
// `stateFolder` (the per-user state folder), created owner-only when missing. An installed
// program's folder is usually read-only. Returns nothing when neither can be written.
std::optional<std::filesystem::path> ChooseRunLogFolder(const std::filesystem::path& programFolder,
                                                        const std::filesystem::path& stateFolder);

// Deletes the earlier run logs of `folder`, then writes `events` (date, time with seconds and
// text, comma-separated, one CR LF line each) and the closing line to a new run log there.
// Returns the path written, or nothing when the file could not be created or written.
std::optional<std::filesystem::path> WriteRunLog(const std::filesystem::path& folder,
                                                 const EventList& events,
                                                 DateTimeFormatter& formatter,
                                                 const ILocalClock& clock);

}  // namespace torvik::ui
