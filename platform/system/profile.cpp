/*
 * Finds the per-user folders from the environment and keeps settings in memory as a list of
 * sections, each with its list of keys. The path functions create nothing on disk; that is left to
 * CreatePrivateFolder. In MemoryProfile the reads of a value lock inside FindValue and WriteInt
 * locks inside WriteString, while FindSection expects the lock to be held already, since m_mutex
 * is not recursive.
 */
#include "platform/system/profile.h"

#include <sys/stat.h>

#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/system/detail/profile_names.h"

namespace torvik::system {
namespace {

constexpr const char* kFolderName = "Torvik";
constexpr mode_t kPrivateFolderMode = 0700;

// An empty HOME counts as unset; the account's entry in the user database comes next, then /tmp.
std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/tmp";
}

// The XDG base folder named by `variable`, or HOME/`fallback`. A relative value is
// ignored, as the XDG rules require.
std::filesystem::path XdgFolder(const char* variable, const char* fallback) {
    // With the variable set to "conf", the fallback under the home folder is used; "/conf" is
    // taken as it is.
    if (const char* value = std::getenv(variable); value != nullptr && *value == '/') {
        return value;
    }
    return HomeFolder() / fallback;
}

}  // namespace

std::filesystem::path ProfilePaths::ConfigFolder() {
    return XdgFolder("XDG_CONFIG_HOME", ".config") / kFolderName;
}

std::filesystem::path ProfilePaths::StateFolder() {
    return XdgFolder("XDG_STATE_HOME", ".local/state") / kFolderName;
}

std::filesystem::path ProfilePaths::ProfileFile(std::string_view name) {
    return ConfigFolder() / (std::string(name) + ".ini");
}

// Calls itself on the parent first, since mkdir makes one level at a time. Folders that already
// exist keep their mode.
bool ProfilePaths::CreatePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return true;
    }
    const std::filesystem::path parent = folder.parent_path();
    // The first two tests end the recursion: a bare relative name has an empty parent, and the
    // root is its own parent.
    if (!parent.empty() && parent != folder && !CreatePrivateFolder(parent)) {
        return false;
    }
    // Another process may create the folder after the check above, so EEXIST counts as success.
    return mkdir(folder.c_str(), kPrivateFolderMode) == 0 || errno == EEXIST;
}

// The pointer is good only while the lock is held: adding or erasing a section may move the
// others.
MemoryProfile::Section* MemoryProfile::FindSection(std::wstring_view name) {
    const auto found = std::find_if(m_sections.begin(), m_sections.end(), [&](const auto& s) {
        return detail::EqualNoCase(s.name, name);
    });
    return found == m_sections.end() ? nullptr : &*found;
}

const MemoryProfile::Section* MemoryProfile::FindSection(std::wstring_view name) const {
    return const_cast<MemoryProfile*>(this)->FindSection(name);
}

std::optional<std::wstring> MemoryProfile::FindValue(std::wstring_view section,
                                                     std::wstring_view key) const {
    std::lock_guard lock(m_mutex);
    if (const Section* found = FindSection(section)) {
        for (const auto& [name, value] : found->keys) {
            if (detail::EqualNoCase(name, key)) {
                return value;
            }
        }
    }
    return std::nullopt;
}

std::wstring MemoryProfile::GetString(std::wstring_view section, std::wstring_view key,
                                      std::wstring_view defaultValue) const {
    // A key stored with empty text gives that empty text, not the default.
    return FindValue(section, key).value_or(std::wstring(defaultValue));
}

int MemoryProfile::GetInt(std::wstring_view section, std::wstring_view key,
                          int defaultValue) const {
    const std::optional<std::wstring> text = FindValue(section, key);
    return text ? detail::ParseProfileInt(*text).value_or(defaultValue) : defaultValue;
}

bool MemoryProfile::WriteString(std::wstring_view section, std::wstring_view key,
                                std::wstring_view value) {
    // Checked before anything is stored, so a refused key leaves no new empty section behind.
    if (!detail::IsValidProfileName(section) || !detail::IsValidProfileName(key)) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    Section* target = FindSection(section);
    if (target == nullptr) {
        target = &m_sections.emplace_back(Section{std::wstring(section), {}});
    }
    for (auto& [name, stored] : target->keys) {
        if (detail::EqualNoCase(name, key)) {
            // Only the value changes; the name keeps its first spelling and place. Writing "Port"
            // and then "port" leaves one key, "Port".
            stored = value;
            return true;
        }
    }
    target->keys.emplace_back(std::wstring(key), std::wstring(value));
    return true;
}

bool MemoryProfile::WriteInt(std::wstring_view section, std::wstring_view key, int value) {
    return WriteString(section, key, std::to_wstring(value));
}

bool MemoryProfile::DeleteKey(std::wstring_view section, std::wstring_view key) {
    std::lock_guard lock(m_mutex);
    Section* target = FindSection(section);
    if (target == nullptr) {
        return false;
    }
    // The section stays even when its last key goes.
    return std::erase_if(target->keys, [&](const auto& entry) {
               return detail::EqualNoCase(entry.first, key);
           }) > 0;
}

bool MemoryProfile::DeleteSection(std::wstring_view section) {
    std::lock_guard lock(m_mutex);
    return std::erase_if(m_sections, [&](const Section& s) {
               return detail::EqualNoCase(s.name, section);
           }) > 0;
}

std::vector<std::wstring> MemoryProfile::EnumerateKeys(std::wstring_view section) const {
    std::lock_guard lock(m_mutex);
    // Names are copied under the lock, so the caller may write or delete keys while going through
    // them.
    std::vector<std::wstring> keys;
    if (const Section* found = FindSection(section)) {
        for (const auto& entry : found->keys) {
            keys.push_back(entry.first);
        }
    }
    return keys;
}

}  // namespace torvik::system
