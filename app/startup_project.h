// File: app/startup_project.h
//
// Which project the hub opens when it starts, and the recent-file list that helps choose it.
// The command line wins; without a file on it, the most recent project if it still exists;
// else the first "*.o2w" file of the program folder in the order the file system lists them;
// else none, and the hub starts with a new, empty project.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/profile.h"

namespace torvik::app {

// Entries of the recent-file list.
inline constexpr std::size_t kRecentFileCount = 4;
// Where the profile keeps the recent-file list: keys "File1" to "File4", newest first.
inline constexpr std::wstring_view kRecentFileSection = L"Recent File List";

// The extension of project files, matched without regard to case.
inline constexpr std::wstring_view kProjectExtension = L".o2w";

// The project file named on the command line: the first argument that is not an option
// (options start with "-"); none when there is no such argument.
std::optional<std::filesystem::path> CommandLineProject(const std::vector<std::wstring>& args);

// The first regular file of `folder` whose extension is ".o2w", in directory order.
std::optional<std::filesystem::path> FirstProjectIn(const std::filesystem::path& folder);

// The start-up project; see the file comment. `recentFiles` is most recent first.
std::optional<std::filesystem::path> ChooseStartupProject(
    const std::vector<std::wstring>& args, const std::vector<std::filesystem::path>& recentFiles,
    const std::filesystem::path& programFolder);

// The most recently opened files, newest first, without duplicates, at most kRecentFileCount.
class RecentFileList {
public:
    RecentFileList() = default;
    explicit RecentFileList(std::vector<std::filesystem::path> entries);

    // Moves `path` to the front, dropping an older entry for the same file and the oldest
    // entry beyond the capacity.
    void Add(const std::filesystem::path& path);
    const std::vector<std::filesystem::path>& Entries() const { return m_entries; }

    // Reads the list from the profile; empty and missing keys are skipped.
    void Load(const system::IProfile& profile);
    // Writes the list to the profile, deleting keys beyond its end.
    void Save(system::IProfile& profile) const;

private:
    std::vector<std::filesystem::path> m_entries;
};

}  // namespace torvik::app
