/*
 * Builds a pop-up menu from command numbers and connects such commands to one handler. Menu items
 * carry MenuItemId(command), so each command is bound under both ids and the menu id is turned
 * back before the handler runs.
 */
#include "ui/views/context_menu.h"

#include "platform/system/string_table.h"
#include "ui/core/command_ids.h"
#include "ui/core/view_menus.h"

namespace torvik::ui {

// Longest entry text taken from the main menu.
constexpr std::size_t kMaxEntryLength = 256;

ContextMenu::ContextMenu(std::span<const int> entries) {
    for (int entry : entries) {
        if (entry == kMenuSeparator) {
            m_menu.AppendSeparator();
            continue;
        }
        std::wstring text = system::LoadString(system::MenuTextId(kMainMenu, entry));
        if (text.size() > kMaxEntryLength)
            text.resize(kMaxEntryLength);
        m_menu.Append(MenuItemId(entry), wxString(text));
    }
}

void BindViewCommands(wxEvtHandler& view, std::span<const int> commands,
                      const std::function<void(int)>& handle) {
    for (int command : commands) {
        // Each lambda holds its own copy of the handler, so the caller's function object may end
        // after this call.
        view.Bind(
            wxEVT_MENU, [handle](wxCommandEvent& event) { handle(event.GetId()); }, command);
        view.Bind(
            wxEVT_MENU,
            [handle](wxCommandEvent& event) { handle(CommandOfMenuItem(event.GetId())); },
            MenuItemId(command));
    }
}

}  // namespace torvik::ui
