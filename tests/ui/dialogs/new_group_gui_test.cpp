// File: tests/ui/dialogs/new_group_gui_test.cpp
//
// The New Group sheet on the virtual display against the simulation server.
#include "dialog_gui_fixture.h"
#include "ui/dialogs/group_property_sheet.h"

namespace torvik::ui::testing {
namespace {

TEST_F(DialogsGuiTest, NewGroupTakesARateAndADeadBandAndRefusesOtherCharacters) {
    app::CVServer& server = *LiveGroup({}).Server();
    CVGroupPropertySheet sheet(m_frame, server, m_context);
    ShowAndWait(sheet);
    using opcclient::dialogs::GroupField;
    sheet.Field(GroupField::kName)->ChangeValue("Boilers");
    sheet.Field(GroupField::kUpdateRate)->Clear();
    TypeInto(*sheet.Field(GroupField::kUpdateRate), "2x50");  // the x is refused
    EXPECT_EQ(sheet.Field(GroupField::kUpdateRate)->GetValue(), "250");
    sheet.Field(GroupField::kDeadband)->Clear();
    TypeInto(*sheet.Field(GroupField::kDeadband), "2.5");
    EXPECT_EQ(sheet.ApplyButton(), nullptr);  // no Apply for a new group
    SaveScreenshot(sheet, "new_group");
    Press(sheet, wxID_OK);
    app::CVGroup* group = sheet.NewGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Name(), L"Boilers");
    EXPECT_EQ(group->UpdateRate(), 250u);
    EXPECT_FLOAT_EQ(group->Deadband(), 2.5f);
    EXPECT_TRUE(opcclient::GroupRuntimeOf(*group).connected);
    EXPECT_EQ(server.FirstGroup(), group);
    m_document.NewGroup(group);
    EXPECT_TRUE(m_document.IsModified());
}

}  // namespace
}  // namespace torvik::ui::testing
