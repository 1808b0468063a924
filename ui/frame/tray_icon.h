// File: ui/frame/tray_icon.h
//
// The main window's icon in the notification area: the program icon with the product name
// as its tip. A double click is posted to the frame as message 1035 (its mouse message in
// lParam); the right button shows the tray menu (218), whose commands go to the frame.
//
// User-interface thread only.
#pragma once

#include <wx/taskbar.h>

namespace torvik::system {
class IMessageLoop;
}

namespace torvik::ui {

// lParam of message 1035.
inline constexpr long kTrayLeftDoubleClick = 0x0203;  // the left button's double click

class TrayIcon final : public wxTaskBarIcon {
public:
    // `commands` receives the tray menu's commands; both outlive the icon.
    TrayIcon(wxEvtHandler& commands, system::IMessageLoop& loop);
    ~TrayIcon() override;

    // Whether the icon is shown (false without a notification area).
    bool Shown() const { return m_shown; }

protected:
    wxMenu* CreatePopupMenu() override;

private:
    wxEvtHandler& m_commands;
    bool m_shown = false;
};

}  // namespace torvik::ui
