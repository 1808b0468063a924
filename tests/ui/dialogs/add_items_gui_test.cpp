// File: tests/ui/dialogs/add_items_gui_test.cpp
//
// The Add Items dialog on the virtual display against the simulation server.
#include <wx/timer.h>

#include "dialog_gui_fixture.h"
#include "ui/dialogs/add_items_dialog.h"

namespace torvik::ui::testing {
namespace {

TEST_F(DialogsGuiTest, AddItemsThroughTheBrowserWithANameFilterAddsTheChosenLeaves) {
    app::CVGroup& group = LiveGroup({});
    CVAddItemsDialog dialog(m_frame, group, m_context);
    ShowAndWait(dialog);
    ASSERT_TRUE(dialog.BrowserAvailable());
    ASSERT_TRUE(dialog.SelectBranch("Static"));
    dialog.LeafFilterField()->SetValue("*Long*");  // sends its text event
    // The list is filled again in response to the text event, so the test waits until the two
    // matching names are all that is left.
    ASSERT_TRUE(RunEventsUntil([&] { return dialog.Leaves()->GetItemCount() == 2; }));
    EXPECT_EQ(dialog.Leaves()->GetItemText(0), "Long");
    EXPECT_EQ(dialog.Leaves()->GetItemText(1), "LongArray");
    // This adds row 1 to what the list already has selected; the two items counted below include
    // row 0 as well.
    dialog.Leaves()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Press(dialog, 1068);  // "&Add Leaves"
    EXPECT_EQ(dialog.ItemCountLabel()->GetLabel(), " [Item Count: 2]");
    RunEventsFor(100ms);
    SaveScreenshot(dialog, "add_items");
    Press(dialog, wxID_OK);
    auto items = dialog.TakeItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->ItemID(), L"Static.Long");
    EXPECT_EQ(items[1]->ItemID(), L"Static.LongArray");
    // New items go to the document's current group, so it has to be set before they are handed
    // over.
    m_document.SetCurrentGroup(&group);
    m_document.NewItems(std::move(items));
    EXPECT_EQ(group.ItemCount(), 2);
    // The server's answer arrives through the event loop, so the item is not expected to be marked
    // as added right after the call.
    EXPECT_TRUE(RunEventsUntil([&] { return group.FirstItem()->Added(); }));
}

TEST_F(DialogsGuiTest, AFailingBrowseDisablesTheBrowserWhileItemsCanStillBeTyped) {
    app::CVGroup& group = LiveGroup({});
    CVAddItemsDialog dialog(m_frame, group, m_context);
    ShowAndWait(dialog);
    ASSERT_TRUE(dialog.BranchTree()->IsEnabled());
    dynamic_cast<wxTextCtrl&>(*dialog.FindWindow(1060)).SetValue("S*");  // rebuilds the tree
    wxTreeCtrl& tree = *dialog.BranchTree();
    tree.Expand(tree.GetRootItem());
    // The false argument counts direct children only, not the nodes below them.
    EXPECT_EQ(tree.GetChildrenCount(tree.GetRootItem(), false), 3u);  // Sine, Square, Static
    // Set after the tree has been built, so that the browser is seen to work first and the next
    // browse, started by the leaf filter, is the one that fails.
    m_simulation->Control().FailCall(L"IOPCBrowseServerAddressSpace::BrowseOPCItemIDs",
                                     com::E_FAIL);
    dialog.LeafFilterField()->SetValue("R*");
    EXPECT_FALSE(dialog.BrowserAvailable());
    EXPECT_FALSE(dialog.BranchTree()->IsEnabled());
    EXPECT_FALSE(dialog.Leaves()->IsEnabled());
    EXPECT_FALSE(dialog.FindWindow(1068)->IsEnabled());  // "&Add Leaves"
    TypeInto(*dialog.ItemIdField(), "Static.Word");
    Press(dialog, wxID_OK);
    auto items = dialog.TakeItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->ItemID(), L"Static.Word");
}

TEST_F(DialogsGuiTest, ASilentServerCostsTheTimeOutWhileTheWindowsKeepRunning) {
    app::CVGroup& group = LiveGroup({});
    // The silence is far longer than the time-out below, so the wait can only end by the time-out.
    m_simulation->Control().StopAnswering(std::chrono::seconds(30));
    // The dialog contacts the server in its constructor, so the time-out must be in the context
    // before that.
    m_context.callTimeout = 400ms;
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    timer.Start(20);
    const auto started = std::chrono::steady_clock::now();
    CVAddItemsDialog dialog(m_frame, group, m_context);  // asks whether the server is alive
    const auto waited = std::chrono::steady_clock::now() - started;
    timer.Stop();
    EXPECT_GE(waited, 400ms);
    EXPECT_LT(waited, 2s);
    // A tick every 20 ms would give about 20 in 400 ms; asking for 5 leaves room for a slow
    // machine.
    EXPECT_GE(ticks, 5);  // the user-interface thread kept dispatching meanwhile
    EXPECT_FALSE(dialog.BrowserAvailable());
    // Ends the silence early, so that the rest of the 30 seconds does not reach into the fixture's
    // clean-up.
    m_simulation->Control().ResumeAnswering();
}

}  // namespace
}  // namespace torvik::ui::testing
