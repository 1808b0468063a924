// File: tests/ui/dialogs/item_properties_gui_test.cpp
//
// The Item Properties dialog on the virtual display against the simulation server.
#include "dialog_gui_fixture.h"
#include "ui/dialogs/item_dialogs.h"

namespace torvik::ui::testing {
namespace {

// LiveGroup adds its items as active, so the box starts checked and a single click has to switch
// the item off.
TEST_F(DialogsGuiTest, ItemPropertiesSwitchesAnItemInactive) {
    app::CVGroup& group = LiveGroup({L"Ramp.Long"});
    app::CVItem& item = *group.FirstItem();
    CVItemPropertiesDialog dialog(m_frame, group, {&item}, m_context);
    ShowAndWait(dialog);
    EXPECT_GT(dialog.PropertyList()->GetItemCount(), 3);
    EXPECT_FALSE(dialog.ItemIdField()->IsEditable());
    ASSERT_TRUE(dialog.ActiveField()->GetValue());
    Click(*dialog.ActiveField());
    // The click is simulated input and takes effect only while events run. Waiting on the item,
    // not the box, proves the change reached the project's data.
    ASSERT_TRUE(RunEventsUntil([&] { return item.Active() == 0; }));
    EXPECT_FALSE(dialog.ActiveField()->GetValue());
    EXPECT_TRUE(dialog.Changed());
    SaveScreenshot(dialog, "item_properties");
    Press(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
}

}  // namespace
}  // namespace torvik::ui::testing
