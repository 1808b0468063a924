// File: ui/dialogs/server_property_sheet.h
//
// CVServerPropertySheet: the server property sheet. For a new connection its General page
// takes the server name and node and lists the available servers of the chosen DA version
// (opcclient/dialogs/server_list.h); OK connects the new server. For an existing server it
// shows the Status and Interfaces pages and always ends as cancelled.
//
// Entry points for the commands "New Server Connection..." (32771) and "Properties..."
// (32774) on a server:
//
//   if (auto server = RunNewServerConnection(frame, context))
//   document.NewServer(std::move(server)); RunServerProperties(frame, *document.CurrentServer(),
//   context);  // document.EditServer(false)
//
// User-interface thread only.
#pragma once

#include <wx/dialog.h>

#include <memory>

#include "app/server.h"
#include "opcclient/dialogs/server_list.h"
#include "opcclient/dialogs/server_properties.h"
#include "ui/dialogs/dialog_support.h"

class wxComboBox;
class wxListBox;
class wxNotebook;
class wxRadioButton;
class wxTextCtrl;

namespace torvik::ui {

class CVServerPropertySheet final : public wxDialog {
public:
    // The sheet of a new connection.
    CVServerPropertySheet(wxWindow* parent, const DialogContext& context);
    // The sheet of an existing server.
    CVServerPropertySheet(wxWindow* parent, app::CVServer& server, const DialogContext& context);

    // After OK on a new connection: the new server (connected or not); else null.
    std::unique_ptr<app::CVServer> TakeNewServer() { return std::move(m_newServer); }

    // The General page's controls (new connections only), for the GUI tests.
    wxTextCtrl* ServerNameField() const { return m_serverName; }
    wxComboBox* ServerNodeField() const { return m_serverNode; }
    wxRadioButton* Da10Choice() const { return m_da10; }
    wxListBox* ServerListBox() const { return m_servers; }
    wxNotebook* Pages() const { return m_pages; }

    // "1.0"/"2.0" clicked or "Refresh List": the list again for the page's fields.
    void RefreshList();

private:
    void CreateGeneralPage();
    void CreateStatusPages(app::CVServer& server);
    void OnServerSelected();
    void OnOk();

    DialogContext m_context;
    opcclient::dialogs::DialogCallServices m_calls;
    opcclient::dialogs::ServerList m_list;
    wxNotebook* m_pages = nullptr;
    wxTextCtrl* m_serverName = nullptr;
    wxComboBox* m_serverNode = nullptr;
    wxRadioButton* m_da10 = nullptr;
    wxRadioButton* m_da20 = nullptr;
    wxListBox* m_servers = nullptr;
    std::unique_ptr<app::CVServer> m_newServer;
};

std::unique_ptr<app::CVServer> RunNewServerConnection(wxWindow* parent,
                                                      const DialogContext& context);
void RunServerProperties(wxWindow* parent, app::CVServer& server, const DialogContext& context);

// The Interfaces page of the server and group sheets.
wxWindow* CreateInterfacesPage(wxWindow* parent,
                               const std::vector<opcclient::dialogs::InterfaceRow>& rows);

}  // namespace torvik::ui
