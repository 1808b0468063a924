/*
 * Picks a writable folder, clears it of earlier run logs and writes the event list with a closing
 * line to a new file. Which files may be deleted is decided by name alone, so the function that
 * builds a name and the one that recognises it must change together. Writing stops at the first
 * failure, and the caller gets a path only if every line and the final close succeeded.
 */
#include "ui/core/run_log.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <system_error>

#include "platform/system/profile.h"
#include "ui/core/unicode_text_file.h"

namespace torvik::ui {
namespace {

constexpr std::string_view kRunLogExtension = ".log";
// A year is a 16-bit number: at most five digits.
constexpr std::size_t kMaxYearDigits = 5;
// After the year: "-MM-DD hh-mm-ss-mmm", where N is a digit.
constexpr std::string_view kRunLogNameTail = "-NN-NN NN-NN-NN-NNN";

bool IsDigit(char c) {
    // The cast matters: isdigit is undefined for negative values, which a plain char can hold in a
    // non-ASCII name.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool MatchesTail(std::string_view text) {
    // Equal lengths make indexing the pattern with the same i valid below.
    if (text.size() != kRunLogNameTail.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool matches =
            kRunLogNameTail[i] == 'N' ? IsDigit(text[i]) : text[i] == kRunLogNameTail[i];
        if (!matches) {
            return false;
        }
    }
    return true;
}

bool IsWritableFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // Creating or deleting entries in a folder needs search permission as well as write
    // permission, hence X_OK.
    return std::filesystem::is_directory(folder, error) && access(folder.c_str(), W_OK | X_OK) == 0;
}

// One line of the run log: "%s,%s,%s\r\n" of date, time with seconds and text. Texts are
// written as they stand, commas included.
std::wstring RunLogLine(DateTimeFormatter& formatter, const com::SYSTEMTIME& time,
                        std::wstring_view text) {
    std::wstring line = formatter.FormatDate(time);
    line.append(L",").append(formatter.FormatTime(time, true)).append(L",");
    line.append(text).append(L"\r\n");
    return line;
}

}  // namespace

std::string RunLogFileName(const std::optional<com::SYSTEMTIME>& time) {
    if (!time) {
        return std::string(kRunLogExtension);
    }
    char name[64];
    // The widths are minimums. Even with five digits in all seven fields, the name takes 35
    // digits, 6 separators and 4 for the extension, 45 characters, which fits the buffer.
    std::snprintf(name, sizeof name, "%d-%02d-%02d %02d-%02d-%02d-%03d.log", time->wYear,
                  time->wMonth, time->wDay, time->wHour, time->wMinute, time->wSecond,
                  time->wMilliseconds);
    return name;
}

bool IsRunLogFileName(std::string_view name) {
    if (!name.ends_with(kRunLogExtension)) {
        return false;
    }
    name.remove_suffix(kRunLogExtension.size());
    std::size_t yearDigits = 0;
    // Stops at the first non-digit: "2024-03-05 14-07-09-042" gives 4, leaving a 19-character tail
    // to match. A bare ".log" gives 0 and is not recognised.
    while (yearDigits < name.size() && IsDigit(name[yearDigits])) {
        ++yearDigits;
    }
    return yearDigits >= 1 && yearDigits <= kMaxYearDigits && MatchesTail(name.substr(yearDigits));
}

void DeleteEarlierRunLogs(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return;
    }
    for (const std::filesystem::directory_entry& entry : entries) {
        // Kept apart from the folder's own error, and not examined, so one stubborn file does not
        // end the loop.
        std::error_code entryError;
        if (!entry.is_directory(entryError) && IsRunLogFileName(entry.path().filename().string())) {
            std::filesystem::remove(entry.path(), entryError);
        }
    }
}

std::optional<std::filesystem::path> ChooseRunLogFolder(const std::filesystem::path& programFolder,
                                                        const std::filesystem::path& stateFolder) {
    if (IsWritableFolder(programFolder)) {
        return programFolder;
    }
    if (stateFolder.empty()) {
        return std::nullopt;
    }
    // The folder is created before the test, because a missing one would fail as not writable.
    if (!system::ProfilePaths::CreatePrivateFolder(stateFolder) || !IsWritableFolder(stateFolder)) {
        return std::nullopt;
    }
    return stateFolder;
}

std::optional<std::filesystem::path> WriteRunLog(const std::filesystem::path& folder,
                                                 const EventList& events,
                                                 DateTimeFormatter& formatter,
                                                 const ILocalClock& clock) {
    // Has to precede the creation of the new file, whose name would match as well and be deleted.
    DeleteEarlierRunLogs(folder);
    // Read once, so that the file name and the closing line carry the same moment.
    const std::optional<com::SYSTEMTIME> now = clock.Now();
    const std::filesystem::path path = folder / RunLogFileName(now);
    UnicodeTextFile file;
    if (!file.Create(path, UnicodeTextFile::modeUnicode)) {
        return std::nullopt;
    }
    bool written = true;
    for (const EventEntry& entry : events) {
        // After a failed write the && skips both formatting and writing for the remaining events.
        written = written && file.WriteString(RunLogLine(formatter, entry.time, entry.text));
    }
    // Without a clock reading the closing line is formatted from an all-zero time.
    written = written && file.WriteString(RunLogLine(formatter, now.value_or(com::SYSTEMTIME{}),
                                                     kRunLogClosingText));
    // Close() stands on the left so that it runs even after a failed write; buffered data may also
    // fail only here.
    written = file.Close() && written;
    // A partly written file stays in the folder in this case.
    if (!written) {
        return std::nullopt;
    }
    return path;
}

}  // namespace torvik::ui
