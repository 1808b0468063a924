// File: ui/core/command_ids.h
//
// The numbers of the menu, toolbar and accelerator commands. They are the menu's and the
// string table's numbers too (prompts and menu texts are loaded by them), so they never
// change.
#pragma once

namespace torvik::ui {

enum CommandId : int {
    kCmdNewServer = 32771,
    kCmdNewGroup = 32772,
    kCmdNewItem = 32773,
    kCmdProperties = 32774,
    kCmdDelete = 32775,
    kCmdItemUpdateInterval = 32776,
    kCmdSyncWrite = 32780,
    kCmdAsync10Write = 32781,
    kCmdAsync20Write = 32782,
    kCmdSyncCacheRead = 32786,
    kCmdSyncDeviceRead = 32787,
    kCmdSetActive = 32788,
    kCmdSetInactive = 32789,
    kCmdAsync10CacheRead = 32790,
    kCmdAsync10DeviceRead = 32791,
    kCmdAsync20Read = 32792,
    kCmdAsync10CacheRefresh = 32793,
    kCmdAsync10DeviceRefresh = 32794,
    kCmdAsync20CacheRefresh = 32795,
    kCmdAsync20DeviceRefresh = 32796,
    kCmdGetErrorString = 32797,
    kCmdCloneGroup = 32798,
    kCmdGetGroupByName = 32799,
    kCmdEnumerateGroups = 32800,
    kCmdConnect = 32801,
    kCmdDisconnect = 32802,
    kCmdExportCsv = 32807,
    kCmdImportCsv = 32808,
    kCmdReconnect = 32811,
    kCmdCopy = 57634,
    kCmdCut = 57635,
    kCmdPaste = 57637,
};

// The main menu, whose entry texts the context menus borrow.
inline constexpr unsigned kMainMenuId = 101;

}  // namespace torvik::ui
