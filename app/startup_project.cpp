/*
 * Chooses the project to open at start and keeps the recent-file list in the profile.
 * ChooseStartupProject takes the first source that yields a file, so the program folder is read
 * last, when the others gave nothing. Disk queries take an error code, so a folder that cannot be
 * read counts as one without a project.
 */
#include "app/startup_project.h"

#include <algorithm>

#include "app/case_fold.h"

namespace torvik::app {
namespace {

bool IsProjectFile(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    return entry.is_regular_file(error) &&
           EqualsIgnoreCase(entry.path().extension().wstring(), kProjectExtension);
}

std::wstring RecentFileKey(std::size_t index) {
    return L"File" + std::to_wstring(index + 1);
}

bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::optional<std::filesystem::path> CommandLineProject(const std::vector<std::wstring>& args) {
    for (const std::wstring& arg : args) {
        if (!arg.empty() && arg.front() != L'-') {
            return std::filesystem::path(arg);
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> FirstProjectIn(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (IsProjectFile(*it)) {
            return it->path();
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ChooseStartupProject(
    const std::vector<std::wstring>& args, const std::vector<std::filesystem::path>& recentFiles,
    const std::filesystem::path& programFolder) {
    // The named file is not checked for existence, so a mistyped name reaches the caller and no
    // other project is chosen in its place.
    if (auto named = CommandLineProject(args)) {
        return named;
    }
    if (!recentFiles.empty() && !recentFiles.front().empty() && Exists(recentFiles.front())) {
        return recentFiles.front();
    }
    return FirstProjectIn(programFolder);
}

RecentFileList::RecentFileList(std::vector<std::filesystem::path> entries) {
    // Add puts its path in front, so going backwards keeps the order: A, B, C is added as C, B, A
    // and ends as A, B, C.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (!it->empty()) {
            Add(*it);
        }
    }
}

void RecentFileList::Load(const system::IProfile& profile) {
    std::vector<std::filesystem::path> entries;
    for (std::size_t i = 0; i < kRecentFileCount; ++i) {
        std::wstring file = profile.GetString(kRecentFileSection, RecentFileKey(i), L"");
        if (!file.empty()) {
            entries.emplace_back(std::move(file));
        }
    }
    *this = RecentFileList(std::move(entries));
}

void RecentFileList::Save(system::IProfile& profile) const {
    for (std::size_t i = 0; i < kRecentFileCount; ++i) {
        if (i < m_entries.size()) {
            profile.WriteString(kRecentFileSection, RecentFileKey(i), m_entries[i].wstring());
        } else {
            // Without this, old entries would come back at the next Load.
            profile.DeleteKey(kRecentFileSection, RecentFileKey(i));
        }
    }
}

void RecentFileList::Add(const std::filesystem::path& path) {
    // Kept absolute: a later start from another folder must still find the file.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Normalising makes "/p/a/../b.o2w" and "/p/b.o2w" the same entry.
    const std::filesystem::path normal = (error ? path : absolute).lexically_normal();
    // Erasing first turns a known file into a move, which pushes no other entry out of a full
    // list.
    std::erase(m_entries, normal);
    m_entries.insert(m_entries.begin(), normal);
    if (m_entries.size() > kRecentFileCount) {
        m_entries.resize(kRecentFileCount);
    }
}

}  // namespace torvik::app
