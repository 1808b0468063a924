// File: tests/ui/main_frame_gui_test.cpp
//
// The main frame on the virtual display: its panes in their splitters, command routing to a
// pane that does not have the focus, Tab through the panes, the menus and their enabling,
// the status bar's item count, messages from other threads, the tray and the way out.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

// After wx/hyperlink.h, on which it builds.
#include <wx/generic/hyperlink.h>

#include <deque>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/document.h"
#include "app/item_count.h"
#include "app/model_fakes.h"
#include "event_log_fakes.h"
#include "gui_support/gui_test_support.h"
#include "platform/system/profile.h"
#include "ui/core/command_ids.h"
#include "ui/core/date_time_formatter.h"
#include "ui/core/event_log_model.h"
#include "ui/core/run_log.h"
#include "ui/eventview/event_view.h"
#include "ui/frame/frame_menus.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/tray_icon.h"
#include "ui/frame/wx_message_loop.h"

namespace torvik::ui {
namespace {

using namespace std::chrono_literals;
using test::RunEventsFor;
using test::RunEventsUntil;

// Records what the frame asks of the hub, in one list with the fixture's other records.
class RecordingHub final : public IFrameHub {
public:
    explicit RecordingHub(std::vector<std::string>& steps) : m_steps(steps) {}
    void FirstShow() override { m_steps.push_back("first show"); }
    // An entry holds the number and the LPARAM: message 1028 with LPARAM 7 becomes "message 1028
    // 7". The WPARAM is left out.
    void HandleMessage(system::UINT message, system::WPARAM, system::LPARAM lParam) override {
        m_steps.push_back("message " + std::to_string(message) + " " + std::to_string(lParam));
    }
    void QuitConfirmed() override { m_steps.push_back("quit confirmed"); }
    void StopWatchdogAndWeb() override { m_steps.push_back("web stopped"); }

private:
    std::vector<std::string>& m_steps;
};

// Records the hint with which the document empties itself before it is destroyed.
class EmptyingView final : public app::IDocumentView {
public:
    explicit EmptyingView(std::vector<std::string>& steps) : m_steps(steps) {}
    // Other hints are passed over, so ordinary document updates do not disturb the exact step
    // lists the tests compare.
    void OnUpdate(const app::UpdateHint& hint) override {
        if (hint.number == app::kHintProjectEmptying) {
            m_steps.push_back("project emptied");
        }
    }

private:
    std::vector<std::string>& m_steps;
};

// Writes each request into the shared step list and leaves the disk alone. Save reports success,
// and the fixed current file is the name that the save question is expected to quote.
class RecordingProjectFiles final : public IProjectFiles {
public:
    explicit RecordingProjectFiles(std::vector<std::string>& steps) : m_steps(steps) {}
    void New() override { m_steps.push_back("new"); }
    void Open(const std::filesystem::path& path) override {
        m_steps.push_back("open " + path.string());
    }
    bool Save(const std::filesystem::path& path) override {
        m_steps.push_back("save " + path.string());
        return true;
    }
    std::filesystem::path CurrentFile() const override { return "/projects/plant.o2w"; }
    std::vector<std::filesystem::path> RecentFiles() const override { return recent; }
    // Public so that a test can fill it before the frame asks for the list.
    std::vector<std::filesystem::path> recent;

private:
    std::vector<std::string>& m_steps;
};

// A connection request that waits until the test lets it finish, so that the document is
// busy meanwhile.
class HeldConnector final : public app::testing::RecordingConnector {
public:
    // Blocks the calling thread until Release(), so it must not be the thread that runs the
    // events, on which the tests call Release(). A promise gives out its future once and takes one
    // value: each fixture can hold a single connection, and a second call of either method would
    // throw.
    void ConnectWithGroups(app::CVServer&) override { m_release.get_future().wait(); }
    void Release() { m_release.set_value(); }

private:
    std::promise<void> m_release;
};

// Builds a complete main frame on an in-memory profile, a fake clock and recorders that share one
// step list. Tests set up the document, the profile and the members that feed the frame, call
// MakeFrame, send commands or messages, and then compare the steps or wait for the frame to go.
class MainFrameTest : public ::testing::Test {
protected:
    // Builds the frame, shows it and lets it settle. Stored values and the two setting callbacks
    // have to be in place before the call, because they are handed over or read here. m_answers
    // and m_trayAvailable are looked up through lambdas each time, so a test may still change them
    // afterwards.
    CMainFrame& MakeFrame(FramePanes panes = {}) {
        m_document.AddView(&m_emptying);
        m_frame =
            new CMainFrame({.document = &m_document,
                            .profile = &m_profile,
                            .loop = &m_loop,
                            .eventLog = &m_model,
                            .hub = &m_hub,
                            .projectFiles = &m_files,
                            .panes = std::move(panes),
                            .dialogs = {.messageBox =
                                            [this](wxWindow*, const wxString& text, long) {
                                                m_steps.push_back("asked " + text.ToStdString());
                                                // Notes what placement state is stored at the moment
                                                // of the question; 99 means that none is stored yet.
                                                // Each question overwrites the value, so the last
                                                // one counts.
                                                m_placementAtQuestion = m_profile.GetInt(
                                                    kMainWindowSection, L"State", 99);
                                                if (m_answers.empty()) {
                                                    return wxNO;
                                                }
                                                const int answer = m_answers.front();
                                                m_answers.pop_front();
                                                return answer;
                                            },
                                        .openWithDesktop =
                                            [this](const wxString& target) {
                                                m_steps.push_back("opened " + target.ToStdString());
                                                return true;
                                            },
                                        .about = {},
                                        .chooseProjectFile = {},
                                        .webSetting = m_webSetting,
                                        .languageSetting = m_languageSetting},
                            .runLogFolder = m_folder.path() / "logs",
                            .programFile = "/opt/torvik/torvik",
                            .autostartFolder = m_folder.path() / "autostart",
                            .trayAvailable = [this] { return m_trayAvailable; }});
        // The run log needs this folder when the event view goes. The autostart folder is
        // deliberately not made here, so enabling autostart in a test starts without it.
        std::filesystem::create_directories(m_folder.path() / "logs");
        // The weak reference becomes null when the frame is deleted, while m_frame would keep a
        // stale address. Checks of whether the frame still lives therefore go through m_alive.
        m_alive = m_frame;
        m_frame->ShowFirstTime();
        EXPECT_TRUE(RunEventsUntil([&] { return m_frame->IsShownOnScreen(); }));
        RunEventsFor(200ms);
        return *m_frame;
    }
    // A frame that a test has already ended is skipped. Otherwise its deletion is deferred, and
    // the loop runs until the weak reference is null. The view is removed last so that it still
    // hears hints sent while the frame goes, but it must be removed: m_emptying is destroyed
    // before m_document, which would be left with a dangling pointer.
    void TearDown() override {
        if (m_alive) {
            m_alive->Destroy();
        }
        RunEventsUntil([&] { return !m_alive; });
        m_document.RemoveView(&m_emptying);
    }
    // Sends a command as its menu item does.
    void Command(int command) {
        wxCommandEvent event(wxEVT_MENU, MenuItemId(command));
        m_frame->ProcessWindowEvent(event);
    }
    // Enabling is worked out by update handlers that normally run when a menu opens or the program
    // is idle. UpdateMenus runs them now, so the answer fits the document's present state.
    bool MenuEnabled(int command) {
        m_frame->GetMenuBar()->UpdateMenus();
        return m_frame->GetMenuBar()->IsEnabled(MenuItemId(command));
    }
    bool MenuChecked(int command) {
        m_frame->GetMenuBar()->UpdateMenus();
        return m_frame->GetMenuBar()->IsChecked(MenuItemId(command));
    }
    // Waits, because a closed frame is deleted only when the event loop gets round to it.
    bool FrameGone() {
        return RunEventsUntil([&] { return !m_alive; });
    }

    testing::TempFolder m_folder;
    // Declared before the recorders that hold a reference to it, so it outlives them. A single
    // list for hub, files, document and dialogs is what makes the order between them testable.
    std::vector<std::string> m_steps;
    // The answers to the message boxes, in order; no when none is left.
    std::deque<int> m_answers{wxYES};
    int m_placementAtQuestion = 0;
    bool m_trayAvailable = true;
    std::function<std::optional<WebSetting>(wxWindow*, const WebSetting&)> m_webSetting;
    std::function<bool(wxWindow*)> m_languageSetting;
    // Connector and loop stand before the document, which is built with pointers to both and must
    // be destroyed first.
    HeldConnector m_connector;
    WxMessageLoop m_loop;
    app::CVDocument m_document{{.connector = &m_connector, .loop = &m_loop}};
    EmptyingView m_emptying{m_steps};
    system::MemoryProfile m_profile;
    RecordingHub m_hub{m_steps};
    RecordingProjectFiles m_files{m_steps};
    testing::FakeLocalClock m_clock{testing::MakeTime(2024, 3, 5, 14, 7, 9, 42)};
    EventLogModel m_model{DateTimeFormatter::Process(), m_clock};
    CMainFrame* m_frame = nullptr;
    wxWeakRef<CMainFrame> m_alive;
};

TEST_F(MainFrameTest, HoldsTreeAndItemsAboveTheEventLogAsStored) {
    // The values are stored before the frame is built, since its size and both sash positions are
    // expected to come from the profile.
    for (const auto& [key, value] : {std::pair{L"x", 40},
                                     {L"y", 30},
                                     {L"cx", 900},
                                     {L"cy", 640},
                                     {L"Groups", 250},
                                     {L"Events", 380}}) {
        ASSERT_TRUE(m_profile.WriteInt(kMainWindowSection, key, value));
    }
    CMainFrame& frame = MakeFrame();
    EXPECT_EQ(m_steps, std::vector<std::string>{"first show"});
    wxSplitterWindow* outer = frame.OuterSplitter();
    wxSplitterWindow* inner = frame.InnerSplitter();
    EXPECT_EQ(outer->GetSplitMode(), wxSPLIT_HORIZONTAL);
    EXPECT_EQ(outer->GetWindow1(), inner);
    EXPECT_EQ(outer->GetWindow2(), frame.EventView());
    EXPECT_EQ(inner->GetSplitMode(), wxSPLIT_VERTICAL);
    EXPECT_EQ(inner->GetWindow1(), frame.PaneWindow(Pane::kTree));
    EXPECT_EQ(inner->GetWindow2(), frame.PaneWindow(Pane::kItems));
    EXPECT_EQ(frame.GetSize(), wxSize(900, 640));
    EXPECT_EQ(inner->GetSashPosition(), 250);
    EXPECT_EQ(outer->GetSashPosition(), 380);
    const wxRect tree = frame.PaneWindow(Pane::kTree)->GetScreenRect();
    const wxRect items = frame.PaneWindow(Pane::kItems)->GetScreenRect();
    const wxRect events = frame.EventView()->GetScreenRect();
    // The panes' screen rectangles confirm the arrangement itself: the tree ends left of the
    // items, and the items end above the events.
    EXPECT_LT(tree.GetRight(), items.GetLeft());
    EXPECT_LT(items.GetBottom(), events.GetTop());
    EXPECT_FALSE(test::SaveScreenshot(frame, "main_frame").empty());
}

TEST_F(MainFrameTest, RoutesAPanesCommandWhileAnotherPaneHasTheFocus) {
    auto* server = new app::CVServer;
    m_document.InsertServer(server, false);
    // Delete is enabled only while there is a current server; the end of the test takes it away
    // again.
    m_document.SetCurrentServer(server);
    int intervals = 0;
    std::vector<Pane> deletes;
    FramePanes panes;
    // Only this pane handles the update interval command, while both panes handle Delete. That
    // separates routing by ability from routing by focus.
    panes.makeItems = [&](wxWindow* parent, const PaneContext& context) {
        wxWindow* pane = MakePlaceholderPane(parent, context, L"Items");
        pane->Bind(
            wxEVT_MENU, [&](wxCommandEvent&) { ++intervals; }, kCmdItemUpdateInterval);
        pane->Bind(
            wxEVT_MENU, [&](wxCommandEvent&) { deletes.push_back(Pane::kItems); }, kCmdDelete);
        return pane;
    };
    panes.makeTree = [&](wxWindow* parent, const PaneContext& context) {
        wxWindow* pane = MakePlaceholderPane(parent, context, L"Tree");
        pane->Bind(
            wxEVT_MENU, [&](wxCommandEvent&) { deletes.push_back(Pane::kTree); }, kCmdDelete);
        return pane;
    };
    CMainFrame& frame = MakeFrame(std::move(panes));
    frame.ActivatePane(Pane::kTree);
    ASSERT_TRUE(RunEventsUntil([&] { return frame.ActivePane() == Pane::kTree; }));

    Command(kCmdItemUpdateInterval);
    EXPECT_EQ(intervals, 1) << "the item list's command while the tree has the focus";
    // Both panes take Delete: the one with the focus gets it.
    Command(kCmdDelete);
    frame.ActivatePane(Pane::kItems);
    Command(kCmdDelete);
    // One Delete was sent with the tree active and one with the items active, so each pane must
    // have taken exactly its own.
    EXPECT_EQ(deletes, (std::vector<Pane>{Pane::kTree, Pane::kItems}));
    // A disabled command is not carried out, even when an accelerator sends it.
    m_document.SetCurrentServer(nullptr);
    Command(kCmdDelete);
    EXPECT_EQ(deletes.size(), 2u);
}

TEST_F(MainFrameTest, TabAndF6MoveTheFocusThroughThePanes) {
    CMainFrame& frame = MakeFrame();
    frame.ActivatePane(Pane::kTree);
    // Simulated keys go to the window that has the focus, so the test waits until the tree really
    // has it.
    ASSERT_TRUE(
        RunEventsUntil([&] { return wxWindow::FindFocus() == frame.PaneWindow(Pane::kTree); }));
    wxUIActionSimulator keys;
    // Tab runs from the tree to the items, to the events and round to the tree. Shift+F6 then
    // steps back over the same edge to the events, and F6 returns to the tree.
    for (const Pane expected : {Pane::kItems, Pane::kEvents, Pane::kTree}) {
        keys.Char(WXK_TAB);
        EXPECT_TRUE(RunEventsUntil([&] { return frame.ActivePane() == expected; }))
            << "Tab to pane " << static_cast<int>(expected);
    }
    keys.Char(WXK_F6, wxMOD_SHIFT);
    EXPECT_TRUE(RunEventsUntil([&] { return frame.ActivePane() == Pane::kEvents; }));
    keys.Char(WXK_F6);
    EXPECT_TRUE(RunEventsUntil([&] { return frame.ActivePane() == Pane::kTree; }));
}

TEST_F(MainFrameTest, MenusHoldEveryCommandWithItsEnabling) {
    CMainFrame& frame = MakeFrame();
    wxMenuBar* bar = frame.GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 6u);
    const char* titles[] = {"&File", "&Edit", "&View", "&Tools", "Web", "&Help"};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(bar->GetMenuLabel(i), titles[i]);
    }
    // Each command must be found under its menu identifier and carry the label that MenuText gives
    // for it. A new command is covered only once it is added to this list.
    for (const int command : {kCmdFileNew,
                              kCmdFileOpen,
                              kCmdFileSave,
                              kCmdFileSaveAs,
                              kCmdFileRecentFirst,
                              kCmdAppExit,
                              kCmdNewServer,
                              kCmdNewGroup,
                              kCmdNewItem,
                              kCmdEditCut,
                              kCmdEditCopy,
                              kCmdEditPaste,
                              kCmdDelete,
                              kCmdProperties,
                              kCmdItemUpdateInterval,
                              kCmdClearMessages,
                              kCmdLogErrorsOnly,
                              kCmdLanguageSetting,
                              kCmdConnect,
                              kCmdDisconnect,
                              kCmdReconnect,
                              kCmdGetErrorString,
                              kCmdEnumerateGroups,
                              kCmdGetGroupByName,
                              kCmdCloneGroup,
                              kCmdExportCsv,
                              kCmdImportCsv,
                              kCmdSetActive,
                              kCmdSetInactive,
                              kCmdSyncCacheRead,
                              kCmdSyncDeviceRead,
                              kCmdSyncWrite,
                              kCmdAsync10CacheRead,
                              kCmdAsync10DeviceRead,
                              kCmdAsync10CacheRefresh,
                              kCmdAsync10DeviceRefresh,
                              kCmdAsync10Write,
                              kCmdAsync20Read,
                              kCmdAsync20CacheRefresh,
                              kCmdAsync20DeviceRefresh,
                              kCmdAsync20Write,
                              kCmdWebWriteAsync20,
                              kCmdWebWriteSync,
                              kCmdEnableAutoRun,
                              kCmdDisableAutoRun,
                              kCmdWebServer,
                              kCmdOpenUrl,
                              kCmdHelpContents,
                              kCmdAppAbout}) {
        const wxMenuItem* item = bar->FindItem(MenuItemId(command));
        ASSERT_NE(item, nullptr) << command;
        EXPECT_EQ(item->GetItemLabel(), MenuText(kMainMenu, command)) << command;
    }
    EXPECT_EQ(bar->FindItem(MenuItemId(kCmdFileSave))->GetHelp(), "Save the project");

    // Save depends on the modified flag, Save As on there being a server. Setting the flag first,
    // with no server inserted, shows the two rules apart.
    EXPECT_FALSE(MenuEnabled(kCmdFileSave));
    m_document.SetModified(true);
    EXPECT_TRUE(MenuEnabled(kCmdFileSave));
    EXPECT_FALSE(MenuEnabled(kCmdFileSaveAs)) << "no server yet";
    EXPECT_TRUE(MenuChecked(kCmdWebWriteAsync20));
    m_document.InsertServer(new app::CVServer, false);
    // Choosing one write mode changes the document and moves the check mark, so the two items
    // exclude each other.
    Command(kCmdWebWriteSync);
    EXPECT_EQ(m_document.WebWriteMode(), app::kWebWriteSync);
    EXPECT_TRUE(MenuChecked(kCmdWebWriteSync));
    EXPECT_FALSE(MenuChecked(kCmdWebWriteAsync20));
    // The toolbar follows the same rules.
    frame.GetToolBar()->UpdateWindowUI();
    EXPECT_TRUE(frame.GetToolBar()->GetToolEnabled(MenuItemId(kCmdFileSave)));
    // Inserting a server is not enough for New Group, which stays disabled here.
    EXPECT_FALSE(frame.GetToolBar()->GetToolEnabled(MenuItemId(kCmdNewGroup)));

    // The menu is not attached to any window, so the caller owns it and has to delete it.
    std::unique_ptr<wxMenu> tray(CreateTrayMenu());
    ASSERT_EQ(tray->GetMenuItemCount(), 3u);
    EXPECT_EQ(tray->FindItemByPosition(0)->GetId(), MenuItemId(kCmdAppAbout));
    EXPECT_TRUE(tray->FindItemByPosition(1)->IsSeparator());
    EXPECT_EQ(tray->FindItemByPosition(2)->GetItemLabel(), "Exit");
}

TEST_F(MainFrameTest, RecentFilesAreListedAndOpened) {
    m_files.recent = {"/projects/plant.o2w", "/projects/R&D.o2w"};
    CMainFrame& frame = MakeFrame();
    // Stands in for the user opening the File menu, the occasion on which the frame can bring the
    // recent entries up to date.
    wxMenuEvent open(wxEVT_MENU_OPEN, 0, frame.GetMenuBar()->GetMenu(kFileMenuPosition));
    frame.ProcessWindowEvent(open);
    const wxMenuItem* second = frame.GetMenuBar()->FindItem(MenuItemId(kCmdFileRecentFirst + 1));
    ASSERT_NE(second, nullptr);
    // "&2" makes the digit the access key of the second entry. The ampersand in the file name is
    // doubled so that it is shown as a character instead of marking the D as an access key.
    EXPECT_EQ(second->GetItemLabel(), "&2 /projects/R&&D.o2w");
    // With two recent files the identifiers in use are first + 0 and first + 1, so first + 2 must
    // not exist.
    EXPECT_EQ(frame.GetMenuBar()->FindItem(MenuItemId(kCmdFileRecentFirst + 2)), nullptr);
    Command(kCmdFileRecentFirst + 1);
    // The path handed on is the stored one with its single ampersand, not the menu label's text.
    EXPECT_EQ(m_steps.back(), "open /projects/R&D.o2w");
}

TEST_F(MainFrameTest, StatusBarShowsTheItemCountAndKeepsItsWidthWhileItStays) {
    CMainFrame& frame = MakeFrame();
    wxStatusBar* bar = frame.GetStatusBar();
    // The item count belongs to the whole process and may not be zero when the test starts, so
    // everything is measured from this base.
    const int base = app::GetItemCount();
    app::AdjustItemCount(5);
    ASSERT_TRUE(RunEventsUntil([&] { return frame.ShownItemCount() == base + 5; }));
    EXPECT_EQ(bar->GetStatusText(1), wxString::Format("Item Count: %d", base + 5));
    EXPECT_EQ(bar->GetStatusText(2), "OPC data hub with XML-DA web service");
    const int width = bar->GetStatusWidth(1);
    // A marker text: if the frame wrote the field again although the count had not changed, the
    // marker would be gone after the 100 ms.
    bar->SetStatusText("changed elsewhere", 1);
    RunEventsFor(100ms);
    EXPECT_EQ(bar->GetStatusText(1), "changed elsewhere") << "an unchanged count is not redrawn";
    EXPECT_EQ(bar->GetStatusWidth(1), width);
    // Takes the count back to the base for the tests that follow, and shows that a real change
    // does reach the frame again.
    app::AdjustItemCount(-5);
    EXPECT_TRUE(RunEventsUntil([&] { return frame.ShownItemCount() == base; }));
}

TEST_F(MainFrameTest, HandsMessagesFromOtherThreadsToTheHub) {
    MakeFrame();
    // The thread has ended before the check begins, so both messages are already posted. They
    // reach the hub only when the loop runs on the test's own thread, in the order in which they
    // were posted.
    std::thread([this] {
        m_loop.PostMessage(1028, 0, 7);
        m_loop.PostMessage(1032, 0, 9);
    }).join();
    // Three steps: the first show, which was recorded in MakeFrame, and the two messages.
    EXPECT_TRUE(RunEventsUntil([&] { return m_steps.size() == 3; }));
    EXPECT_EQ(m_steps,
              (std::vector<std::string>{"first show", "message 1028 7", "message 1032 9"}));
}

TEST_F(MainFrameTest, ClosingHidesInTheTrayAndADoubleClickBringsItBack) {
    CMainFrame& frame = MakeFrame();
    // Close() returns false when the frame vetoes the close event.
    EXPECT_FALSE(frame.Close()) << "the close is refused";
    EXPECT_TRUE(m_alive);
    EXPECT_TRUE(frame.HiddenInTray());
    EXPECT_FALSE(frame.IsShown());
    Command(kCmdAppExit);
    EXPECT_TRUE(m_alive) << "File Exit also only hides";

    // The tray icon reports mouse actions as a posted message with the action in the LPARAM.
    // Posting it directly tests the reaction without a click on a real icon.
    m_loop.PostMessage(kMsgTrayNotify, 0, kTrayLeftDoubleClick);
    EXPECT_TRUE(RunEventsUntil([&] { return frame.IsShown(); }));
    EXPECT_FALSE(frame.HiddenInTray());
    // The same double click works both ways: it shows a hidden frame and hides a shown one.
    m_loop.PostMessage(kMsgTrayNotify, 0, kTrayLeftDoubleClick);
    EXPECT_TRUE(RunEventsUntil([&] { return !frame.IsShown(); }));
}

TEST_F(MainFrameTest, WithoutANotificationAreaClosingAsksInstead) {
    // Set before the frame is built, so it finds no notification area from the start.
    m_trayAvailable = false;
    CMainFrame& frame = MakeFrame();
    m_answers = {wxNO};
    EXPECT_FALSE(frame.Close());
    EXPECT_TRUE(frame.IsShown()) << "a hidden window would be lost";
    EXPECT_EQ(m_steps.back(), "asked Are you sure to quit Torvik?");
    // A new answer is needed because the no above has been used up, and an empty queue would
    // answer no again.
    m_answers = {wxYES};
    Command(kCmdAppExit);
    EXPECT_TRUE(FrameGone());
}

TEST_F(MainFrameTest, TrayExitAnsweredNoChangesNothing) {
    CMainFrame& frame = MakeFrame();
    m_answers = {wxNO};
    Command(kCmdTrayExit);
    // Gives a shutdown that must not start the time to show itself.
    RunEventsFor(100ms);
    // Comparing the whole list proves that the hub was told nothing: neither "quit confirmed" nor
    // "web stopped" may follow the question.
    EXPECT_EQ(m_steps,
              (std::vector<std::string>{"first show", "asked Are you sure to quit Torvik?"}));
    EXPECT_TRUE(m_alive);
    EXPECT_FALSE(frame.QuitConfirmed());
    EXPECT_TRUE(frame.IsShown());
}

TEST_F(MainFrameTest, TrayExitShutsDownInOrderAndLeavesTheProjectUnsavedOnNo) {
    m_document.InsertServer(new app::CVServer, false);
    // Without the modified flag there would be no changes for the shutdown to ask about.
    m_document.SetModified(true);
    m_model.AddEvent(app::kEventInformation, L"before the end");
    MakeFrame();
    m_answers = {wxYES, wxNO};  // quit: yes; save the changes: no
    Command(kCmdTrayExit);
    ASSERT_TRUE(FrameGone());
    // The hub hears of the quit and the web side is stopped before the save question, and the
    // project is emptied only after the answer. No "save" entry stands between them, because the
    // second answer is no.
    EXPECT_EQ(m_steps, (std::vector<std::string>{"first show", "asked Are you sure to quit Torvik?",
                                                 "quit confirmed", "web stopped",
                                                 "asked Save changes to '/projects/plant.o2w'?",
                                                 "project emptied"}));
    EXPECT_EQ(m_placementAtQuestion, kStateNormal) << "placement saved before the save question";
    EXPECT_EQ(m_document.ServerCount(), 0);
    // The run log holds the event shown before the end and the closing line.
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path() / "logs")) {
        logs.push_back(entry.path());
    }
    ASSERT_EQ(logs.size(), 1u);
    const std::string bytes = testing::ReadBytes(logs[0]);
    // The file starts with the UTF-16 little-endian byte order mark.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // Six letters of two bytes each make 12. The length is given because a search by C string
    // would end at the first zero byte, after "b".
    EXPECT_NE(bytes.find("b\0e\0f\0o\0r\0e\0", 0, 12), std::string::npos);
}

TEST_F(MainFrameTest, TrayExitWhileBusyHidesAndTheNextCloseEndsOnceIdle) {
    auto* server = new app::CVServer;
    m_document.InsertServer(server, false);
    CMainFrame& frame = MakeFrame();
    // Queued before ConnectServer below, which keeps running events while it waits for the held
    // request. The callback therefore runs in the middle of the request, when the document is
    // busy.
    frame.CallAfter([&] {
        ASSERT_TRUE(m_document.IsBusy());
        Command(kCmdTrayExit);  // answered yes: the close comes while the request runs
        // Two more rounds through the event queue let the close be dealt with before its result is
        // checked. Release() comes last: until then the request cannot finish and ConnectServer
        // cannot return.
        frame.CallAfter([&] {
            frame.CallAfter([&] {
                EXPECT_TRUE(m_alive);
                EXPECT_TRUE(frame.HiddenInTray());
                m_connector.Release();
            });
        });
    });
    m_document.ConnectServer(server);
    // The end of the request does not close the frame by itself; the confirmed quit is only
    // remembered.
    EXPECT_TRUE(m_alive);
    EXPECT_TRUE(frame.QuitConfirmed());
    // The single yes in m_answers was used by the tray command. If this close asked again, the
    // answer would be no and the frame would stay.
    frame.Close();
    EXPECT_TRUE(FrameGone());
}

TEST_F(MainFrameTest, AnEndingSessionWaitsForTheRunningRequest) {
    auto* server = new app::CVServer;
    m_document.InsertServer(server, false);
    CMainFrame& frame = MakeFrame();
    // As in the test above, the callback is queued first so that the session ends while
    // ConnectServer is still waiting.
    frame.CallAfter([&] {
        frame.EndSession();
        frame.CallAfter([&] {
            EXPECT_TRUE(m_alive) << "the project stays while the request runs";
            EXPECT_EQ(m_document.ServerCount(), 1);
            m_connector.Release();
        });
    });
    m_document.ConnectServer(server);
    // No further close is sent: once the request is finished, the frame carries out the end of the
    // session by itself.
    EXPECT_TRUE(FrameGone());
    EXPECT_EQ(m_document.ServerCount(), 0);
}

TEST_F(MainFrameTest, QuittingFromTheTrayStoresTheHiddenStateAndKeepsTheRectangle) {
    ASSERT_TRUE(SavePlacement(m_profile, {.x = 60, .y = 70, .cx = 800, .cy = 500}));
    CMainFrame& frame = MakeFrame();
    // A size unlike the stored one. If quitting from the tray stored the hidden window's
    // rectangle, cx would come back as 300 instead of 800, and x as 5 instead of 60.
    frame.SetSize(5, 5, 300, 200);
    frame.HideInTray();
    Command(kCmdTrayExit);
    ASSERT_TRUE(FrameGone());
    // The state is written even though the rectangle is not, so a program that was quit while
    // hidden is stored as minimized.
    EXPECT_EQ(m_profile.GetInt(kMainWindowSection, L"State", 0), kStateMinimized);
    EXPECT_EQ(LoadPlacement(m_profile, {1280, 800}).cx, 800);
    EXPECT_EQ(m_profile.GetInt(kMainWindowSection, L"x", 0), 60);
}

TEST_F(MainFrameTest, AboutBoxLinksToTheMaker) {
    CMainFrame& frame = MakeFrame();
    bool inspected = false;
    // The About box is modal, so Command(kCmdAppAbout) returns only after it has closed. The
    // inspection is queued beforehand and runs inside the dialog's own event loop.
    frame.CallAfter([&] {
        wxDialog* about = nullptr;
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                about = dialog;
            }
        }
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->GetTitle(), "About Torvik");
        wxGenericHyperlinkCtrl* link = nullptr;
        for (wxWindow* child : about->GetChildren()) {
            // Keeps the first hyperlink found among the children.
            link = link != nullptr ? link : dynamic_cast<wxGenericHyperlinkCtrl*>(child);
        }
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->GetURL(), "https://velmora.example/torvik");
        EXPECT_EQ(link->GetNormalColour(), wxColour(0, 0, 255));
        EXPECT_EQ(link->GetVisitedColour(), wxColour(128, 0, 128));
        EXPECT_FALSE(test::SaveScreenshot(*about, "about_box").empty());
        // The link event is sent directly to the control's handlers, without a mouse. The target
        // must then arrive at the openWithDesktop callback and the link must count as visited.
        wxHyperlinkEvent click(link, link->GetId(), link->GetURL());
        link->GetEventHandler()->ProcessEvent(click);
        EXPECT_TRUE(link->GetVisited());
        inspected = true;
        // Ends the modal loop, without which the command below would not return.
        about->EndModal(wxID_OK);
    });
    Command(kCmdAppAbout);
    // A failed ASSERT inside the callback leaves only the callback; the flag shows that the
    // inspection ran through to its end.
    EXPECT_TRUE(inspected);
    EXPECT_EQ(m_steps.back(), "opened https://velmora.example/torvik");
}

TEST_F(MainFrameTest, NewWebSettingsAreKeptAndTheProgramGoesOn) {
    // Port choice 1 is stored in advance, so the value the dialog is opened with can be told from
    // the 2 it returns.
    ASSERT_TRUE(m_profile.WriteInt(L"OPC", L"WhichPort", 1));
    WebSetting shown;
    // Plays the dialog: it keeps a copy of the settings it was opened with and answers as if the
    // user had chosen new ones.
    m_webSetting = [&](wxWindow*, const WebSetting& current) {
        shown = current;
        return WebSetting{.enabled = true, .portIndex = 2};
    };
    MakeFrame();
    Command(kCmdWebServer);
    EXPECT_FALSE(shown.enabled);
    EXPECT_EQ(shown.portIndex, 1);
    // The two settings go to different places: the port choice to the profile, the enabled flag to
    // the document, which is thereby modified.
    EXPECT_EQ(m_profile.GetInt(L"OPC", L"WhichPort", 0), 2);
    EXPECT_EQ(m_document.WebEnabled(), 1);
    EXPECT_TRUE(m_document.IsModified())
        << "the enabled flag reaches the project file when it is saved";
    // The running service moves at once (with a web service seam): no restart notice, no
    // way out.
    EXPECT_TRUE(m_alive);
    EXPECT_EQ(m_steps, std::vector<std::string>{"first show"});
}

TEST_F(MainFrameTest, ANewLanguageRebuildsTheMenusAndRetitlesTheColumns) {
    // Returning true reports a changed language; the frame must rebuild its menus on that answer
    // alone.
    m_languageSetting = [](wxWindow*) { return true; };
    CMainFrame& frame = MakeFrame();
    // Kept only for comparing addresses, since the old menu bar is replaced and must not be used
    // after the command.
    const wxMenuBar* before = frame.GetMenuBar();
    // A width other than the default, so that the reset by the retitling can be seen.
    frame.EventView()->SetColumnWidth(2, 300);
    Command(kCmdLanguageSetting);
    EXPECT_NE(frame.GetMenuBar(), before);
    EXPECT_NE(frame.GetMenuBar()->FindItem(MenuItemId(kCmdConnect)), nullptr);
    EXPECT_EQ(frame.EventView()->GetColumnWidth(2), kRetitledEventColumnWidth)
        << "the width of the Event column goes back to the profile's, 80 by default";
}

TEST_F(MainFrameTest, EventLogContextMenuOffersClearOnlyWithEvents) {
    CMainFrame& frame = MakeFrame();
    std::vector<std::vector<std::string>> menus;
    frame.Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        // Skip() lets the frame's own handling of the opening menu go on; this handler only looks.
        event.Skip();
        std::vector<std::string> entries;
        for (const wxMenuItem* item : event.GetMenu()->GetMenuItems()) {
            entries.push_back(item->GetItemLabel().ToStdString());
        }
        menus.push_back(entries);
        // An open popup menu holds up the code that opened it until it is closed. The Escape is
        // queued so that it is sent once the menu is up.
        frame.CallAfter([] { wxUIActionSimulator().Char(WXK_ESCAPE); });
    });
    CVEventView& events = *frame.EventView();
    // Space opens it as the right button does.
    const auto openMenu = [&] {
        frame.ActivatePane(Pane::kEvents);
        RunEventsFor(50ms);
        wxUIActionSimulator().Char(' ');
        return RunEventsUntil([&] { return !menus.empty(); });
    };
    ASSERT_TRUE(openMenu());
    EXPECT_EQ(menus.back(), std::vector<std::string>{"Log &Errors Only"});
    // openMenu waits for a non-empty list, so without this the second call would be satisfied by
    // the first menu's entries.
    menus.clear();
    m_model.AddEvent(app::kEventError, L"an error");
    // The menu's content depends on there being events, so the logged one has to be in the list
    // before the menu is opened again.
    ASSERT_TRUE(RunEventsUntil([&] { return events.GetItemCount() == 1; }));
    ASSERT_TRUE(openMenu());
    EXPECT_EQ(menus.back(), (std::vector<std::string>{"&Clear Messages", "Log &Errors Only"}));
}

TEST_F(MainFrameTest, AutoRunHelpAndOpenUrl) {
    CMainFrame& frame = MakeFrame();
    const std::filesystem::path entry = m_folder.path() / "autostart" / "torvik.desktop";
    // No entry file exists yet, and that alone counts as autostart being off. The two checks then
    // follow the file as it is created and removed.
    EXPECT_TRUE(MenuChecked(kCmdDisableAutoRun));
    Command(kCmdEnableAutoRun);
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(MenuChecked(kCmdEnableAutoRun));
    EXPECT_FALSE(MenuChecked(kCmdDisableAutoRun));
    Command(kCmdDisableAutoRun);
    EXPECT_FALSE(std::filesystem::exists(entry));

    Command(kCmdHelpContents);
    // The help file is looked for beside the program file given in MakeFrame, in its Help folder.
    EXPECT_EQ(m_steps.back(), "opened /opt/torvik/Help/Torvik-En.html");
    EXPECT_FALSE(MenuEnabled(kCmdOpenUrl)) << "the web service is off";
    m_document.SetWebEnabled(1);
    EXPECT_TRUE(MenuEnabled(kCmdOpenUrl));
    // The stored number is a choice, not a port: choice 2 gives port 8080 and choice 4 gives 8088,
    // while choice 7 gives an address without a port.
    for (const auto& [choice, address] : {std::pair{2, "http://127.0.0.1:8080"},
                                          {7, "http://127.0.0.1"},
                                          {4, "http://127.0.0.1:8088"}}) {
        // Written while the frame is running, so the command has to read the choice afresh each
        // time.
        ASSERT_TRUE(m_profile.WriteInt(L"OPC", L"WhichPort", choice));
        Command(kCmdOpenUrl);
        EXPECT_EQ(m_steps.back(), std::string("opened ") + address) << choice;
    }
    static_cast<void>(frame);
}

}  // namespace
}  // namespace torvik::ui
