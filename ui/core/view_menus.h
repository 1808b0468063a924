// File: ui/core/view_menus.h
//
// The entries of the tree's and the item list's pop-up menus, by the state they are opened
// in, as command numbers with kMenuSeparator between groups. The views turn them into
// menus whose texts are the main menu's.
//
//   for (int entry : TreeMenuEntries(TreeNode::kServer, false)) ...
#pragma once

#include <vector>

#include "ui/core/command_enabling.h"

namespace torvik::ui {

inline constexpr int kMenuSeparator = 0;

// What the right button was pressed on in the tree.
enum class TreeNode { kNone, kServer, kGroup };

// `serverOnClipboard`: the clipboard holds a server record (offered only on the empty area).
std::vector<int> TreeMenuEntries(TreeNode node, bool serverOnClipboard);

struct ItemMenuState {
    bool currentGroup = false;
    bool rowsSelected = false;
    bool itemsOnClipboard = false;
    // Of the displayed group; all false when it is not connected.
    GroupAbilities abilities{};
};

std::vector<int> ItemMenuEntries(const ItemMenuState& state);

}  // namespace torvik::ui
