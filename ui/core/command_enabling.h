// File: ui/core/command_enabling.h
//
// When each command of the main menu, the toolbar and the tray menu is enabled and checked,
// as a pure function of the program's state. The frame gathers a CommandState on every
// update and asks CommandUiOf for each command it shows.
//
//   CommandState state{.busy = document.IsBusy(), .serverCount = document.ServerCount()};
//   if (const auto ui = CommandUiOf(kCmdFileSave, state)) event.Enable(ui->enabled);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ui/core/pane.h"

namespace torvik::app {
class CVGroup;
class CVServer;
}  // namespace torvik::app

namespace torvik::ui {

// The OPC interfaces the current group offers, and its notification mode.
struct GroupAbilities {
    bool stateManagement = false;  // IOPCGroupStateMgt
    bool itemManagement = false;   // IOPCItemMgt
    bool syncIo = false;           // IOPCSyncIO
    bool asyncIo10 = false;        // IOPCAsyncIO
    bool asyncIo20 = false;        // IOPCAsyncIO2
    bool opc20Mode = false;        // notifications through the 2.0 callback

    bool operator==(const GroupAbilities&) const = default;
};

// What the records of the copy-and-paste clipboard formats are on the clipboard.
struct ClipboardContent {
    bool server = false;
    bool group = false;
    bool items = false;
};

struct CommandState {
    bool busy = false;  // a connection request runs on the document's worker thread
    bool modified = false;
    int serverCount = 0;
    bool currentServer = false;
    bool currentServerConnected = false;
    bool currentGroup = false;
    GroupAbilities group{};  // of the current group
    Pane activePane = Pane::kTree;
    std::size_t selectedItems = 0;   // rows selected in the item list
    std::size_t selectedEvents = 0;  // rows selected in the event log
    ClipboardContent clipboard{};
    std::size_t displayedEvents = 0;
    bool errorsOnly = false;
    bool autoRun = false;
    bool webEnabled = false;
    bool webWriteAsync = true;  // the project's web write mode is the asynchronous 2.0 one
};

struct CommandUi {
    bool enabled = false;
    std::optional<bool> checked;  // none: the command is not a check item

    bool operator==(const CommandUi&) const = default;
};

// The enabling of `command` in `state`; none for a number the table does not know.
std::optional<CommandUi> CommandUiOf(int command, const CommandState& state);

// The abilities of `group` as its connection on the source server offers them (none for a
// group that is not connected).
GroupAbilities GroupAbilitiesOf(const app::CVGroup& group);

// Whether `server` is connected to its source server.
bool IsConnected(const app::CVServer& server);

}  // namespace torvik::ui
