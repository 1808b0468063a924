/*
 * Maps menu commands to dialogs and carries their results into the document. RunDialogCommand is
 * the entry point; it handles the commands that create things itself and leaves properties, writes
 * and server tools to the helpers above it. The helpers first check that the selection fits. Their
 * return value says whether the command was handled, not whether the user confirmed anything.
 */
#include "ui/dialogs/dialog_commands.h"

#include "opcclient/runtime.h"
#include "ui/core/command_ids.h"
#include "ui/dialogs/add_items_dialog.h"
#include "ui/dialogs/group_property_sheet.h"
#include "ui/dialogs/item_dialogs.h"
#include "ui/dialogs/server_property_sheet.h"
#include "ui/dialogs/server_tools_dialogs.h"

namespace torvik::ui {

using opcclient::dialogs::WriteMode;

namespace {

// Picks the most specific target first. With items, group and server all selected, only the items'
// dialog opens. Items without a group are passed over, because their dialog needs the group.
bool RunProperties(wxWindow* parent, app::CVDocument& document, const DialogSelection& selection,
                   const DialogContext& context) {
    if (!selection.items.empty() && selection.group != nullptr) {
        // The document is marked modified only when the dialog reports true, yet the command
        // counts as handled either way.
        if (RunItemProperties(parent, *selection.group, selection.items, context))
            document.SetModified(true);
        return true;
    }
    if (selection.group != nullptr) {
        document.EditGroup(selection.group, RunGroupProperties(parent, *selection.group, context));
        return true;
    }
    if (selection.server != nullptr) {
        RunServerProperties(parent, *selection.server, context);
        document.EditServer(false);
        return true;
    }
    return false;
}

// The three write commands share this path and differ only in the mode. The write itself happens
// in the dialog, so the document is not involved.
bool RunWrite(WriteMode mode, wxWindow* parent, const DialogSelection& selection,
              const DialogContext& context) {
    if (selection.group == nullptr || selection.items.empty())
        return false;
    RunWriteValues(parent, *selection.group, selection.items, mode, context);
    return true;
}

// Requires a connected server, not merely a selected one. The final else stands for
// kCmdGetErrorString, so a further tool command needs its own branch here.
bool RunTool(int command, wxWindow* parent, const DialogSelection& selection,
             const DialogContext& context) {
    if (selection.server == nullptr || !opcclient::IsServerConnected(*selection.server))
        return false;
    if (command == kCmdEnumerateGroups)
        RunEnumerateGroups(parent, *selection.server, context);
    else if (command == kCmdGetGroupByName)
        RunGroupByName(parent, *selection.server, context);
    else
        RunGetErrorString(parent, *selection.server, context);
    return true;
}

}  // namespace

// Must list the same commands as the switch in RunDialogCommand; a command added to one belongs in
// the other.
bool IsDialogCommand(int command) {
    switch (command) {
        case kCmdNewServer:
        case kCmdNewGroup:
        case kCmdNewItem:
        case kCmdProperties:
        case kCmdSyncWrite:
        case kCmdAsync10Write:
        case kCmdAsync20Write:
        case kCmdEnumerateGroups:
        case kCmdGetGroupByName:
        case kCmdGetErrorString:
            return true;
        default:
            return false;
    }
}

bool RunDialogCommand(int command, wxWindow* parent, app::CVDocument& document,
                      const DialogSelection& selection, const DialogContext& context) {
    switch (command) {
        case kCmdNewServer:
            document.NewServer(RunNewServerConnection(parent, context));
            return true;
        case kCmdNewGroup:
            if (selection.server == nullptr)
                return false;
            document.NewGroup(RunNewGroup(parent, *selection.server, context));
            return true;
        case kCmdNewItem: {
            if (selection.group == nullptr)
                return false;
            auto items = RunAddItems(parent, *selection.group, context);
            if (!items.empty()) {
                // NewItems takes no group argument, so the group is made current first. An empty
                // result, as after Cancel, leaves the document and its current group untouched.
                document.SetCurrentGroup(selection.group);
                document.NewItems(std::move(items));
            }
            return true;
        }
        case kCmdProperties:
            return RunProperties(parent, document, selection, context);
        case kCmdSyncWrite:
            return RunWrite(WriteMode::kSync, parent, selection, context);
        case kCmdAsync10Write:
            return RunWrite(WriteMode::kAsync10, parent, selection, context);
        case kCmdAsync20Write:
            return RunWrite(WriteMode::kAsync20, parent, selection, context);
        case kCmdEnumerateGroups:
        case kCmdGetGroupByName:
        case kCmdGetErrorString:
            return RunTool(command, parent, selection, context);
        default:
            return false;
    }
}

}  // namespace torvik::ui
