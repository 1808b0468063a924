/*
 * Shows the settings of one group in a notebook dialog and moves them between the controls and a
 * GroupSheetModel. ShowFields copies the model into the controls; ReadFields copies them back and
 * validates before OnApply or OnOk acts on the model. The same class serves a new and an existing
 * group, told apart by m_group: null means OK creates a group on m_server, otherwise OK stores
 * into the existing one. The public constructors therefore set these pointers before they call
 * CreateControls.
 */
#include "ui/dialogs/group_property_sheet.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "opcclient/dialogs/server_properties.h"
#include "opcclient/server_connection.h"
#include "ui/dialogs/server_property_sheet.h"

namespace torvik::ui {

using namespace opcclient::dialogs;

namespace {

constexpr unsigned kGeneralPage = 132;
constexpr unsigned kInterfacesPage = 152;
// Control ids of the page's fields, by GroupField, then active and update notification.
constexpr int kFieldIds[] = {1000, 1001, 1002, 1003, 1004};
constexpr int kActiveId = 1005;
constexpr int kUpdateMethodId = 1006;

// Indexed by the same number as kFieldIds, m_fields and GroupField, so the order here must follow
// that enum. Index 1, for example, pairs control 1001 with GroupFields::updateRate.
std::wstring GroupFields::*const kFieldMembers[] = {&GroupFields::name, &GroupFields::updateRate,
                                                    &GroupFields::timeBias, &GroupFields::deadband,
                                                    &GroupFields::languageId};

}  // namespace

// Leaves the window empty, because CreateControls depends on m_group, which the delegating
// constructors set afterwards. The title is read from `model` before the member initializer moves
// it away.
CVGroupPropertySheet::CVGroupPropertySheet(wxWindow* parent, GroupSheetModel model,
                                           const DialogContext& context)
    : wxDialog(parent, wxID_ANY, model.Title()),
      m_context(context),
      m_calls(WaitingCallServices(this, context)),
      m_model(std::move(model)),
      m_server(nullptr),
      m_group(nullptr) {}

// The model is made before this window exists, so its call services wait over `parent`; later
// calls use m_calls, which waits over the sheet itself. m_group stays null, which leaves out the
// Interfaces page and Apply.
CVGroupPropertySheet::CVGroupPropertySheet(wxWindow* parent, app::CVServer& server,
                                           const DialogContext& context)
    : CVGroupPropertySheet(
          parent, GroupSheetModel::ForNewGroup(server, WaitingCallServices(parent, context)),
          context) {
    m_server = &server;
    CreateControls();
}

CVGroupPropertySheet::CVGroupPropertySheet(wxWindow* parent, app::CVGroup& group,
                                           const DialogContext& context)
    : CVGroupPropertySheet(
          parent, GroupSheetModel::ForGroup(group, WaitingCallServices(parent, context)), context) {
    m_server = group.Server();
    // Must precede CreateControls, which adds the Interfaces page and the Apply button only when a
    // group is set.
    m_group = &group;
    CreateControls();
}

void CVGroupPropertySheet::CreateControls() {
    auto* pages = new wxNotebook(this, wxID_ANY);
    auto* page = new wxPanel(pages);
    auto* grid = new wxFlexGridSizer(2, wxSize(12, 8));
    grid->AddGrowableCol(1);
    for (int i = 0; i < 5; ++i) {
        grid->Add(new wxStaticText(page, wxID_ANY, ControlText(kGeneralPage, kFieldIds[i])), 0,
                  wxALIGN_CENTER_VERTICAL);
        m_fields[i] = new wxTextCtrl(page, kFieldIds[i], wxEmptyString, wxDefaultPosition,
                                     wxSize(i == 0 ? 220 : 120, -1));
        // The loop index doubles as the GroupField value, so the enum must number these five
        // fields from 0.
        const auto field = static_cast<GroupField>(i);
        // A name may hold any character and is limited by length; the other fields filter what is
        // typed or pasted.
        if (field == GroupField::kName)
            m_fields[i]->SetMaxLength(kMaxGroupNameLength);
        else
            FilterCharacters(*m_fields[i],
                             [field](wchar_t c) { return AcceptsCharacter(field, c); });
        grid->Add(m_fields[i], 0, i == 0 ? wxEXPAND : 0);
        m_fields[i]->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnEdited(); });
    }
    grid->Add(new wxStaticText(page, wxID_ANY, ControlText(kGeneralPage, kUpdateMethodId)), 0,
              wxALIGN_CENTER_VERTICAL);
    m_updateMethod = new wxChoice(page, kUpdateMethodId);
    // The choices' texts are numbered from the control id: 1006 * 10 + 1 to 3 gives 10061 to
    // 10063. They are appended in that order, so the selection index 0 to 2 is the model's
    // updateMethod.
    for (unsigned text = 1; text <= 3; ++text)
        m_updateMethod->Append(ControlText(kGeneralPage, kUpdateMethodId * 10 + text));
    grid->Add(m_updateMethod);
    grid->AddSpacer(0);
    m_active = new wxCheckBox(page, kActiveId, ControlText(kGeneralPage, kActiveId));
    grid->Add(m_active);
    auto* border = new wxBoxSizer(wxVERTICAL);
    border->Add(grid, 1, wxEXPAND | wxALL, 12);
    page->SetSizer(border);
    pages->AddPage(page, ControlText(kGeneralPage, 0));
    if (m_group != nullptr)
        pages->AddPage(CreateInterfacesPage(pages, GroupInterfaceRows(*m_group)),
                       ControlText(kInterfacesPage, 0));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(pages, 1, wxEXPAND | wxALL, 8);
    auto* buttons = new wxStdDialogButtonSizer;
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();  // Enter in a field means OK
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL));
    if (m_group != nullptr) {
        m_apply = new wxButton(this, wxID_APPLY);
        buttons->AddButton(m_apply);
        m_apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnApply(); });
    }
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);
    m_active->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnEdited(); });
    m_updateMethod->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnEdited(); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
    // Comes after the buttons are made, since it also sets the state of Apply.
    ShowFields();
    m_fields[0]->SetFocus();
}

wxTextCtrl* CVGroupPropertySheet::Field(GroupField field) const {
    return m_fields[static_cast<int>(field)];
}

// Fills the controls without counting as an edit: ChangeValue sends no text event, and m_showing
// makes OnEdited return should another control report a change.
void CVGroupPropertySheet::ShowFields() {
    m_showing = true;
    const GroupFields& fields = m_model.Fields();
    for (int i = 0; i < 5; ++i)
        m_fields[i]->ChangeValue(fields.*kFieldMembers[i]);
    m_active->SetValue(fields.active);
    m_updateMethod->SetSelection(fields.updateMethod);
    if (m_apply != nullptr)
        m_apply->Enable(m_model.CanApply());
    m_showing = false;
}

// Copies before it validates, so after a refusal the model already holds the refused values. The
// controls keep what was typed, and the next OK or Apply reads them again.
bool CVGroupPropertySheet::ReadFields() {
    GroupFields& fields = m_model.Fields();
    for (int i = 0; i < 5; ++i)
        fields.*kFieldMembers[i] = m_fields[i]->GetValue().ToStdWstring();
    fields.active = m_active->GetValue();
    // GetSelection gives -1 when nothing is chosen; that becomes 0, the first method.
    fields.updateMethod = std::max(m_updateMethod->GetSelection(), 0);
    std::wstring error;
    if (m_model.Validate(&error))
        return true;
    wxMessageBox(error, GetTitle(), wxOK | wxICON_EXCLAMATION, this);
    return false;
}

// Marks the model as modified and makes Apply available, without checking the values; that waits
// for ReadFields.
void CVGroupPropertySheet::OnEdited() {
    if (m_showing)
        return;
    m_model.MarkModified();
    if (m_apply != nullptr)
        m_apply->Enable(true);
}

void CVGroupPropertySheet::OnApply() {
    if (!ReadFields())
        return;
    (void)m_model.Apply();  // a failing server leaves the page as typed
    // Shows what the model holds after the call and lets CanApply decide whether the button stays
    // enabled.
    ShowFields();
}

// A refused field keeps the sheet open. An existing group is stored into and the sheet ends; the
// rest of the method runs for a new group only.
void CVGroupPropertySheet::OnOk() {
    if (!ReadFields())
        return;
    if (m_group != nullptr) {
        (void)m_model.StoreIntoGroup();
        FinishDialog(*this, wxID_OK);
        return;
    }
    // Found out first, through the waiting call services, because CreateGroup takes the server's
    // state as an argument.
    const bool alive = IsServerAlive(*m_server, m_calls);
    m_newGroup = m_model.CreateGroup(*m_context.client, alive);
    // Without a group the sheet ends as cancelled, so RunNewGroup gives null for a failed creation
    // just as for Cancel.
    FinishDialog(*this, m_newGroup != nullptr ? wxID_OK : wxID_CANCEL);
}

app::CVGroup* RunNewGroup(wxWindow* parent, app::CVServer& server, const DialogContext& context) {
    CVGroupPropertySheet sheet(parent, server, context);
    return sheet.ShowModal() == wxID_OK ? sheet.NewGroup() : nullptr;
}

bool RunGroupProperties(wxWindow* parent, app::CVGroup& group, const DialogContext& context) {
    CVGroupPropertySheet sheet(parent, group, context);
    return sheet.ShowModal() == wxID_OK;
}

}  // namespace torvik::ui
