// File: platform/system/profile.h
//
// The application profile: per-user settings in sections of keys ("Main Window"/"x",
// "Event View"/"Log Errors Only", ...). IProfile is the seam the program reads and writes
// settings through; MemoryProfile serves tests, FileProfile keeps an INI-style file in
// the user's configuration folder (ProfilePaths). Section and key names compare without
// regard to ASCII case, as the profile the hub was designed on does; a '/' is not allowed
// in either (reads give the default, writes fail).
//
//   FileProfile profile(ProfilePaths::ConfigFolder() / "Torvik.ini");
//   const int port = profile.GetInt(L"OPC", L"WhichPort", 0);
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::system {

// Settings by section and key. Every method may be called from any thread.
class IProfile {
public:
    virtual ~IProfile() = default;

    // The stored text, or `defaultValue` when the key is absent.
    virtual std::wstring GetString(std::wstring_view section, std::wstring_view key,
                                   std::wstring_view defaultValue) const = 0;
    // The stored decimal integer (optional sign), or `defaultValue` when the key is absent
    // or its text is not a whole number that fits an int.
    virtual int GetInt(std::wstring_view section, std::wstring_view key,
                       int defaultValue) const = 0;
    // Writes replace the key's value, creating section and key as needed; false when the
    // names are not allowed or the store refused.
    virtual bool WriteString(std::wstring_view section, std::wstring_view key,
                             std::wstring_view value) = 0;
    virtual bool WriteInt(std::wstring_view section, std::wstring_view key, int value) = 0;
    // False when there was nothing to delete.
    virtual bool DeleteKey(std::wstring_view section, std::wstring_view key) = 0;
    virtual bool DeleteSection(std::wstring_view section) = 0;
    // The keys of `section`, in an order of the store's choosing (empty when absent).
    virtual std::vector<std::wstring> EnumerateKeys(std::wstring_view section) const = 0;
    // Makes the settings durable; false when that failed (the settings stay in memory).
    virtual bool Flush() = 0;
};

// The folders the program keeps per-user files in, from the XDG variables.
struct ProfilePaths {
    // $XDG_CONFIG_HOME/Torvik, default ~/.config/Torvik: the profile.
    static std::filesystem::path ConfigFolder();
    // $XDG_STATE_HOME/Torvik, default ~/.local/state/Torvik: the run log and other state.
    static std::filesystem::path StateFolder();
    // ConfigFolder()/<name>.ini
    static std::filesystem::path ProfileFile(std::string_view name);
    // Creates `folder` and its missing parents, new ones with mode 0700 (owner only).
    static bool CreatePrivateFolder(const std::filesystem::path& folder);
};

// A profile in memory, keys enumerated in first-write order; Flush does nothing and
// succeeds.
class MemoryProfile final : public IProfile {
public:
    std::wstring GetString(std::wstring_view section, std::wstring_view key,
                           std::wstring_view defaultValue) const override;
    int GetInt(std::wstring_view section, std::wstring_view key, int defaultValue) const override;
    bool WriteString(std::wstring_view section, std::wstring_view key,
                     std::wstring_view value) override;
    bool WriteInt(std::wstring_view section, std::wstring_view key, int value) override;
    bool DeleteKey(std::wstring_view section, std::wstring_view key) override;
    bool DeleteSection(std::wstring_view section) override;
    std::vector<std::wstring> EnumerateKeys(std::wstring_view section) const override;
    bool Flush() override { return true; }

private:
    struct Section {
        std::wstring name;
        std::vector<std::pair<std::wstring, std::wstring>> keys;  // in first-write order
    };
    Section* FindSection(std::wstring_view name);
    const Section* FindSection(std::wstring_view name) const;
    std::optional<std::wstring> FindValue(std::wstring_view section, std::wstring_view key) const;

    // Guards m_sections; a leaf lock.
    mutable std::mutex m_mutex;
    std::vector<Section> m_sections;
};

// A profile kept in an INI-style file. The file is read when the object is made (a
// missing or unreadable file gives an empty profile) and written by Flush and by the
// destructor: the folder is created owner-only, and the file (mode 0600) is written to a
// temporary file that is then renamed over the old one, so a crash leaves the old or the
// new profile, never half of one.
class FileProfile final : public IProfile {
public:
    explicit FileProfile(std::filesystem::path file);
    ~FileProfile() override;
    FileProfile(const FileProfile&) = delete;
    FileProfile& operator=(const FileProfile&) = delete;

    std::wstring GetString(std::wstring_view section, std::wstring_view key,
                           std::wstring_view defaultValue) const override;
    int GetInt(std::wstring_view section, std::wstring_view key, int defaultValue) const override;
    bool WriteString(std::wstring_view section, std::wstring_view key,
                     std::wstring_view value) override;
    bool WriteInt(std::wstring_view section, std::wstring_view key, int value) override;
    bool DeleteKey(std::wstring_view section, std::wstring_view key) override;
    bool DeleteSection(std::wstring_view section) override;
    std::vector<std::wstring> EnumerateKeys(std::wstring_view section) const override;
    bool Flush() override;

    const std::filesystem::path& file() const { return m_file; }

private:
    class Store;  // keeps wxWidgets' headers out of this one
    const std::filesystem::path m_file;
    // Guards every use of m_store, which is not thread-safe; a leaf lock.
    mutable std::mutex m_mutex;
    std::unique_ptr<Store> m_store;
};

}  // namespace torvik::system
