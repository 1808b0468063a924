// File: tests/ui/dialogs/group_properties_gui_test.cpp
//
// The property sheet of an existing group on the virtual display: Apply sends the typed rate
// and shows the one the server granted.
#include "dialog_gui_fixture.h"
#include "ui/dialogs/group_property_sheet.h"

namespace torvik::ui::testing {
namespace {

TEST_F(DialogsGuiTest, ApplyOnAGroupShowsTheRateTheServerGranted) {
    m_simulation->Control().SetFastestUpdateRate(500);
    app::CVGroup& group = LiveGroup({L"Static.Long"});
    CVGroupPropertySheet sheet(m_frame, group, m_context);
    ShowAndWait(sheet);
    EXPECT_EQ(sheet.GetTitle(), "Group Properties [Item Count: 1]");
    ASSERT_NE(sheet.ApplyButton(), nullptr);
    EXPECT_FALSE(sheet.ApplyButton()->IsEnabled());
    using opcclient::dialogs::GroupField;
    wxTextCtrl& rate = *sheet.Field(GroupField::kUpdateRate);
    rate.SelectAll();
    TypeInto(rate, "250");
    ASSERT_TRUE(sheet.ApplyButton()->IsEnabled());
    Press(sheet, wxID_APPLY);
    EXPECT_EQ(rate.GetValue(), "500");  // revised by the server
    EXPECT_FALSE(sheet.ApplyButton()->IsEnabled());
    SaveScreenshot(sheet, "group_properties");
    Press(sheet, wxID_OK);
    EXPECT_EQ(group.UpdateRate(), 500u);
}

}  // namespace
}  // namespace torvik::ui::testing
