/*
 * Offers a sheet with two uses, chosen by the constructor: picking a server and connecting to it,
 * or showing the status and interfaces of a connected one. For a new server, RefreshList fills the
 * list box from m_list, a selection there is copied into the name field, and OnOk connects with
 * whatever the fields then hold. The result waits in m_newServer until RunNewServerConnection
 * takes it. The sheet of an existing server is filled once while it is constructed and changes
 * nothing. The interfaces page is a free function that the group sheet uses as well.
 */
#include "ui/dialogs/server_property_sheet.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "opcclient/dialogs/server_properties.h"

namespace torvik::ui {

using namespace opcclient::dialogs;

namespace {

constexpr unsigned kGeneralPage = 130;
constexpr unsigned kStatusPage = 131;
constexpr unsigned kInterfacesPage = 152;
constexpr int kServerNameId = 1033;
constexpr int kServerNodeId = 1029;
constexpr int kRefreshListId = 1035;
constexpr int kServerListId = 1074;
constexpr int kDa10Id = 1036;
constexpr int kDa20Id = 1037;

}  // namespace

// Builds a report list with one line for each row: name, required, supported. The two flags share
// a pair of texts, 10030 for true and 10031 for false. `parent` has to be the notebook that gets
// the page, since a notebook's pages are its children.
wxWindow* CreateInterfacesPage(wxWindow* parent, const std::vector<InterfaceRow>& rows) {
    auto* list = new wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxLC_REPORT | wxLC_SINGLE_SEL);
    list->AppendColumn(Text(10027), wxLIST_FORMAT_LEFT, 200);
    list->AppendColumn(Text(10028), wxLIST_FORMAT_LEFT, 75);
    list->AppendColumn(Text(10029), wxLIST_FORMAT_LEFT, 75);
    for (const InterfaceRow& row : rows) {
        const long index = list->InsertItem(list->GetItemCount(), row.name);
        list->SetItem(index, 1, Text(row.required ? 10030 : 10031));
        list->SetItem(index, 2, Text(row.supported ? 10030 : 10031));
    }
    return list;
}

// The sheet for connecting to a new server. The notebook comes first because CreateGeneralPage
// uses it as the parent of its page.
CVServerPropertySheet::CVServerPropertySheet(wxWindow* parent, const DialogContext& context)
    : wxDialog(parent, wxID_ANY, Text(10032)),
      m_context(context),
      m_calls(WaitingCallServices(this, context)),
      m_list(m_calls) {
    m_pages = new wxNotebook(this, wxID_ANY);
    CreateGeneralPage();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pages, 1, wxEXPAND | wxALL, 8);
    sizer->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
    // Reads the type, node and name controls, so it must follow CreateGeneralPage. The list is
    // thus requested before the sheet is shown, for DA 2.0 and with both text fields still empty.
    RefreshList();
    m_serverName->SetFocus();
}

// The sheet of an existing server. The General page is not created here, so OK must not lead to
// OnOk or RefreshList, which read its controls.
CVServerPropertySheet::CVServerPropertySheet(wxWindow* parent, app::CVServer& server,
                                             const DialogContext& context)
    : wxDialog(parent, wxID_ANY, Text(10032)),
      m_context(context),
      m_calls(WaitingCallServices(this, context)),
      m_list(m_calls) {
    m_pages = new wxNotebook(this, wxID_ANY);
    CreateStatusPages(server);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pages, 1, wxEXPAND | wxALL, 8);
    sizer->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
    // Nothing on these pages can change: the sheet always ends as cancelled.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { FinishDialog(*this, wxID_CANCEL); }, wxID_OK);
}

// Builds the page for choosing a server and binds its handlers last, when the controls RefreshList
// and OnServerSelected use all exist.
void CVServerPropertySheet::CreateGeneralPage() {
    auto* page = new wxPanel(m_pages);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(page, wxID_ANY, ControlText(kGeneralPage, kServerNameId)), 0,
               wxLEFT | wxRIGHT | wxTOP, 8);
    m_serverName = new wxTextCtrl(page, kServerNameId);
    m_serverName->SetMaxLength(kMaxServerNameLength);
    sizer->Add(m_serverName, 0, wxEXPAND | wxALL, 8);
    sizer->Add(new wxStaticText(page, wxID_ANY, ControlText(kGeneralPage, kServerNodeId)), 0,
               wxLEFT | wxRIGHT, 8);
    m_serverNode = new wxComboBox(page, kServerNodeId);
    m_serverNode->SetMaxLength(kMaxServerNodeLength);
    sizer->Add(m_serverNode, 0, wxEXPAND | wxALL, 8);

    auto* type = new wxBoxSizer(wxHORIZONTAL);
    // wxRB_GROUP starts a new group that the next radio button joins, so choosing one clears the
    // other.
    m_da10 = new wxRadioButton(page, kDa10Id, ControlText(kGeneralPage, kDa10Id), wxDefaultPosition,
                               wxDefaultSize, wxRB_GROUP);
    m_da20 = new wxRadioButton(page, kDa20Id, ControlText(kGeneralPage, kDa20Id));
    // Setting the value from code sends no event, so this does not start a refresh.
    m_da20->SetValue(true);
    type->Add(m_da10, 0, wxRIGHT, 16);
    type->Add(m_da20, 0, wxRIGHT, 16);
    type->AddStretchSpacer();
    auto* refresh = new wxButton(page, kRefreshListId, ControlText(kGeneralPage, kRefreshListId));
    type->Add(refresh);
    sizer->Add(type, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    sizer->Add(new wxStaticText(page, wxID_ANY, ControlText(kGeneralPage, kServerListId)), 0,
               wxLEFT | wxRIGHT | wxTOP, 8);
    m_servers = new wxListBox(page, kServerListId, wxDefaultPosition, wxSize(360, 180));
    sizer->Add(m_servers, 1, wxEXPAND | wxALL, 8);
    page->SetSizer(sizer);
    m_pages->AddPage(page, ControlText(kGeneralPage, 0));

    // Changing the type asks for the list again at once. A node name typed into the combo box has
    // no handler of its own and takes effect with the next refresh.
    m_da10->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { RefreshList(); });
    m_da20->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { RefreshList(); });
    refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RefreshList(); });
    m_servers->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnServerSelected(); });
}

// Asks for the status text through the waiting call services while the sheet is being constructed;
// the text is not updated afterwards.
void CVServerPropertySheet::CreateStatusPages(app::CVServer& server) {
    auto* status = new wxPanel(m_pages);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxString text(ServerStatusText(server, m_calls));
    // The label breaks lines at a plain newline, so "a\r\nb" is turned into "a\nb" and no carriage
    // return is left in the text.
    text.Replace("\r\n", "\n");
    auto* label = new wxStaticText(status, 1051, text);
    label->SetMinSize(wxSize(360, 200));
    sizer->Add(label, 1, wxEXPAND | wxALL, 8);
    status->SetSizer(sizer);
    m_pages->AddPage(status, ControlText(kStatusPage, 0));
    m_pages->AddPage(CreateInterfacesPage(m_pages, ServerInterfaceRows(server)),
                     ControlText(kInterfacesPage, 0));
}

// Fetches the servers of the chosen type and node into m_list, then makes the list box and the
// name field follow it. The typed name is passed along as well.
void CVServerPropertySheet::RefreshList() {
    wxBusyCursor wait;
    const ServerType type = m_da10->GetValue() ? ServerType::kDa10 : ServerType::kDa20;
    m_list.Refresh(type, m_serverNode->GetValue().ToStdWstring(),
                   m_serverName->GetValue().ToStdWstring());
    m_servers->Clear();
    // Appended in the order of Entries(), so an index in the list box is also the index m_list
    // uses in Selected and Select.
    for (const ServerListEntry& entry : m_list.Entries())
        m_servers->Append(entry.progId);
    if (const auto selected = m_list.Selected())
        m_servers->SetSelection(static_cast<int>(*selected));
    // Without a selected entry the name stays as typed. ChangeValue replaces the text without
    // sending a text event.
    if (const auto progId = m_list.SelectedProgId())
        m_serverName->ChangeValue(*progId);
}

void CVServerPropertySheet::OnServerSelected() {
    const int selection = m_servers->GetSelection();
    // wxNOT_FOUND is -1 and would become a huge index in the cast to size_t below.
    if (selection == wxNOT_FOUND)
        return;
    m_list.Select(static_cast<std::size_t>(selection));
    if (const auto progId = m_list.SelectedProgId())
        m_serverName->ChangeValue(*progId);
}

// Works from the text fields and not from the list, so a server that is not listed can be entered
// by hand.
void CVServerPropertySheet::OnOk() {
    const NewServerFields fields{m_serverName->GetValue().ToStdWstring(),
                                 m_serverNode->GetValue().ToStdWstring()};
    // An empty text means the fields are acceptable. Otherwise the message is shown and the sheet
    // stays open with its contents for correction.
    if (const std::wstring error = NewServerFieldsError(fields); !error.empty()) {
        wxMessageBox(error, Text(10032), wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    {
        // The inner block ends the busy cursor before the sheet is closed.
        wxBusyCursor wait;
        m_newServer = ConnectNewServer(fields, *m_context.client, m_calls);
    }
    // A connection that fails leaves m_newServer empty and ends the sheet as cancelled.
    FinishDialog(*this, m_newServer ? wxID_OK : wxID_CANCEL);
}

// Gives null after Cancel and after a failed connection alike. On success the server is taken out
// of the sheet before the sheet is destroyed, and the caller owns it.
std::unique_ptr<app::CVServer> RunNewServerConnection(wxWindow* parent,
                                                      const DialogContext& context) {
    CVServerPropertySheet sheet(parent, context);
    if (sheet.ShowModal() != wxID_OK)
        return nullptr;
    return sheet.TakeNewServer();
}

// Returns nothing to the caller, as both buttons end this sheet as cancelled.
void RunServerProperties(wxWindow* parent, app::CVServer& server, const DialogContext& context) {
    CVServerPropertySheet sheet(parent, server, context);
    (void)sheet.ShowModal();
}

}  // namespace torvik::ui
