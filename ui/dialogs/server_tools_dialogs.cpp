/*
 * Three modal tools put questions to one server and show the answers. Each dialog makes its own
 * ServerTools through ToolsOf before it has controls, and its Apply button sends the request,
 * while OK has no handler here and gets the standard closing from wxDialog. Whether Apply is
 * enabled follows the input, partly by events and partly by direct calls, because ChangeValue and
 * SetSelection send no events. The two group tools share one panel that takes an optional state
 * and blanks itself when there is none.
 */
#include "ui/dialogs/server_tools_dialogs.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "opcclient/runtime.h"

namespace torvik::ui {

using namespace opcclient::dialogs;

namespace {

constexpr unsigned kEnumerateDialog = 135;
constexpr unsigned kByNameDialog = 137;
constexpr unsigned kErrorDialog = 142;
// Labels of the group properties, shared by dialogs 135 and 137.
constexpr int kStateLabels[] = {1010, 1011, 1012, 1013, 1014, 1015};

// Runs in the dialogs' member initializer lists; the waiting call services get the window that the
// dialog was opened from, not the dialog itself.
ServerTools ToolsOf(wxWindow* parent, app::CVServer& server, const DialogContext& context) {
    return ServerTools(opcclient::ServerRuntimeOf(server).server,
                       WaitingCallServices(parent, context));
}

// The sizer sorts its buttons by their standard ids, so `apply` has to carry wxID_APPLY, and
// Realize must come after both AddButton calls because it lays them out. The caller creates
// `apply` since the dialog keeps the pointer to enable and disable it.
wxSizer* Buttons(wxDialog& dialog, wxButton* apply) {
    auto* buttons = new wxStdDialogButtonSizer;
    auto* ok = new wxButton(&dialog, wxID_OK);
    ok->SetDefault();  // Enter in a field means OK
    buttons->AddButton(ok);
    buttons->AddButton(apply);
    buttons->Realize();
    return buttons;
}

}  // namespace

// Six label and value rows. Row i takes its label from kStateLabels[i] and its value from
// m_values[i], so the label array and the assignments in Show must change together. The class sits
// outside the unnamed namespace because the header declares it for the dialogs' members.
class GroupStateFields final : public wxPanel {
public:
    // `dialog` selects whose texts label the rows; both dialogs use the same six control numbers.
    GroupStateFields(wxWindow* parent, unsigned dialog) : wxPanel(parent) {
        auto* grid = new wxFlexGridSizer(2, wxSize(10, 4));
        for (int i = 0; i < 6; ++i) {
            grid->Add(new wxStaticText(this, wxID_ANY, ControlText(dialog, kStateLabels[i])), 0,
                      wxALIGN_CENTER_VERTICAL);
            m_values[i] = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                         wxSize(200, -1), wxTE_READONLY);
            grid->Add(m_values[i]);
        }
        SetSizer(grid);
    }
    // Hides wxWindow::Show(bool) for callers with a GroupStateFields pointer; visibility has to be
    // changed through the base class.
    void Show(const std::optional<GroupStateView>& state) {
        if (!state) {
            for (wxTextCtrl* value : m_values)
                value->Clear();
            return;
        }
        m_values[0]->ChangeValue(state->name);
        m_values[1]->ChangeValue(std::to_wstring(state->updateRate));
        m_values[2]->ChangeValue(std::to_wstring(state->timeBias));
        // %g drops trailing zeros: 0.5 reads "0.5" and 10.0 reads "10".
        m_values[3]->ChangeValue(wxString::Format("%g", state->deadband));
        m_values[4]->ChangeValue(std::to_wstring(state->languageId));
        m_values[5]->ChangeValue(Text(state->active ? 10030 : 10031));
    }

private:
    wxTextCtrl* m_values[6] = {};
};

// Ends with a first Enumerate, so the dialog opens with its list already filled. That call uses
// the choices, the list, the state panel and Apply, so it must stay after all of them are created.
CVEnumerateGroupsDialog::CVEnumerateGroupsDialog(wxWindow* parent, app::CVServer& server,
                                                 const DialogContext& context)
    : wxDialog(parent, wxID_ANY, ControlText(kEnumerateDialog, 0)),
      m_tools(ToolsOf(parent, server, context)) {
    auto* choices = new wxFlexGridSizer(2, wxSize(10, 4));
    choices->Add(new wxStaticText(this, wxID_ANY, ControlText(kEnumerateDialog, 1001)), 0,
                 wxALIGN_CENTER_VERTICAL);
    m_scope = new wxChoice(this, 1001);
    for (const int text : {1021, 1022, 1023})
        m_scope->Append(ControlText(kEnumerateDialog, text));
    // Index 2 is the third text, 1023, and selects OPC_ENUM_ALL in Enumerate's kScopes.
    m_scope->SetSelection(2);
    choices->Add(m_scope);
    choices->Add(new wxStaticText(this, wxID_ANY, ControlText(kEnumerateDialog, 1002)), 0,
                 wxALIGN_CENTER_VERTICAL);
    m_by = new wxChoice(this, 1002);
    for (const int text : {1024, 1025})
        m_by->Append(ControlText(kEnumerateDialog, text));
    // Index 1 is the value that Enumerate compares with, so the first run passes true as the
    // second argument.
    m_by->SetSelection(1);
    choices->Add(m_by);
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(choices);
    left->Add(new wxStaticText(this, wxID_ANY, ControlText(kEnumerateDialog, 1003)), 0, wxTOP, 8);
    m_list = new wxListBox(this, 1003, wxDefaultPosition, wxSize(200, 160));
    left->Add(m_list, 1, wxEXPAND);
    body->Add(left, 1, wxEXPAND | wxALL, 8);
    m_state = new GroupStateFields(this, kEnumerateDialog);
    body->Add(m_state, 0, wxALL, 8);
    m_apply = new wxButton(this, wxID_APPLY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(body, 1, wxEXPAND);
    sizer->Add(Buttons(*this, m_apply), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
    // A new choice only enables Apply; the list keeps the previous answer until Enumerate runs.
    const auto changed = [this](wxCommandEvent&) { m_apply->Enable(); };
    m_scope->Bind(wxEVT_CHOICE, changed);
    m_by->Bind(wxEVT_CHOICE, changed);
    m_apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Enumerate(); });
    m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { ShowSelected(); });
    Enumerate();
}

// The old names and properties go before the request, so an empty answer leaves both the list and
// the panel blank.
void CVEnumerateGroupsDialog::Enumerate() {
    wxBusyCursor wait;
    // Indexed by the scope choice: the order must match the texts 1021, 1022 and 1023 appended in
    // the constructor.
    constexpr opc::OPCENUMSCOPE kScopes[] = {opc::OPC_ENUM_PRIVATE, opc::OPC_ENUM_PUBLIC,
                                             opc::OPC_ENUM_ALL};
    m_list->Clear();
    m_state->Show(std::nullopt);
    // With no selection GetSelection gives -1, which max turns into index 0, keeping the array
    // access in range.
    for (const std::wstring& name : m_tools.EnumerateGroups(
             kScopes[std::max(m_scope->GetSelection(), 0)], m_by->GetSelection() == 1))
        m_list->Append(name);
    if (m_list->GetCount() > 0) {
        // Selecting from code sends no wxEVT_LISTBOX, hence the direct call that fills the panel
        // for the first name.
        m_list->SetSelection(0);
        ShowSelected();
    }
    // The list now matches the choices, so Apply stays off until one of them changes.
    m_apply->Disable();
}

// Asks the server again by name for each selected row; nothing is kept from the enumeration but
// the names.
void CVEnumerateGroupsDialog::ShowSelected() {
    const int selection = m_list->GetSelection();
    if (selection != wxNOT_FOUND)
        m_state->Show(m_tools.GroupByName(m_list->GetString(selection).ToStdWstring()));
}

CVGroupByNameDialog::CVGroupByNameDialog(wxWindow* parent, app::CVServer& server,
                                         const DialogContext& context)
    : wxDialog(parent, wxID_ANY, ControlText(kByNameDialog, 0)),
      m_tools(ToolsOf(parent, server, context)) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* name = new wxBoxSizer(wxHORIZONTAL);
    name->Add(new wxStaticText(this, wxID_ANY, ControlText(kByNameDialog, 1001)), 0,
              wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    m_name = new wxTextCtrl(this, 1001, wxEmptyString, wxDefaultPosition, wxSize(220, -1));
    m_name->SetMaxLength(kMaxToolNameLength);
    name->Add(m_name, 1);
    sizer->Add(name, 0, wxEXPAND | wxALL, 8);
    m_state = new GroupStateFields(this, kByNameDialog);
    sizer->Add(m_state, 0, wxALL, 8);
    m_apply = new wxButton(this, wxID_APPLY);
    // The name starts empty, and no text event comes to say so.
    m_apply->Disable();
    sizer->Add(Buttons(*this, m_apply), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
    m_name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { m_apply->Enable(!m_name->IsEmpty()); });
    m_apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { LookUp(); });
}

// A group that is found leaves the name in place and Apply enabled, so the same name can be asked
// again. One that is not found blanks the name and the panel.
void CVGroupByNameDialog::LookUp() {
    wxBusyCursor wait;
    const auto state = m_tools.GroupByName(m_name->GetValue().ToStdWstring());
    if (!state)
        m_name->ChangeValue(wxEmptyString);  // every field is cleared, the name included
    m_state->Show(state);
    // ChangeValue above sent no text event, so the handler bound in the constructor did not run
    // and the button is set here.
    m_apply->Enable(!m_name->IsEmpty());
}

CVErrorStringDialog::CVErrorStringDialog(wxWindow* parent, app::CVServer& server,
                                         const DialogContext& context)
    : wxDialog(parent, wxID_ANY, ControlText(kErrorDialog, 0)),
      m_tools(ToolsOf(parent, server, context)) {
    auto* grid = new wxFlexGridSizer(2, wxSize(10, 6));
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, ControlText(kErrorDialog, 1001)), 0,
              wxALIGN_CENTER_VERTICAL);
    m_code = new wxTextCtrl(this, 1001);
    m_code->SetMaxLength(kMaxErrorCodeLength);
    grid->Add(m_code, 0, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, ControlText(kErrorDialog, 1002)));
    m_description = new wxTextCtrl(this, 1002, wxEmptyString, wxDefaultPosition, wxSize(300, 80),
                                   wxTE_MULTILINE | wxTE_READONLY);
    grid->Add(m_description, 1, wxEXPAND);
    m_apply = new wxButton(this, wxID_APPLY);
    m_apply->Disable();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND | wxALL, 8);
    sizer->Add(Buttons(*this, m_apply), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
    m_code->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { m_apply->Enable(!m_code->IsEmpty()); });
    m_apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Resolve(); });
}

// A code that does not parse leaves both fields as they were. Otherwise the description is
// replaced, by nothing if there is no text for the code, and the code field is rewritten in the
// form ErrorCodeFieldText gives.
void CVErrorStringDialog::Resolve() {
    const auto code = ParseErrorCode(m_code->GetValue().ToStdWstring());
    if (!code) {
        wxMessageBox(Text(16030), GetTitle(), wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    std::optional<std::wstring> text;
    {
        // The inner block ends the busy cursor before a message box can open.
        wxBusyCursor wait;
        text = m_tools.ErrorString(*code);
    }
    // Set before the message box, so no description of an earlier code stands behind it.
    m_description->ChangeValue(text.value_or(L""));
    if (!text)
        wxMessageBox(Text(16029), GetTitle(), wxOK | wxICON_INFORMATION, this);
    m_code->ChangeValue(ErrorCodeFieldText(*code));
}

// Like the two functions below, returns only when the dialog is closed. The result is dropped, as
// OK and Cancel leave nothing to carry out.
void RunEnumerateGroups(wxWindow* parent, app::CVServer& server, const DialogContext& context) {
    CVEnumerateGroupsDialog dialog(parent, server, context);
    (void)dialog.ShowModal();
}

void RunGroupByName(wxWindow* parent, app::CVServer& server, const DialogContext& context) {
    CVGroupByNameDialog dialog(parent, server, context);
    (void)dialog.ShowModal();
}

void RunGetErrorString(wxWindow* parent, app::CVServer& server, const DialogContext& context) {
    CVErrorStringDialog dialog(parent, server, context);
    (void)dialog.ShowModal();
}

}  // namespace torvik::ui
