/*
 * Shows the program icon in the notification area and passes what the operator does there to the
 * frame. A double click goes through the message queue and is handled later, whereas menu commands
 * and their updates are processed at once.
 */
#include "ui/frame/tray_icon.h"

#include <wx/menu.h>

#include "platform/system/message_loop.h"
#include "platform/system/string_table.h"
#include "ui/core/command_ids.h"
#include "ui/frame/about_box.h"
#include "ui/frame/frame_menus.h"
#include "ui/frame/frame_strings.h"

namespace torvik::ui {
namespace {}  // namespace

TrayIcon::TrayIcon(wxEvtHandler& commands, system::IMessageLoop& loop) : m_commands(commands) {
    m_shown = SetIcon(wxBitmapBundle(ProgramIcon()), LoadText(kProductName));
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, [&loop](wxTaskBarIconEvent&) {
        loop.PostMessage(kMsgTrayNotify, 0, kTrayLeftDoubleClick);
    });
    // The menu's commands (and their updates) take the frame's route.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { m_commands.ProcessEvent(event); });
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { m_commands.ProcessEvent(event); });
}

TrayIcon::~TrayIcon() {
    RemoveIcon();
}

// wxWidgets deletes the returned menu after showing it, so no pointer to it is kept.
wxMenu* TrayIcon::CreatePopupMenu() {
    return CreateTrayMenu();
}

}  // namespace torvik::ui
