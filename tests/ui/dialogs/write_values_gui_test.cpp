// File: tests/ui/dialogs/write_values_gui_test.cpp
//
// The Write Values dialog on the virtual display against the simulation server.
#include "dialog_gui_fixture.h"
#include "ui/dialogs/item_dialogs.h"

namespace torvik::ui::testing {
namespace {

TEST_F(DialogsGuiTest, WriteValuesWritesARegister) {
    app::CVGroup& group = LiveGroup({L"Static.Long", L"Static.Short"});
    std::vector<app::CVItem*> items{group.FirstItem(), group.FirstItem()->Next()};
    CVWriteValuesDialog dialog(m_frame, group, items, opcclient::dialogs::WriteMode::kSync,
                               m_context);
    ShowAndWait(dialog);
    EXPECT_EQ(dialog.GetTitle(), "Synchronous Write");
    EXPECT_FALSE(dialog.ApplyButton()->IsEnabled());
    // Simulated keys go to whatever has the focus, so typing must wait until the grid has opened
    // its cell editor.
    ASSERT_TRUE(RunEventsUntil([&] { return dialog.Rows()->IsCellEditControlEnabled(); }));
    wxUIActionSimulator simulator;
    simulator.Text("42");
    // Return ends the edit in row 0, which enables Apply, and moves the cursor to row 1. Both are
    // awaited before the next key is sent.
    simulator.Char(WXK_RETURN);
    ASSERT_TRUE(RunEventsUntil([&] { return dialog.ApplyButton()->IsEnabled(); }));
    ASSERT_TRUE(RunEventsUntil([&] { return dialog.Rows()->GetGridCursorRow() == 1; }));
    simulator.Char(WXK_DOWN);  // from the last row round to the first
    EXPECT_TRUE(RunEventsUntil([&] { return dialog.Rows()->GetGridCursorRow() == 0; }));
    SaveScreenshot(dialog, "write_values");
    Press(dialog, wxID_APPLY);
    // The written value has to come back to the item and then to column 1 of its row, so both are
    // polled for.
    EXPECT_TRUE(RunEventsUntil([&] { return items[0]->GetValueText() == L"42"; }));
    EXPECT_TRUE(RunEventsUntil([&] { return dialog.Rows()->GetCellValue(0, 1) == "42"; }));
    // Nothing was typed in row 1, so Apply must leave the second item at its 0.
    EXPECT_EQ(items[1]->GetValueText(), L"0");
}

}  // namespace
}  // namespace torvik::ui::testing
