// The pop-up menus of the tree and the item list, entry by entry, for the states that change
// them.
#include "ui/core/view_menus.h"

#include <gtest/gtest.h>

namespace torvik::ui {
namespace {

constexpr int S = kMenuSeparator;

TEST(ViewMenus, TreeMenuFollowsTheNodeUnderThePointer) {
    // The common tail of the server, group and item menus. It starts with a separator, so a caller
    // appends it directly behind its own entries.
    const std::vector<int> editing = {S,          kCmdEditCut, kCmdEditCopy,  kCmdEditPaste,
                                      kCmdDelete, S,           kCmdProperties};
    std::vector<int> server = {
        kCmdNewGroup,       S, kCmdConnect,         kCmdDisconnect,    kCmdReconnect, S,
        kCmdGetErrorString, S, kCmdEnumerateGroups, kCmdGetGroupByName};
    server.insert(server.end(), editing.begin(), editing.end());
    std::vector<int> group = {kCmdNewItem, S, kCmdCloneGroup, S, kCmdExportCsv, kCmdImportCsv};
    group.insert(group.end(), editing.begin(), editing.end());

    // The second argument tells whether a server is on the clipboard. It is true for both nodes
    // here, and the lists hold Paste through the shared tail.
    EXPECT_EQ(TreeMenuEntries(TreeNode::kServer, true), server);
    EXPECT_EQ(TreeMenuEntries(TreeNode::kGroup, true), group);
    // The empty area offers Paste only for a server on the clipboard.
    EXPECT_EQ(TreeMenuEntries(TreeNode::kNone, false), std::vector<int>{kCmdNewServer});
    EXPECT_EQ(TreeMenuEntries(TreeNode::kNone, true),
              (std::vector<int>{kCmdNewServer, S, kCmdEditPaste}));
}

TEST(ViewMenus, ItemMenuFollowsSelectionClipboardAndTheGroupsInterfaces) {
    const std::vector<int> editing = {S,          kCmdEditCut, kCmdEditCopy,  kCmdEditPaste,
                                      kCmdDelete, S,           kCmdProperties};
    // Takes the list by value, so the entries written in a table row can be extended and handed
    // back without touching anything else.
    const auto with = [&](std::vector<int> entries) {
        entries.insert(entries.end(), editing.begin(), editing.end());
        return entries;
    };
    // Has both asynchronous interfaces at once, so the interfaces alone cannot decide which
    // transactions appear.
    const GroupAbilities all20{.stateManagement = true,
                               .itemManagement = true,
                               .syncIo = true,
                               .asyncIo10 = true,
                               .asyncIo20 = true,
                               .opc20Mode = true};
    // Differs from all20 in the mode alone. The two rows that use them therefore show that
    // opc20Mode picks between the 1.0 and 2.0 blocks.
    GroupAbilities all10 = all20;
    all10.opc20Mode = false;
    // Expected lists are compared entry by entry, separators included. Two separators may stand
    // side by side when the block between them is absent: the group that is not connected gives
    // New Item, S, S, Cut and so on, the second S coming from the shared tail.
    const struct {
        const char* why;
        ItemMenuState state;
        std::vector<int> expected;
    } cases[] = {
        {"no group: nothing to offer", {}, {}},
        {"empty area with items on the clipboard: New Item and Paste only",
         {.currentGroup = true, .itemsOnClipboard = true},
         {kCmdNewItem, S, kCmdEditPaste}},
        {"nothing selected, clipboard without items", {.currentGroup = true}, {kCmdNewItem}},
        {"selected rows of a group that is not connected: no transactions",
         {.currentGroup = true, .rowsSelected = true, .itemsOnClipboard = true},
         with({kCmdNewItem, S})},
        {"a 2.0 group offers the 2.0 transactions, not the 1.0 ones",
         {.currentGroup = true, .rowsSelected = true, .abilities = all20},
         with({kCmdNewItem, S, kCmdSetActive, kCmdSetInactive, S, kCmdSyncCacheRead,
               kCmdSyncDeviceRead, kCmdSyncWrite, S, kCmdAsync20Read, kCmdAsync20CacheRefresh,
               kCmdAsync20DeviceRefresh, kCmdAsync20Write})},
        {"a 1.0 group offers the 1.0 transactions",
         {.currentGroup = true, .rowsSelected = true, .abilities = all10},
         with({kCmdNewItem, S, kCmdSetActive, kCmdSetInactive, S, kCmdSyncCacheRead,
               kCmdSyncDeviceRead, kCmdSyncWrite, S, kCmdAsync10CacheRead, kCmdAsync10DeviceRead,
               kCmdAsync10CacheRefresh, kCmdAsync10DeviceRefresh, kCmdAsync10Write})},
        {"a group without item management cannot switch items",
         {.currentGroup = true, .rowsSelected = true, .abilities = {.syncIo = true}},
         with({kCmdNewItem, S, S, kCmdSyncCacheRead, kCmdSyncDeviceRead, kCmdSyncWrite})},
    };
    // A row that differs does not stop the loop, and the trace names it by its reason, so one run
    // reports all the rows that fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ItemMenuEntries(c.state), c.expected);
    }
}

}  // namespace
}  // namespace torvik::ui
