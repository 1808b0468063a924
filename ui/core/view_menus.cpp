/*
 * Builds each pop-up menu as a flat vector of command numbers, filled in display order through a
 * small append helper. The tree builder lets servers and groups share one closing run of edit
 * commands, while the empty area returns before reaching it. The item builder goes from group-wide
 * entries to those for selected rows and stops early when no row is selected. Both depend on their
 * arguments alone, so a list describes the moment of the call.
 */
#include "ui/core/view_menus.h"

#include <initializer_list>

namespace torvik::ui {
namespace {

void Append(std::vector<int>& entries, std::initializer_list<int> commands) {
    entries.insert(entries.end(), commands);
}

}  // namespace

std::vector<int> TreeMenuEntries(TreeNode node, bool serverOnClipboard) {
    std::vector<int> entries;
    switch (node) {
        case TreeNode::kServer:
            Append(entries, {kCmdNewGroup, kMenuSeparator, kCmdConnect, kCmdDisconnect,
                             kCmdReconnect, kMenuSeparator, kCmdGetErrorString, kMenuSeparator,
                             kCmdEnumerateGroups, kCmdGetGroupByName});
            break;
        case TreeNode::kGroup:
            Append(entries, {kCmdNewItem, kMenuSeparator, kCmdCloneGroup, kMenuSeparator,
                             kCmdExportCsv, kCmdImportCsv});
            break;
        case TreeNode::kNone:
            entries.push_back(kCmdNewServer);
            if (serverOnClipboard)
                Append(entries, {kMenuSeparator, kCmdEditPaste});
            return entries;
    }
    Append(entries, {kMenuSeparator, kCmdEditCut, kCmdEditCopy, kCmdEditPaste, kCmdDelete,
                     kMenuSeparator, kCmdProperties});
    return entries;
}

std::vector<int> ItemMenuEntries(const ItemMenuState& state) {
    std::vector<int> entries;
    if (state.currentGroup) {
        entries.push_back(kCmdNewItem);
        // Offered here only without selected rows, because the closing run below brings its own
        // paste entry and it would otherwise appear twice.
        if (!state.rowsSelected && state.itemsOnClipboard)
            Append(entries, {kMenuSeparator, kCmdEditPaste});
    }
    if (!state.rowsSelected)
        return entries;
    entries.push_back(kMenuSeparator);
    const GroupAbilities& group = state.abilities;
    if (group.itemManagement)
        Append(entries, {kCmdSetActive, kCmdSetInactive});
    if (group.syncIo)
        Append(entries, {kMenuSeparator, kCmdSyncCacheRead, kCmdSyncDeviceRead, kCmdSyncWrite});
    // `opc20Mode` decides between the two asynchronous runs, so at most one appears: a group with
    // both abilities and the mode on gets only the 2.0 commands.
    if (group.asyncIo10 && !group.opc20Mode)
        Append(entries, {kMenuSeparator, kCmdAsync10CacheRead, kCmdAsync10DeviceRead,
                         kCmdAsync10CacheRefresh, kCmdAsync10DeviceRefresh, kCmdAsync10Write});
    if (group.asyncIo20 && group.opc20Mode)
        Append(entries, {kMenuSeparator, kCmdAsync20Read, kCmdAsync20CacheRefresh,
                         kCmdAsync20DeviceRefresh, kCmdAsync20Write});
    Append(entries, {kMenuSeparator, kCmdEditCut, kCmdEditCopy, kCmdEditPaste, kCmdDelete,
                     kMenuSeparator, kCmdProperties});
    return entries;
}

}  // namespace torvik::ui
