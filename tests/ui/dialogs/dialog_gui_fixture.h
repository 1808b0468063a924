// File: tests/ui/dialogs/dialog_gui_fixture.h
//
// The fixture of the dialogs' GUI tests: the simulation server registered, a project with a
// connector, call and client services, and a shown frame to parent the dialog, with helpers
// that show a dialog, press its buttons and type into its fields. Each dialog has a test
// program of its own: the screen grab of the harness shows the first picture a process took
// for every later one.
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include "app/document.h"
#include "gui_support/gui_test_support.h"
#include "opcclient/group_connection.h"
#include "opcclient/opc_server_connector.h"
#include "opcclient/server_connection.h"
#include "servers/sim/simulation_servers.h"
#include "ui/dialogs/dialog_support.h"

namespace torvik::ui::testing {

using namespace std::chrono_literals;
using test::RunEventsFor;
using test::RunEventsUntil;
using test::SaveScreenshot;

class DialogsGuiTest : public ::testing::Test {
protected:
    DialogsGuiTest() {
        EXPECT_EQ(sim::SimulationServers::Register(std::make_shared<system::SystemClock>(),
                                                   &m_simulation),
                  com::S_OK);
        m_frame = new wxFrame(nullptr, wxID_ANY, "Torvik", wxPoint(0, 0), wxSize(400, 300));
        m_frame->Show();
        EXPECT_TRUE(RunEventsUntil([&] { return m_frame->IsShownOnScreen(); }));
    }
    ~DialogsGuiTest() override {
        EXPECT_TRUE(m_pending->WaitUntilNone(5s));
        m_document.DeleteContents();
        m_frame->Destroy();
        RunEventsFor(50ms);
    }

    // Shows `dialog` modelessly, as an operator would see it, and waits until it is drawn.
    static void ShowAndWait(wxDialog& dialog) {
        dialog.Show();
        ASSERT_TRUE(RunEventsUntil([&] { return dialog.IsShownOnScreen(); }));
        RunEventsFor(200ms);
    }
    static void Press(wxWindow& dialog, int id) {
        wxWindow* button = dialog.FindWindow(id);
        ASSERT_NE(button, nullptr);
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }
    static void Click(wxWindow& window) {
        wxUIActionSimulator simulator;
        simulator.MouseMove(window.GetScreenRect().GetPosition() + wxPoint(8, 8));
        simulator.MouseClick();
    }
    static void TypeInto(wxWindow& field, const char* text) {
        field.SetFocus();
        RunEventsFor(50ms);
        wxUIActionSimulator simulator;
        simulator.Text(text);
        RunEventsFor(100ms);
    }

    // A connected simulation server in the project with one group holding `ids`.
    app::CVGroup& LiveGroup(const std::vector<std::wstring>& ids) {
        auto* server = new app::CVServer;
        server->SetProgID(sim::kSimulationProgId);
        m_document.InsertServer(server, false);
        EXPECT_TRUE(opcclient::ServerConnection(*server, m_services).Connect());
        auto* group = new app::CVGroup(server);
        group->SetName(L"Plant");
        group->SetUpdateRate(50);
        for (const std::wstring& id : ids) {
            auto* item = new app::CVItem(group);
            item->SetItemID(id);
            item->SetActive(1);
            group->LinkItem(item);
        }
        opcclient::ServerConnection(*server, m_services).AddGroup(*group, false);
        std::vector<app::CVItem*> items;
        for (app::CVItem* item = group->FirstItem(); item != nullptr; item = item->Next())
            items.push_back(item);
        opcclient::GroupConnection(*group, m_services).AddItems(items);
        return *group;
    }

    std::unique_ptr<sim::SimulationServers> m_simulation;
    opcclient::ClientServices m_services = opcclient::WithDefaults({});
    opcclient::OpcServerConnector m_connector{m_services};
    app::CVDocument m_document{{.connector = &m_connector}};
    system::MemoryProfile m_profile;
    std::shared_ptr<opcclient::dialogs::PendingCalls> m_pending =
        std::make_shared<opcclient::dialogs::PendingCalls>();
    DialogContext m_context{.client = &m_services,
                            .loop = nullptr,
                            .profile = &m_profile,
                            .callTimeout = opcclient::dialogs::kDefaultDialogCallTimeout,
                            .pendingCalls = m_pending};
    wxFrame* m_frame = nullptr;
};

}  // namespace torvik::ui::testing
