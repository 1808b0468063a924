// File: tests/ui/command_enabling_test.cpp
//
// The enabling and check states of the commands over the states of the program: one row a
// command and state, each with the reason it must come out as it does.
#include "ui/core/command_enabling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvik::ui {
namespace {

// The state names just the fields that matter to its row; the others keep their defaults, which
// makes those defaults part of what the table tests.
struct Row {
    const char* why;
    int command;
    CommandState state;
    CommandUi expected;
};

// An empty second value means that the command has no check mark at all. That differs from false,
// which stands for a mark that is currently off, and the comparison tells the two apart.
constexpr CommandUi kOn{true, std::nullopt};
constexpr CommandUi kOff{false, std::nullopt};

// The state is taken by value, so wrapping a shared constant such as kConnectedServer leaves it
// unchanged for the other rows.
CommandState Busy(CommandState state) {
    state.busy = true;
    return state;
}

const CommandState kServerSelected{.serverCount = 1, .currentServer = true};
const CommandState kConnectedServer{
    .serverCount = 1, .currentServer = true, .currentServerConnected = true};
// Both asynchronous interfaces are present together, so in rows built on this value the refusal of
// a 1.0 or 2.0 command can come only from the mode flag.
const GroupAbilities kAllInterfaces{.stateManagement = true,
                                    .itemManagement = true,
                                    .syncIo = true,
                                    .asyncIo10 = true,
                                    .asyncIo20 = true,
                                    .opc20Mode = true};
// The current server is left unset and the item list is the active pane. Group commands must
// therefore be decided by the group, its interfaces and the number of selected items, without help
// from a server selection.
CommandState GroupWithItems(GroupAbilities group, std::size_t selected) {
    return {.serverCount = 1,
            .currentGroup = true,
            .group = group,
            .activePane = Pane::kItems,
            .selectedItems = selected};
}
// The server count stays at 1 throughout, so paste rows differ just by pane, selection and
// clipboard. In the rows for an empty tree it is the missing selection that decides, not the
// count.
CommandState Pasting(Pane pane, bool server, bool group, ClipboardContent clipboard) {
    return {.serverCount = 1,
            .currentServer = server,
            .currentGroup = group,
            .activePane = pane,
            .clipboard = clipboard};
}

TEST(CommandEnabling, FollowsTheStateOfDocumentPanesAndClipboard) {
    // Only the mode changes here and the 2.0 interface stays available, so a refused 2.0 write
    // proves that having the interface is not enough.
    GroupAbilities opc10 = kAllInterfaces;
    opc10.opc20Mode = false;
    // Item management stays on in this copy. The same group thus refuses a synchronous write and
    // still allows Set Active, which shows that the two depend on different interfaces.
    GroupAbilities noSyncIo = kAllInterfaces;
    noSyncIo.syncIo = false;
    // Most conditions appear in a pair of rows that differ in one input, so a rule that ignores
    // the input fails one of the two. Copy in the event log without a selected line is refused
    // even with a current server, because the active pane picks the rule. The web write rows rest
    // on asynchronous mode being the default: with one server, async is checked and sync is not.
    // With sync chosen and no server the expected value is {false, true}, so a greyed command
    // keeps its check mark.
    const std::vector<Row> rows = {
        {"New is always possible when idle", kCmdFileNew, {}, kOn},
        {"nothing starts while a request runs", kCmdFileNew, Busy({}), kOff},
        {"Save wants changes", kCmdFileSave, {}, kOff},
        {"Save with changes", kCmdFileSave, {.modified = true}, kOn},
        {"Save waits for the request", kCmdFileSave, Busy({.modified = true}), kOff},
        {"Save As wants a server", kCmdFileSaveAs, {}, kOff},
        {"Save As with a server", kCmdFileSaveAs, {.serverCount = 1}, kOn},
        {"recent files are greyed while busy", kCmdFileRecentFirst + 3, Busy({}), kOff},
        {"recent files idle", kCmdFileRecentFirst, {}, kOn},
        {"New Group wants a current server", kCmdNewGroup, {}, kOff},
        {"New Group on a server", kCmdNewGroup, kServerSelected, kOn},
        {"New Item wants a current group", kCmdNewItem, kServerSelected, kOff},
        {"Delete on a server", kCmdDelete, kServerSelected, kOn},
        {"Delete with nothing selected", kCmdDelete, {.serverCount = 1}, kOff},
        {"Cut on a group", kCmdEditCut, {.currentGroup = true}, kOn},
        {"Copy in the tree on a server", kCmdEditCopy, kServerSelected, kOn},
        {"Copy in the item list wants selected items", kCmdEditCopy,
         GroupWithItems(kAllInterfaces, 0), kOff},
        {"Copy in the item list with items", kCmdEditCopy, GroupWithItems(kAllInterfaces, 2), kOn},
        {"Copy in the event log copies selected lines",
         kCmdEditCopy,
         {.activePane = Pane::kEvents, .selectedEvents = 1},
         kOn},
        {"Copy in the event log without a selection",
         kCmdEditCopy,
         {.currentServer = true, .activePane = Pane::kEvents},
         kOff},
        {"Paste on a server takes a server", kCmdEditPaste,
         Pasting(Pane::kTree, true, false, {.server = true}), kOn},
        {"Paste on a server takes a group", kCmdEditPaste,
         Pasting(Pane::kTree, true, false, {.group = true}), kOn},
        {"Paste on a server refuses items", kCmdEditPaste,
         Pasting(Pane::kTree, true, false, {.items = true}), kOff},
        {"Paste on a group takes items", kCmdEditPaste,
         Pasting(Pane::kTree, false, true, {.items = true}), kOn},
        {"Paste on a group refuses a server", kCmdEditPaste,
         Pasting(Pane::kTree, false, true, {.server = true}), kOff},
        {"Paste in an empty tree takes only a server", kCmdEditPaste,
         Pasting(Pane::kTree, false, false, {.server = true}), kOn},
        {"Paste in an empty tree refuses a group", kCmdEditPaste,
         Pasting(Pane::kTree, false, false, {.group = true, .items = true}), kOff},
        {"Paste in the item list takes items into the group", kCmdEditPaste,
         Pasting(Pane::kItems, false, true, {.items = true}), kOn},
        {"Paste in the item list wants a group", kCmdEditPaste,
         Pasting(Pane::kItems, true, false, {.items = true}), kOff},
        {"Paste never in the event log", kCmdEditPaste,
         Pasting(Pane::kEvents, false, true, {.server = true, .group = true, .items = true}), kOff},
        {"Paste waits for the request", kCmdEditPaste,
         Busy(Pasting(Pane::kTree, true, false, {.server = true})), kOff},
        {"Connect a server that is not connected", kCmdConnect, kServerSelected, kOn},
        {"Connect refused on a connected server", kCmdConnect, kConnectedServer, kOff},
        {"Disconnect a connected server", kCmdDisconnect, kConnectedServer, kOn},
        {"Disconnect refused when not connected", kCmdDisconnect, kServerSelected, kOff},
        {"Reconnect as Disconnect", kCmdReconnect, Busy(kConnectedServer), kOff},
        {"Clone wants the state-management interface", kCmdCloneGroup, GroupWithItems({}, 0), kOff},
        {"Clone with it", kCmdCloneGroup, GroupWithItems(kAllInterfaces, 0), kOn},
        {"sync read wants selected items", kCmdSyncCacheRead, GroupWithItems(kAllInterfaces, 0),
         kOff},
        {"sync read with items", kCmdSyncCacheRead, GroupWithItems(kAllInterfaces, 1), kOn},
        {"sync write wants sync I/O", kCmdSyncWrite, GroupWithItems(noSyncIo, 1), kOff},
        {"1.0 reads refused in 2.0 mode", kCmdAsync10CacheRead, GroupWithItems(kAllInterfaces, 1),
         kOff},
        {"1.0 reads in 1.0 mode", kCmdAsync10DeviceRefresh, GroupWithItems(opc10, 1), kOn},
        {"2.0 reads in 2.0 mode", kCmdAsync20Read, GroupWithItems(kAllInterfaces, 1), kOn},
        {"2.0 writes refused in 1.0 mode", kCmdAsync20Write, GroupWithItems(opc10, 1), kOff},
        {"Set Active wants item management", kCmdSetActive, GroupWithItems(noSyncIo, 1), kOn},
        {"Clear Messages wants events", kCmdClearMessages, {}, kOff},
        {"Clear Messages with events, also while busy", kCmdClearMessages,
         Busy({.displayedEvents = 3}), kOn},
        {"Log Errors Only is checked with the filter",
         kCmdLogErrorsOnly,
         Busy({.errorsOnly = true}),
         {true, true}},
        {"web write async checked in async mode",
         kCmdWebWriteAsync20,
         {.serverCount = 1},
         {true, true}},
        {"web write sync unchecked then", kCmdWebWriteSync, {.serverCount = 1}, {true, false}},
        {"web write type wants a server",
         kCmdWebWriteSync,
         {.webWriteAsync = false},
         {false, true}},
        {"Enable AutoRun checked while on", kCmdEnableAutoRun, {.autoRun = true}, {true, true}},
        {"Disable AutoRun checked while off", kCmdDisableAutoRun, {}, {true, true}},
        {"Open URL wants the web service", kCmdOpenUrl, {}, kOff},
        {"Open URL with it", kCmdOpenUrl, {.webEnabled = true}, kOn},
        {"Help while busy", kCmdHelpContents, Busy({}), kOn},
        {"tray Exit while busy", kCmdTrayExit, Busy({}), kOn},
    };
    // A wrong state is reported and the loop goes on, so one run shows each row that differs. A
    // command without a rule ends the test at that row instead, since there is no value to
    // compare.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.why) + " (command " + std::to_string(row.command) + ")");
        // There are two optionals here: the outer one is empty when the command has no rule, the
        // inner one when a known command has no check mark.
        const auto ui = CommandUiOf(row.command, row.state);
        ASSERT_TRUE(ui.has_value());
        EXPECT_EQ(*ui, row.expected);
    }
}

TEST(CommandEnabling, KnowsEveryMenuCommandAndNothingElse) {
    // Undo has no handler and no rule: the frame leaves it alone.
    EXPECT_FALSE(CommandUiOf(kCmdEditUndo, {}).has_value());
    // The recent files form a range of command numbers. Its last number is in the list below and
    // the next one is refused here, which pins the upper end from both sides.
    EXPECT_FALSE(CommandUiOf(kCmdFileRecentLast + 1, {}).has_value());
    // These commands are asked with the default state and only for having an answer. A command
    // that is disabled in that state passes as well, so an entry here says nothing about when it
    // is enabled; that belongs in the table above.
    for (const int command : std::initializer_list<int>{
             kCmdFileNew, kCmdAppExit, kCmdItemUpdateInterval, kCmdLanguageSetting,
             kCmdGetErrorString, kCmdEnumerateGroups, kCmdGetGroupByName, kCmdExportCsv,
             kCmdImportCsv, kCmdWebServer, kCmdAppAbout, kCmdFileRecentLast}) {
        EXPECT_TRUE(CommandUiOf(command, {}).has_value()) << command;
    }
}

}  // namespace
}  // namespace torvik::ui
