/*
 * Keeps section/key settings as the groups and entries of one wxFileConfig, which holds changes in
 * memory until Flush writes them out. Names are checked before a path is built from them; a bad
 * name reads like a missing entry and makes a write or delete return false. The public calls hold
 * m_mutex while they use the config, so Store does no locking of its own. Destruction attempts a
 * last flush.
 */
#include <wx/fileconf.h>
#include <wx/log.h>

#include "platform/system/detail/profile_names.h"
#include "platform/system/profile.h"

namespace torvik::system {
namespace {

// Owner-only: the profile may hold machine names and paths of the operator's projects.
constexpr int kProfileUmask = 0077;

// The leading slash makes the path absolute, so it does not depend on the config's current path,
// which EnumerateKeys moves. Section "Main" and key "Left" give "/Main/Left".
wxString EntryPath(std::wstring_view section, std::wstring_view key) {
    return wxString(L"/") + wxString(section.data(), section.size()) + L"/" +
           wxString(key.data(), key.size());
}

wxString SectionPath(std::wstring_view section) {
    return wxString(L"/") + wxString(section.data(), section.size());
}

bool ValidNames(std::wstring_view section, std::wstring_view key) {
    return detail::IsValidProfileName(section) && detail::IsValidProfileName(key);
}

}  // namespace

class FileProfile::Store {
public:
    explicit Store(const std::filesystem::path& file)
        : config(wxEmptyString, wxEmptyString, wxString(file.wstring()), wxEmptyString,
                 wxCONFIG_USE_LOCAL_FILE) {
        // Values are stored verbatim: a "$HOME" in a path must stay as typed.
        config.SetExpandEnvVars(false);
        // Takes effect when the config creates its file: 0666 less 0077 leaves mode 0600.
        config.SetUmask(kProfileUmask);
    }

    std::optional<std::wstring> Find(std::wstring_view section, std::wstring_view key) {
        wxString value;
        // A stored empty value still counts as found and comes back as an empty string, so
        // GetString uses its default only for a missing or badly named entry.
        if (!ValidNames(section, key) || !config.Read(EntryPath(section, key), &value)) {
            return std::nullopt;
        }
        return value.ToStdWstring();
    }

    wxFileConfig config;
};

FileProfile::FileProfile(std::filesystem::path file) : m_file(std::move(file)) {
    // wx reports a bad file through its log, which the core must not use.
    wxLogNull quiet;
    // The file is read and parsed in this call, so `quiet` has to be in scope before it.
    m_store = std::make_unique<Store>(m_file);
}

FileProfile::~FileProfile() {
    Flush();
    // wxFileConfig flushes again when it is destroyed. Resetting the store here keeps that inside
    // the silence; left to the member's own destruction, it would run after `quiet` has gone.
    wxLogNull quiet;
    m_store.reset();
}

std::wstring FileProfile::GetString(std::wstring_view section, std::wstring_view key,
                                    std::wstring_view defaultValue) const {
    std::lock_guard lock(m_mutex);
    return m_store->Find(section, key).value_or(std::wstring(defaultValue));
}

int FileProfile::GetInt(std::wstring_view section, std::wstring_view key, int defaultValue) const {
    std::lock_guard lock(m_mutex);
    const std::optional<std::wstring> text = m_store->Find(section, key);
    return text ? detail::ParseProfileInt(*text).value_or(defaultValue) : defaultValue;
}

bool FileProfile::WriteString(std::wstring_view section, std::wstring_view key,
                              std::wstring_view value) {
    if (!ValidNames(section, key)) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    // The result tells whether the config took the value in memory; whether it reached the disk is
    // known only from Flush.
    return m_store->config.Write(EntryPath(section, key), wxString(value.data(), value.size()));
}

bool FileProfile::WriteInt(std::wstring_view section, std::wstring_view key, int value) {
    return WriteString(section, key, std::to_wstring(value));
}

bool FileProfile::DeleteKey(std::wstring_view section, std::wstring_view key) {
    if (!ValidNames(section, key)) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    // `false` keeps the section when its last key goes, so DeleteSection can still find it.
    return m_store->config.DeleteEntry(EntryPath(section, key), false);
}

bool FileProfile::DeleteSection(std::wstring_view section) {
    if (!detail::IsValidProfileName(section)) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    return m_store->config.HasGroup(SectionPath(section)) &&
           m_store->config.DeleteGroup(SectionPath(section));
}

std::vector<std::wstring> FileProfile::EnumerateKeys(std::wstring_view section) const {
    std::vector<std::wstring> keys;
    if (!detail::IsValidProfileName(section)) {
        return keys;
    }
    std::lock_guard lock(m_mutex);
    wxFileConfig& config = m_store->config;
    // SetPath creates a path that is missing, so without this test a mere listing would add an
    // empty section.
    if (!config.HasGroup(SectionPath(section))) {
        return keys;
    }
    // Entries are iterated in the current group only, so the path moves here and returns to the
    // root under the same lock.
    config.SetPath(SectionPath(section));
    wxString name;
    long cookie = 0;
    for (bool more = config.GetFirstEntry(name, cookie); more;
         more = config.GetNextEntry(name, cookie)) {
        keys.push_back(name.ToStdWstring());
    }
    config.SetPath(L"/");
    return keys;
}

bool FileProfile::Flush() {
    std::lock_guard lock(m_mutex);
    wxLogNull quiet;
    // wxFileConfig writes a temporary file beside the profile and renames it over the old
    // one, so the folder must exist first.
    return ProfilePaths::CreatePrivateFolder(m_file.parent_path()) && m_store->config.Flush();
}

}  // namespace torvik::system
