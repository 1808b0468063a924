// File: tests/ui/dialogs/server_properties_gui_test.cpp
//
// The property sheet of a connected server on the virtual display: its Status page and its
// Interfaces page.
#include <wx/notebook.h>

#include "dialog_gui_fixture.h"
#include "ui/dialogs/server_property_sheet.h"

namespace torvik::ui::testing {
namespace {

TEST_F(DialogsGuiTest, ServerPropertiesShowStatusAndInterfacesAndChangeNothing) {
    app::CVServer& server = *LiveGroup({}).Server();
    CVServerPropertySheet sheet(m_frame, server, m_context);
    ShowAndWait(sheet);
    ASSERT_EQ(sheet.Pages()->GetPageCount(), 2u);
    auto* status = dynamic_cast<wxStaticText*>(sheet.FindWindow(1051));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->GetLabel().Contains("Server State:\t\tRunning"));
    SaveScreenshot(sheet, "server_properties");
    Press(sheet, wxID_OK);
    EXPECT_EQ(sheet.GetReturnCode(), wxID_CANCEL);  // the sheet always ends as cancelled
}

}  // namespace
}  // namespace torvik::ui::testing
