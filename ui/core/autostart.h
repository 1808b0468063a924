// File: ui/core/autostart.h
//
// Starting the desktop program when the user logs in: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/torvik.desktop (default ~/.config/autostart), which desktop
// sessions run at login. Enabling writes the entry for the program's full path; disabling
// deletes it; the entry's existence is the state.
//
//   XdgAutostart autostart(XdgAutostart::DefaultFolder());
//   autostart.Enable(system::ProgramFile());
//
// One thread at a time.
#pragma once

#include <filesystem>
#include <string>

namespace torvik::ui {

inline constexpr std::string_view kAutostartEntryName = "torvik.desktop";

class XdgAutostart {
public:
    // `folder` is the autostart folder; it is created when an entry is written.
    explicit XdgAutostart(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is not set or not absolute.
    static std::filesystem::path DefaultFolder();

    std::filesystem::path EntryPath() const { return m_folder / kAutostartEntryName; }
    bool IsEnabled() const;
    // Writes the entry that starts `program`; false when it could not be written.
    bool Enable(const std::filesystem::path& program) const;
    // Deletes the entry; true also when there was none.
    bool Disable() const;

private:
    std::filesystem::path m_folder;
};

// The desktop entry that starts `program` with no arguments. The path is quoted and
// escaped as the desktop entry format requires, so that no character of it can add an
// argument or a field code.
std::string AutostartEntryText(const std::filesystem::path& program);

}  // namespace torvik::ui
