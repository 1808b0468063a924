// File: tests/ui/main_frame_gui_test.cpp
//
// The main frame on the virtual display: its panes in their splitters, command routing to a
// pane that does not have the focus, and Tab moving through the panes.
#include <gtest/gtest.h>
#include <wx/splitter.h>
#include <wx/uiaction.h>

#include "app/document.h"
#include "event_log_fakes.h"
#include "gui_support/gui_test_support.h"
#include "platform/system/profile.h"
#include "ui/core/command_ids.h"
#include "ui/core/date_time_formatter.h"
#include "ui/core/event_log_model.h"
#include "ui/eventview/event_view.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/wx_message_loop.h"

namespace torvik::ui {
namespace {

using namespace std::chrono_literals;
using test::RunEventsFor;
using test::RunEventsUntil;

class MainFrameTest : public ::testing::Test {
protected:
    CMainFrame& MakeFrame(FramePanes panes = {}) {
        m_frame = new CMainFrame({.document = &m_document,
                                  .profile = &m_profile,
                                  .loop = &m_loop,
                                  .eventLog = &m_model,
                                  .hub = nullptr,
                                  .panes = std::move(panes),
                                  .runLogFolder = std::nullopt});
        m_frame->SetSize(50, 50, 900, 600);
        m_frame->Show();
        EXPECT_TRUE(RunEventsUntil([&] { return m_frame->IsShownOnScreen(); }));
        RunEventsFor(200ms);
        return *m_frame;
    }
    void TearDown() override {
        if (m_frame != nullptr) {
            m_frame->Destroy();
            RunEventsFor(50ms);
        }
    }

    app::CVDocument m_document;
    system::MemoryProfile m_profile;
    WxMessageLoop m_loop;
    testing::FakeLocalClock m_clock{testing::MakeTime(2024, 3, 5, 14, 7, 9, 42)};
    EventLogModel m_model{DateTimeFormatter::Process(), m_clock};
    CMainFrame* m_frame = nullptr;
};

TEST_F(MainFrameTest, HoldsTreeAndItemsAboveTheEventLog) {
    CMainFrame& frame = MakeFrame();
    wxSplitterWindow* outer = frame.OuterSplitter();
    wxSplitterWindow* inner = frame.InnerSplitter();
    EXPECT_EQ(outer->GetSplitMode(), wxSPLIT_HORIZONTAL);
    EXPECT_EQ(outer->GetWindow1(), inner);
    EXPECT_EQ(outer->GetWindow2(), frame.EventView());
    EXPECT_EQ(inner->GetSplitMode(), wxSPLIT_VERTICAL);
    EXPECT_EQ(inner->GetWindow1(), frame.PaneWindow(Pane::kTree));
    EXPECT_EQ(inner->GetWindow2(), frame.PaneWindow(Pane::kItems));
    // The tree sits left of the item list, both above the event log.
    const wxRect tree = frame.PaneWindow(Pane::kTree)->GetScreenRect();
    const wxRect items = frame.PaneWindow(Pane::kItems)->GetScreenRect();
    const wxRect events = frame.EventView()->GetScreenRect();
    EXPECT_LT(tree.GetRight(), items.GetLeft());
    EXPECT_LT(items.GetBottom(), events.GetTop());
    EXPECT_FALSE(test::SaveScreenshot(frame, "main_frame_panes").empty());
}

TEST_F(MainFrameTest, RoutesAPanesCommandWhileAnotherPaneHasTheFocus) {
    int itemCommands = 0;
    int treeCommands = 0;
    FramePanes panes;
    panes.makeItems = [&](wxWindow* parent, const PaneContext& context) {
        wxWindow* pane = MakePlaceholderPane(parent, context, L"Items");
        pane->Bind(
            wxEVT_MENU, [&](wxCommandEvent&) { ++itemCommands; }, kCmdSyncCacheRead);
        pane->Bind(
            wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Check(true); }, kCmdSyncCacheRead);
        return pane;
    };
    panes.makeTree = [&](wxWindow* parent, const PaneContext& context) {
        wxWindow* pane = MakePlaceholderPane(parent, context, L"Tree");
        // Both panes take Copy: the active one gets it.
        pane->Bind(
            wxEVT_MENU, [&](wxCommandEvent&) { ++treeCommands; }, kCmdEditCopy);
        return pane;
    };
    panes.makeItems = [&, makeItems = panes.makeItems](wxWindow* parent,
                                                       const PaneContext& context) {
        wxWindow* pane = makeItems(parent, context);
        pane->Bind(
            wxEVT_MENU, [&](wxCommandEvent&) { itemCommands += 100; }, kCmdEditCopy);
        return pane;
    };
    CMainFrame& frame = MakeFrame(std::move(panes));
    frame.ActivatePane(Pane::kTree);
    RunEventsUntil([&] { return frame.ActivePane() == Pane::kTree; });

    wxCommandEvent read(wxEVT_MENU, kCmdSyncCacheRead);
    frame.ProcessWindowEvent(read);
    EXPECT_EQ(itemCommands, 1);
    wxUpdateUIEvent update(kCmdSyncCacheRead);
    frame.ProcessWindowEvent(update);
    EXPECT_TRUE(update.GetChecked());

    wxCommandEvent copy(wxEVT_MENU, kCmdEditCopy);
    frame.ProcessWindowEvent(copy);
    EXPECT_EQ(treeCommands, 1);
    frame.ActivatePane(Pane::kItems);
    frame.ProcessWindowEvent(copy);
    EXPECT_EQ(treeCommands, 1);
    EXPECT_EQ(itemCommands, 101);
}

TEST_F(MainFrameTest, TabMovesTheFocusThroughThePanes) {
    CMainFrame& frame = MakeFrame();
    frame.ActivatePane(Pane::kTree);
    ASSERT_TRUE(
        RunEventsUntil([&] { return wxWindow::FindFocus() == frame.PaneWindow(Pane::kTree); }));
    wxUIActionSimulator keys;
    for (const Pane expected : {Pane::kItems, Pane::kEvents, Pane::kTree}) {
        keys.Char(WXK_TAB);
        EXPECT_TRUE(RunEventsUntil([&] { return frame.ActivePane() == expected; }))
            << "expected pane " << static_cast<int>(expected);
    }
}

}  // namespace
}  // namespace torvik::ui
