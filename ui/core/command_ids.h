// File: ui/core/command_ids.h
//
// The numbers of the desktop program's commands, menus and window messages. They are the
// program's published numbers: language modules name menu texts and status-bar prompts by
// them (res/strings), so they never change.
//
//   Bind(wxEVT_MENU, &CVGroupView::OnConnect, this, ui::kCmdConnect);
#pragma once

namespace torvik::ui {

// Resources that share the number 101: the main menu and the toolbar (and the accelerators).
inline constexpr unsigned kMainMenu = 101;
inline constexpr unsigned kMainToolbar = 101;
// The tray icon's pop-up menu.
inline constexpr unsigned kTrayMenu = 218;

enum CommandId : int {
    // File
    kCmdFileNew = 57600,
    kCmdFileOpen = 57601,
    kCmdFileSave = 57603,
    kCmdFileSaveAs = 57604,
    kCmdFileRecentFirst = 57616,  // recent file 1; the others follow
    kCmdAppExit = 57665,
    // Edit
    kCmdNewServer = 32771,
    kCmdNewGroup = 32772,
    kCmdNewItem = 32773,
    kCmdEditCut = 57635,
    kCmdEditCopy = 57634,
    kCmdEditPaste = 57637,
    kCmdEditUndo = 57643,  // sent by its accelerators; nothing handles it
    kCmdDelete = 32775,
    kCmdProperties = 32774,
    // View
    kCmdItemUpdateInterval = 32776,
    kCmdClearMessages = 32805,
    kCmdLogErrorsOnly = 32806,
    kCmdLanguageSetting = 32778,
    kCmdNextPane = 57680,
    kCmdPreviousPane = 57681,
    // Tools, Server
    kCmdConnect = 32801,
    kCmdDisconnect = 32802,
    kCmdReconnect = 32811,
    kCmdGetErrorString = 32797,
    kCmdEnumerateGroups = 32800,
    kCmdGetGroupByName = 32799,
    // Tools, Group
    kCmdCloneGroup = 32798,
    kCmdExportCsv = 32807,
    kCmdImportCsv = 32808,
    // Tools, Item
    kCmdSetActive = 32788,
    kCmdSetInactive = 32789,
    kCmdSyncCacheRead = 32786,
    kCmdSyncDeviceRead = 32787,
    kCmdSyncWrite = 32780,
    kCmdAsync10CacheRead = 32790,
    kCmdAsync10DeviceRead = 32791,
    kCmdAsync10CacheRefresh = 32793,
    kCmdAsync10DeviceRefresh = 32794,
    kCmdAsync10Write = 32781,
    kCmdAsync20Read = 32792,
    kCmdAsync20CacheRefresh = 32795,
    kCmdAsync20DeviceRefresh = 32796,
    kCmdAsync20Write = 32782,
    // Tools, Web Write Type
    kCmdWebWriteAsync20 = 32814,
    kCmdWebWriteSync = 32813,
    // Tools
    kCmdEnableAutoRun = 32828,
    kCmdDisableAutoRun = 32829,
    // Web
    kCmdWebServer = 32830,
    kCmdOpenUrl = 32777,
    // Help
    kCmdHelpContents = 32825,
    kCmdAppAbout = 57664,
    // Tray menu only
    kCmdTrayExit = 32803,
};

// wxWidgets takes menu, toolbar and accelerator ids below 0x7FFF only, and the command
// numbers lie above 0x8000: a menu item carries its command's number less 0x8000, and the
// main frame turns it back into the command's number before routing the command or its
// update. Handlers bind the command numbers; only code that builds a menu uses MenuItemId.
inline constexpr int kMenuItemIdOffset = 0x8000;
constexpr int MenuItemId(int command) {
    return command - kMenuItemIdOffset;
}
constexpr int CommandOfMenuItem(int menuItemId) {
    return menuItemId + kMenuItemIdOffset;
}

// Most entries of the recent-file list.
inline constexpr int kRecentFileCount = 4;
inline constexpr int kCmdFileRecentLast = kCmdFileRecentFirst + kRecentFileCount - 1;

// Window messages that the frame receives through the user-interface thread's message loop
// (platform/system/message_loop.h). The hub's own (a server's shutdown request, an item's
// changed settings) are handed to the hub.
inline constexpr unsigned kMsgNextPane = 1034;    // lParam: the view where Tab was typed
inline constexpr unsigned kMsgTrayNotify = 1035;  // the tray icon's mouse messages

// The event view's display tick (timer 1; the hub's watchdog is timer 2).
inline constexpr unsigned kEventViewPeriodMs = 100;

}  // namespace torvik::ui
