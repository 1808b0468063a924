/*
 * Decides from a snapshot of the program's state whether a command is available and, for the
 * switch-like ones, whether it is on. CommandUiOf finds the command's rule in a constant table and
 * applies it to the CommandState; the rules are pure functions of that state, so the same snapshot
 * gives the same answer. GroupAbilitiesOf and IsConnected read the live model and the client
 * runtime instead, and yield the kind of facts that the rules test.
 */
#include "ui/core/command_enabling.h"

#include <algorithm>
#include <iterator>

#include "app/group.h"
#include "opcclient/runtime.h"

namespace torvik::ui {
namespace {

using Rule = CommandUi (*)(const CommandState&);

// For commands without an on/off state: the second value stays empty, which differs from false,
// the answer of a switch that is off.
CommandUi Enabled(bool enabled) {
    return {enabled, std::nullopt};
}

CommandUi Always(const CommandState&) {
    return Enabled(true);
}

CommandUi NotBusy(const CommandState& s) {
    return Enabled(!s.busy);
}

CommandUi NotBusyWithServerOrGroup(const CommandState& s) {
    return Enabled(!s.busy && (s.currentServer || s.currentGroup));
}

CommandUi NotBusyWithGroup(const CommandState& s) {
    return Enabled(!s.busy && s.currentGroup);
}

// The connected flag counts only together with a current server; the flag alone enables nothing.
CommandUi ConnectedServer(const CommandState& s) {
    return Enabled(!s.busy && s.currentServer && s.currentServerConnected);
}

// The item commands: a current group, items selected, and the interface they use.
bool ItemsOfGroup(const CommandState& s) {
    // Returns a plain bool and not a CommandUi, so that a table row can combine it with the one
    // group ability its command needs.
    return !s.busy && s.currentGroup && s.selectedItems > 0;
}

// What can be copied depends on the active pane: items selected in the list do not enable the
// command while the tree is active and has neither a current server nor a current group.
CommandUi Copy(const CommandState& s) {
    if (s.busy) {
        return Enabled(false);
    }
    switch (s.activePane) {
        case Pane::kTree:
            return Enabled(s.currentServer || s.currentGroup);
        case Pane::kItems:
            return Enabled(s.selectedItems > 0);
        case Pane::kEvents:
            // The event log copies its selected lines as text.
            return Enabled(s.selectedEvents > 0);
    }
    // Reached only for a pane value that no case names.
    return Enabled(false);
}

CommandUi Paste(const CommandState& s) {
    if (s.busy) {
        return Enabled(false);
    }
    switch (s.activePane) {
        case Pane::kTree:
            // The current server is tested before the current group, so it decides when both are
            // set. With a server current and only items on the clipboard the command is disabled;
            // with just a group current the same clipboard enables it.
            if (s.currentServer) {
                return Enabled(s.clipboard.server || s.clipboard.group);
            }
            if (s.currentGroup) {
                return Enabled(s.clipboard.items);
            }
            // With neither a server nor a group current, there is no parent for a group or for
            // items, so only a whole server can be pasted.
            return Enabled(s.clipboard.server);
        case Pane::kItems:
            return Enabled(s.currentGroup && s.clipboard.items);
        case Pane::kEvents:
            break;
    }
    return Enabled(false);
}

struct Entry {
    int command;
    // A plain function pointer; the lambdas in the table capture nothing and so convert to it, and
    // whatever a rule needs must come in through CommandState.
    Rule rule;
};

// Commands not listed (the recent files among them) are looked up by CommandUiOf itself.
constexpr Entry kTable[] = {
    {kCmdFileNew, NotBusy},
    {kCmdFileOpen, NotBusy},
    {kCmdFileSave, [](const CommandState& s) { return Enabled(!s.busy && s.modified); }},
    {kCmdFileSaveAs, [](const CommandState& s) { return Enabled(!s.busy && s.serverCount > 0); }},
    {kCmdAppExit, NotBusy},
    {kCmdNewServer, NotBusy},
    {kCmdNewGroup, [](const CommandState& s) { return Enabled(!s.busy && s.currentServer); }},
    {kCmdNewItem, NotBusyWithGroup},
    {kCmdEditCut, NotBusyWithServerOrGroup},
    {kCmdEditCopy, Copy},
    {kCmdEditPaste, Paste},
    {kCmdDelete, NotBusyWithServerOrGroup},
    {kCmdProperties, NotBusyWithServerOrGroup},
    {kCmdItemUpdateInterval, Always},
    {kCmdClearMessages, [](const CommandState& s) { return Enabled(s.displayedEvents != 0); }},
    {kCmdLogErrorsOnly,
     [](const CommandState& s) {
         // Available even while busy; the second value tells whether the filter is on.
         return CommandUi{true, s.errorsOnly};
     }},
    {kCmdLanguageSetting, Always},
    {kCmdConnect,
     [](const CommandState& s) {
         // The counterpart of ConnectedServer: with a current server and nothing busy, exactly one
         // of connect and disconnect is enabled.
         return Enabled(!s.busy && s.currentServer && !s.currentServerConnected);
     }},
    {kCmdDisconnect, ConnectedServer},
    {kCmdReconnect, ConnectedServer},
    {kCmdGetErrorString, ConnectedServer},
    {kCmdEnumerateGroups, ConnectedServer},
    {kCmdGetGroupByName, ConnectedServer},
    {kCmdCloneGroup,
     [](const CommandState& s) {
         return Enabled(!s.busy && s.currentGroup && s.group.stateManagement);
     }},
    {kCmdExportCsv, NotBusyWithGroup},
    {kCmdImportCsv, NotBusyWithGroup},
    {kCmdSetActive,
     [](const CommandState& s) { return Enabled(ItemsOfGroup(s) && s.group.itemManagement); }},
    {kCmdSetInactive,
     [](const CommandState& s) { return Enabled(ItemsOfGroup(s) && s.group.itemManagement); }},
    {kCmdSyncCacheRead,
     [](const CommandState& s) { return Enabled(ItemsOfGroup(s) && s.group.syncIo); }},
    {kCmdSyncDeviceRead,
     [](const CommandState& s) { return Enabled(ItemsOfGroup(s) && s.group.syncIo); }},
    {kCmdSyncWrite,
     [](const CommandState& s) { return Enabled(ItemsOfGroup(s) && s.group.syncIo); }},
    {kCmdAsync10CacheRead,
     [](const CommandState& s) {
         // The group's mode separates the two asynchronous families. A group that has both
         // interfaces gets only the asyncIo20 commands when opc20Mode is true and only the
         // asyncIo10 ones when it is false.
         return Enabled(ItemsOfGroup(s) && s.group.asyncIo10 && !s.group.opc20Mode);
     }},
    {kCmdAsync10DeviceRead,
     [](const CommandState& s) {
         return Enabled(ItemsOfGroup(s) && s.group.asyncIo10 && !s.group.opc20Mode);
     }},
    {kCmdAsync10CacheRefresh,
     [](const CommandState& s) {
         return Enabled(ItemsOfGroup(s) && s.group.asyncIo10 && !s.group.opc20Mode);
     }},
    {kCmdAsync10DeviceRefresh,
     [](const CommandState& s) {
         return Enabled(ItemsOfGroup(s) && s.group.asyncIo10 && !s.group.opc20Mode);
     }},
    {kCmdAsync10Write,
     [](const CommandState& s) {
         return Enabled(ItemsOfGroup(s) && s.group.asyncIo10 && !s.group.opc20Mode);
     }},
    {kCmdAsync20Read,
     [](const CommandState& s) {
         return Enabled(ItemsOfGroup(s) && s.group.asyncIo20 && s.group.opc20Mode);
     }},
    {kCmdAsync20CacheRefresh,
     [](const CommandState& s) {
         return Enabled(ItemsOfGroup(s) && s.group.asyncIo20 && s.group.opc20Mode);
     }},
    {kCmdAsync20DeviceRefresh,
     [](const CommandState& s) {
         return Enabled(ItemsOfGroup(s) && s.group.asyncIo20 && s.group.opc20Mode);
     }},
    {kCmdAsync20Write,
     [](const CommandState& s) {
         return Enabled(ItemsOfGroup(s) && s.group.asyncIo20 && s.group.opc20Mode);
     }},
    {kCmdWebWriteAsync20,
     [](const CommandState& s) {
         // This row and the next report opposite on/off values from one flag, so exactly one of
         // the two is on, and that holds even while both are disabled.
         return CommandUi{!s.busy && s.serverCount > 0, s.webWriteAsync};
     }},
    {kCmdWebWriteSync,
     [](const CommandState& s) {
         return CommandUi{!s.busy && s.serverCount > 0, !s.webWriteAsync};
     }},
    {kCmdEnableAutoRun,
     [](const CommandState& s) {
         // Another pair driven by one flag. Neither depends on busy, and the one already in force
         // stays enabled too.
         return CommandUi{true, s.autoRun};
     }},
    {kCmdDisableAutoRun,
     [](const CommandState& s) {
         return CommandUi{true, !s.autoRun};
     }},
    {kCmdWebServer, Always},
    {kCmdOpenUrl, [](const CommandState& s) { return Enabled(s.webEnabled); }},
    {kCmdHelpContents, Always},
    {kCmdAppAbout, Always},
    {kCmdTrayExit, Always},
    {kCmdNextPane, Always},
    {kCmdPreviousPane, Always},
};

}  // namespace

std::optional<CommandUi> CommandUiOf(int command, const CommandState& state) {
    // Both ends belong to the range. It is tested before the table, so a table row for an id
    // inside it would never be used.
    if (command >= kCmdFileRecentFirst && command <= kCmdFileRecentLast) {
        return NotBusy(state);
    }
    const auto* found =
        std::find_if(std::begin(kTable), std::end(kTable),
                     [command](const Entry& entry) { return entry.command == command; });
    // No value means that the command is unknown here, which a caller can tell from a known
    // command that is disabled.
    if (found == std::end(kTable)) {
        return std::nullopt;
    }
    return found->rule(state);
}

GroupAbilities GroupAbilitiesOf(const app::CVGroup& group) {
    // The cast gives null both for a group without a runtime and for a runtime of another type, so
    // one test covers the two.
    const auto* runtime = dynamic_cast<const opcclient::GroupRuntime*>(group.Runtime());
    if (runtime == nullptr || !runtime->connected.load()) {
        return {};
    }
    // `connected` has been loaded by now, so the interface members are looked at only for a group
    // that was connected at that moment. An interface counts as available when its pointer is set.
    // The mode comes from the group's own setting, not from the interfaces obtained, so opc20Mode
    // can be true while asyncIo20 is false; the asynchronous commands of both families are then
    // disabled.
    return {.stateManagement = static_cast<bool>(runtime->stateMgt),
            .itemManagement = static_cast<bool>(runtime->itemMgt),
            .syncIo = static_cast<bool>(runtime->syncIO),
            .asyncIo10 = static_cast<bool>(runtime->asyncIO),
            .asyncIo20 = static_cast<bool>(runtime->asyncIO2),
            .opc20Mode = group.UpdateMethod() == app::kUpdateOpc20};
}

bool IsConnected(const app::CVServer& server) {
    return opcclient::IsServerConnected(server);
}

}  // namespace torvik::ui
