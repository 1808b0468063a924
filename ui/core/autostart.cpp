#include "ui/core/autostart.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace torvik::ui {
namespace {

// The Exec key's quoting: inside double quotes, '"', '`', '$' and '\' take a backslash;
// the key's value is then escaped once more as a string value ('\' doubled), and '%'
// becomes "%%" so that it is no field code.
std::string QuotedExec(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        switch (c) {
            case '"':
            case '`':
            case '$':
                quoted += "\\\\";
                quoted += c;
                break;
            case '\\':
                quoted += "\\\\\\\\";
                break;
            case '%':
                quoted += "%%";
                break;
            case '\n':
            case '\r':
                // A line break would end the key; such a path cannot be started from an entry.
                quoted += ' ';
                break;
            default:
                quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

std::filesystem::path XdgAutostart::DefaultFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && std::filesystem::path(configHome).is_absolute()) {
        return std::filesystem::path(configHome) / "autostart";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".config" / "autostart";
}

bool XdgAutostart::IsEnabled() const {
    std::error_code error;
    return std::filesystem::is_regular_file(EntryPath(), error);
}

bool XdgAutostart::Enable(const std::filesystem::path& program) const {
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    std::ofstream out(EntryPath(), std::ios::binary | std::ios::trunc);
    out << AutostartEntryText(program);
    out.close();
    return static_cast<bool>(out);
}

bool XdgAutostart::Disable() const {
    std::error_code error;
    std::filesystem::remove(EntryPath(), error);
    return !error;
}

std::string AutostartEntryText(const std::filesystem::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Torvik\n"
           "Comment=OPC data hub\n"
           "Exec=" +
           QuotedExec(program.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace torvik::ui
