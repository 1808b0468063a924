// File: ui/views/context_menu.h
//
// The views' pop-up menus, built from a list of entries (ui/core/view_menus.h) whose texts
// are read from the main menu at that moment (same texts, same language).
//
//   ContextMenu menu(TreeMenuEntries(TreeNode::kServer, false));
//   if (!menu.Empty()) view.PopupMenu(&menu.Menu(), point);
//
// User-interface thread only.
#pragma once

#include <wx/menu.h>

#include <functional>
#include <span>

namespace torvik::ui {

class ContextMenu {
public:
    // Commands with their main-menu texts; kMenuSeparator entries become separators. The
    // items carry the commands' menu item ids (ui/core/command_ids.h).
    explicit ContextMenu(std::span<const int> entries);
    bool Empty() const { return m_menu.GetMenuItemCount() == 0; }
    wxMenu& Menu() { return m_menu; }

private:
    wxMenu m_menu;
};

// Makes `view` run `handle(command)` for each of `commands`, whether it comes by its number
// through the frame's routing or by its menu item id from the view's own pop-up menu.
void BindViewCommands(wxEvtHandler& view, std::span<const int> commands,
                      const std::function<void(int)>& handle);

}  // namespace torvik::ui
