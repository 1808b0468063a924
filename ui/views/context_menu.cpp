#include "ui/views/context_menu.h"

#include "platform/system/string_table.h"
#include "ui/core/command_ids.h"

namespace torvik::ui {

// Longest entry text taken from the main menu.
constexpr std::size_t kMaxEntryLength = 256;

void ContextMenu::Add(int commandId) {
    std::wstring text = system::LoadString(system::MenuTextId(kMainMenu, commandId));
    if (text.size() > kMaxEntryLength)
        text.resize(kMaxEntryLength);
    m_menu.Append(commandId, wxString(text));
}

}  // namespace torvik::ui
