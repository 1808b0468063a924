// File: ui/core/pane.h
//
// What the three panes of the main window share with the frame, without any window type:
// which pane is which, the order Tab moves the focus through them, what a pane may use, and
// what the frame asks of the item list to enable commands.
//
// A pane takes part in command routing by binding its commands on itself
// (Bind(wxEVT_MENU, ..., kCmdConnect) and wxEVT_UPDATE_UI): the frame offers every command
// and update first to the pane that has the focus, then to itself, then to the other panes,
// so that a view's commands work while another pane has the focus. A pane asks for the next
// pane with PostNextPane when Tab is typed in it.
#pragma once

#include <cstddef>

#include "platform/system/message_loop.h"
#include "ui/core/command_ids.h"

namespace torvik::system {
class IProfile;
}

namespace torvik::app {
class CVDocument;
}

namespace torvik::ui {

enum class Pane { kTree, kItems, kEvents };

// The pane Tab moves to from `pane`: tree, item list, event log, then the tree again.
constexpr Pane NextPane(Pane pane) {
    switch (pane) {
        case Pane::kTree:
            return Pane::kItems;
        case Pane::kItems:
            return Pane::kEvents;
        case Pane::kEvents:
            break;
    }
    return Pane::kTree;
}

constexpr Pane PreviousPane(Pane pane) {
    return NextPane(NextPane(pane));
}

// What a pane may use; all of it outlives the pane. User-interface thread only.
struct PaneContext {
    app::CVDocument& document;
    system::IProfile& profile;
    // The user-interface thread's loop (messages to the frame, timers).
    system::IMessageLoop& loop;
};

// What the frame asks of the item list pane to enable the item commands. The item pane
// implements it; a pane without it counts as having nothing selected.
class IItemSelection {
public:
    virtual ~IItemSelection() = default;
    virtual std::size_t SelectedItemCount() const = 0;
};

// Asks the main frame to move the focus to the pane after `view`, the pane window where Tab
// was typed. Any thread.
inline void PostNextPane(system::IMessageLoop& loop, const void* view) {
    loop.PostMessage(kMsgNextPane, 0, reinterpret_cast<system::LPARAM>(view));
}

}  // namespace torvik::ui
