// File: ui/views/context_menu.h
//
// The views' pop-up menus, whose entries read as the main menu reads at that moment (same
// texts, same language).
//
//   ContextMenu menu;
//   menu.Add(kCmdNewGroup);
//   menu.Separator();
//   if (!menu.Empty()) view.PopupMenu(&menu.Menu(), point);
//
// User-interface thread only.
#pragma once

#include <wx/menu.h>

namespace torvik::ui {

class ContextMenu {
public:
    // Appends the command with its main-menu text.
    void Add(int commandId);
    void Separator() { m_menu.AppendSeparator(); }
    bool Empty() const { return m_menu.GetMenuItemCount() == 0; }
    wxMenu& Menu() { return m_menu; }

private:
    wxMenu m_menu;
};

}  // namespace torvik::ui
