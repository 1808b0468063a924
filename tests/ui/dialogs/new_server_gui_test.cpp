// File: tests/ui/dialogs/new_server_gui_test.cpp
//
// The New Server Connection sheet on the virtual display against the simulation server.
#include "dialog_gui_fixture.h"
#include "ui/dialogs/server_property_sheet.h"

namespace torvik::ui::testing {
namespace {

TEST_F(DialogsGuiTest, NewServerConnectionListsTheSimulationAndOkAddsAConnectedServer) {
    CVServerPropertySheet sheet(m_frame, m_context);
    ShowAndWait(sheet);
    wxListBox& list = *sheet.ServerListBox();
    // The row is looked up by its text, so the test does not depend on where the simulation stands
    // in the list.
    const int entry = list.FindString(sim::kSimulationProgId);
    ASSERT_NE(entry, wxNOT_FOUND);
    wxUIActionSimulator simulator;
    const wxRect row = list.GetScreenRect();
    // Rows are about 25 pixels high: click the simulation's row.
    list.SetFirstItem(entry);
    RunEventsFor(100ms);
    // The point is 20 right of and 10 below the list's corner, which falls in the first visible
    // row. That is why the entry is scrolled there beforehand.
    simulator.MouseMove(row.GetPosition() + wxPoint(20, 10));
    simulator.MouseClick();
    ASSERT_TRUE(RunEventsUntil([&] { return list.GetSelection() == entry; }));
    // OK must not be pressed before the sheet has taken the selected row over into its name field.
    ASSERT_TRUE(RunEventsUntil(
        [&] { return sheet.ServerNameField()->GetValue() == sim::kSimulationProgId; }));
    SaveScreenshot(sheet, "new_server_connection");
    Press(sheet, wxID_OK);
    EXPECT_EQ(sheet.GetReturnCode(), wxID_OK);
    auto server = sheet.TakeNewServer();
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(opcclient::IsServerConnected(*server));
    // The document takes the server by move, so the connection is checked on the pointer before
    // this call and the project afterwards.
    m_document.NewServer(std::move(server));
    EXPECT_EQ(m_document.ServerCount(), 1);
    EXPECT_EQ(m_document.FirstServer()->ProgID(), sim::kSimulationProgId);
}

}  // namespace
}  // namespace torvik::ui::testing
