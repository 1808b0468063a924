/*
 * Runs two dialogs over the selected items of a group: one shows and changes their settings one
 * item at a time, the other takes values to write in a grid. Both keep their data in a model and
 * use the controls as a view of it. In the properties dialog, ShowItem fills the controls and
 * ReadFields takes the typed texts back before a step or OK. In the write dialog, a timer
 * refreshes the current values while edited cells pass through SetWriteText into the model, and
 * OnApply writes them.
 */
#include "ui/dialogs/item_dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/data_types.h"

namespace torvik::ui {

using namespace opcclient::dialogs;

namespace {

constexpr unsigned kPropertiesDialog = 164;
constexpr unsigned kWriteDialog = 153;
// How often "Current Value" follows the live value.
constexpr int kRefreshMs = 100;
constexpr int kColumnWidth = 150;
// The grid's columns are 0 for the item id, 1 for the current value and 2 for the value to write;
// only the last can be edited.
constexpr int kWriteColumn = 2;

}  // namespace

// Needs a non-null context.client, which is dereferenced for the model. m_calls is declared before
// m_model in the class and so is ready when the model's constructor receives it.
CVItemPropertiesDialog::CVItemPropertiesDialog(wxWindow* parent, app::CVGroup& group,
                                               std::vector<app::CVItem*> items,
                                               const DialogContext& context)
    : wxDialog(parent, wxID_ANY, ControlText(kPropertiesDialog, 0), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_calls(WaitingCallServices(parent, context)),
      m_model(group, std::move(items), *context.client, m_calls, context.loop) {
    auto* grid = new wxFlexGridSizer(2, wxSize(10, 6));
    grid->AddGrowableCol(1);
    // Adds one row of label and text field; `id` is both the control's id and the number of its
    // label text.
    const auto field = [&](int id) {
        grid->Add(new wxStaticText(this, wxID_ANY, ControlText(kPropertiesDialog, id)), 0,
                  wxALIGN_CENTER_VERTICAL);
        auto* text = new wxTextCtrl(this, id, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
        grid->Add(text, 0, wxEXPAND);
        return text;
    };
    m_accessPath = field(1040);
    m_itemId = field(1041);
    m_description = field(1039);
    grid->Add(new wxStaticText(this, wxID_ANY, ControlText(kPropertiesDialog, 1048)), 0,
              wxALIGN_CENTER_VERTICAL);
    m_dataType = new wxChoice(this, 1048);
    grid->Add(m_dataType, 0, wxEXPAND);
    grid->AddSpacer(0);
    m_active = new wxCheckBox(this, 1049, ControlText(kPropertiesDialog, 1049));
    grid->Add(m_active);

    m_properties = new wxListCtrl(this, 1052, wxDefaultPosition, wxSize(560, 200),
                                  wxLC_REPORT | wxLC_SINGLE_SEL);
    // The columns are fractions of the list's width less a margin. At 560 that leaves 552, giving
    // 69, 184, 92 and 184, together 529, so they fit without horizontal scrolling.
    const int width = m_properties->GetSize().GetWidth() - 8;
    m_properties->AppendColumn(ControlText(kPropertiesDialog, 1053), wxLIST_FORMAT_LEFT, width / 8);
    m_properties->AppendColumn(Text(10039), wxLIST_FORMAT_LEFT, width / 3);
    m_properties->AppendColumn(ControlText(kPropertiesDialog, 1054), wxLIST_FORMAT_LEFT, width / 6);
    m_properties->AppendColumn(Text(10000), wxLIST_FORMAT_LEFT, width / 3);

    auto* steps = new wxBoxSizer(wxHORIZONTAL);
    m_previous = new wxButton(this, 1042, ControlText(kPropertiesDialog, 1042));
    m_next = new wxButton(this, 1043, ControlText(kPropertiesDialog, 1043));
    steps->Add(m_previous, 0, wxRIGHT, 6);
    steps->Add(m_next);
    steps->AddStretchSpacer();
    steps->Add(CreateButtonSizer(wxOK | wxCANCEL));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxEXPAND | wxALL, 10);
    sizer->Add(new wxStaticText(this, wxID_ANY, ControlText(kPropertiesDialog, 1055)), 0,
               wxLEFT | wxRIGHT, 10);
    sizer->Add(m_properties, 1, wxEXPAND | wxALL, 10);
    sizer->Add(steps, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(sizer);

    m_active->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnActiveClicked(); });
    m_dataType->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnDataTypeChosen(); });
    m_previous->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStep(false); });
    m_next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStep(true); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
    // Last, because it fills the controls made above and sets the state of both step buttons.
    ShowItem();
}

// Redraws the whole dialog from the model's current item. It runs on opening, after a step, and
// after a refused data type to put the old one back.
void CVItemPropertiesDialog::ShowItem() {
    const ItemPropertyFields& fields = m_model.Fields();
    m_accessPath->ChangeValue(fields.accessPath);
    m_itemId->ChangeValue(fields.itemId);
    m_description->ChangeValue(fields.description);
    m_active->SetValue(fields.active);
    m_accessPath->SetEditable(m_model.CanEditItemId());
    m_itemId->SetEditable(m_model.CanEditItemId());
    m_dataType->Clear();
    // Kept beside the choice control in the same order, so that OnDataTypeChosen can turn a
    // selection index into a type. Both are rebuilt together for the item shown.
    m_typeChoices = m_model.DataTypeChoices();
    for (const com::VARTYPE type : m_typeChoices) {
        m_dataType->Append(app::DataTypeName(type));
        // The entry just appended is the last one, hence count - 1. If no offered type matches the
        // item's, nothing is selected.
        if (type == fields.dataType)
            m_dataType->SetSelection(m_dataType->GetCount() - 1);
    }
    m_properties->DeleteAllItems();
    m_properties->Enable(m_model.HasProperties());
    {
        wxBusyCursor wait;
        for (const ItemPropertyRow& row : m_model.Properties()) {
            const long index = m_properties->InsertItem(m_properties->GetItemCount(), row.id);
            m_properties->SetItem(index, 1, row.description);
            m_properties->SetItem(index, 2, row.value);
            m_properties->SetItem(index, 3, row.itemId);
        }
    }
    // With three items, index 0 allows only Next (0 + 1 < 3) and index 2 only Previous (2 + 1 is
    // not below 3). A single item disables both.
    m_previous->Enable(m_model.Index() > 0);
    m_next->Enable(m_model.Index() + 1 < m_model.Count());
}

// Takes over the text fields only. The active state and the data type reach the model as soon as
// they are clicked or chosen.
void CVItemPropertiesDialog::ReadFields() {
    ItemPropertyFields& fields = m_model.Fields();
    fields.accessPath = m_accessPath->GetValue().ToStdWstring();
    fields.itemId = m_itemId->GetValue().ToStdWstring();
    fields.description = m_description->GetValue().ToStdWstring();
}

void CVItemPropertiesDialog::OnActiveClicked() {
    wxBusyCursor wait;
    (void)m_model.ToggleActive();
    // The click has already flipped the box; this sets it to the state the model holds after the
    // attempt, so a toggle that did not take effect is undone on screen.
    m_active->SetValue(m_model.Fields().active);
}

void CVItemPropertiesDialog::OnDataTypeChosen() {
    const int selection = m_dataType->GetSelection();
    if (selection == wxNOT_FOUND)
        return;
    // A returned text means the change was refused: it is shown, and ShowItem selects the type the
    // model still holds.
    if (const auto error = m_model.ChangeDataType(m_typeChoices[selection])) {
        wxMessageBox(*error, GetTitle(), wxOK | wxICON_EXCLAMATION, this);
        ShowItem();
    }
}

void CVItemPropertiesDialog::OnStep(bool next) {
    // Must come before the model moves, as Fields() is the current item's and the typed texts
    // would otherwise be lost when ShowItem refills the controls.
    ReadFields();
    if (next ? m_model.Next() : m_model.Previous())
        ShowItem();
}

void CVItemPropertiesDialog::OnOk() {
    ReadFields();
    m_model.Store();
    FinishDialog(*this, wxID_OK);
}

CVWriteValuesDialog::CVWriteValuesDialog(wxWindow* parent, app::CVGroup& group,
                                         std::vector<app::CVItem*> items, WriteMode mode,
                                         const DialogContext& context)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_model(group, std::move(items), mode, *context.client) {
    // The base class is constructed before m_model, so the window starts without a title and gets
    // it here.
    SetTitle(m_model.Title());
    m_grid = new wxGrid(this, 1015);
    m_grid->CreateGrid(static_cast<int>(m_model.RowCount()), 3);
    m_grid->HideRowLabels();
    const unsigned headers[] = {10000, 10033, 10034};
    for (int column = 0; column < 3; ++column) {
        m_grid->SetColLabelValue(column, Text(headers[column]));
        m_grid->SetColSize(column, kColumnWidth);
    }
    for (int row = 0; row < static_cast<int>(m_model.RowCount()); ++row) {
        m_grid->SetCellValue(row, 0, m_model.ItemOf(row).ItemID());
        m_grid->SetReadOnly(row, 0);
        m_grid->SetReadOnly(row, 1);
    }
    m_grid->SetMinSize(wxSize(3 * kColumnWidth + 20, 220));
    // Fills the column at once instead of leaving it blank until the first timer tick.
    RefreshCurrentValues();

    auto* buttons = new wxStdDialogButtonSizer;
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();  // Enter in a field means OK
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL));
    m_apply = new wxButton(this, wxID_APPLY, ControlText(kWriteDialog, 1045));
    // Nothing is typed yet; SetWriteText enables the button once the model has something to apply.
    m_apply->Disable();
    buttons->AddButton(m_apply);
    buttons->Realize();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_grid, 1, wxEXPAND | wxALL, 8);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(sizer);

    m_grid->Bind(wxEVT_GRID_CELL_CHANGED, &CVWriteValuesDialog::OnCellChanged, this);
    // A dialog sees this event before the focused child does, so the arrow keys can be caught even
    // while a cell editor is open.
    Bind(wxEVT_CHAR_HOOK, &CVWriteValuesDialog::OnCharHook, this);
    m_apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnApply(); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
    m_refresh.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RefreshCurrentValues(); });
    m_refresh.Start(kRefreshMs);
    // Without rows there is no cell to put the cursor on. The editor is opened through CallAfter,
    // so only once the constructor has returned and events are dispatched.
    if (m_model.RowCount() > 0) {
        m_grid->SetGridCursor(0, kWriteColumn);
        CallAfter([this] {
            if (m_grid->CanEnableCellControl())
                m_grid->EnableCellEditControl();
        });
    }
}

void CVWriteValuesDialog::RefreshCurrentValues() {
    for (int row = 0; row < static_cast<int>(m_model.RowCount()); ++row) {
        const wxString text = m_model.CurrentValueText(row);
        // Runs ten times a second, so a cell is set, and redrawn, only when its text differs.
        if (m_grid->GetCellValue(row, 1) != text)
            m_grid->SetCellValue(row, 1, text);
    }
}

// With four rows, Up on row 0 goes to row 3 and Down on row 3 to row 0. Other keys, and an empty
// grid, are skipped on to the normal handling.
void CVWriteValuesDialog::OnCharHook(wxKeyEvent& event) {
    const int rows = m_grid->GetNumberRows();
    const int row = m_grid->GetGridCursorRow();
    const bool up = event.GetKeyCode() == WXK_UP;
    const bool down = event.GetKeyCode() == WXK_DOWN;
    // Up on the first row and Down on the last wrap around; the grid moves within.
    if (rows == 0 || !((up && row == 0) || (down && row == rows - 1))) {
        event.Skip();
        return;
    }
    // Closes the edit first, so that the typed text reaches the model through OnCellChanged before
    // the cursor leaves the cell.
    if (m_grid->IsCellEditControlEnabled())
        m_grid->SaveEditControlValue();
    m_grid->SetGridCursor(up ? rows - 1 : 0, kWriteColumn);
    m_grid->EnableCellEditControl();
}

// Keeps grid and model equal; a grid row is the model's row of the same number. SetCellValue sends
// no cell-changed event, so the call from OnCellChanged does not come back here.
void CVWriteValuesDialog::SetWriteText(int row, const wxString& text) {
    m_grid->SetCellValue(row, kWriteColumn, text);
    m_model.SetWriteText(row, text.ToStdWstring());
    m_apply->Enable(m_model.CanApply());
}

void CVWriteValuesDialog::OnCellChanged(wxGridEvent& event) {
    if (event.GetCol() == kWriteColumn)
        SetWriteText(event.GetRow(), m_grid->GetCellValue(event.GetRow(), kWriteColumn));
}

void CVWriteValuesDialog::OnApply() {
    // Text in an open editor is not in the model yet; without this the value being typed would be
    // missing from the write.
    if (m_grid->IsCellEditControlEnabled())
        m_grid->SaveEditControlValue();
    wxBusyCursor wait;
    (void)m_model.Apply();
    // Stays disabled until another cell edit goes through SetWriteText.
    m_apply->Disable();
}

void CVWriteValuesDialog::OnOk() {
    OnApply();
    // A dialog shown modelessly is only hidden by FinishDialog, so its timer would go on
    // refreshing the grid.
    m_refresh.Stop();
    FinishDialog(*this, wxID_OK);
}

bool RunItemProperties(wxWindow* parent, app::CVGroup& group, std::vector<app::CVItem*> items,
                       const DialogContext& context) {
    if (items.empty())
        return false;
    CVItemPropertiesDialog dialog(parent, group, std::move(items), context);
    (void)dialog.ShowModal();
    // Asks the model rather than the closing button, so a change it recorded before Cancel is
    // reported too.
    return dialog.Changed();
}

void RunWriteValues(wxWindow* parent, app::CVGroup& group, std::vector<app::CVItem*> items,
                    WriteMode mode, const DialogContext& context) {
    // No selection means no dialog. Otherwise context.client must be set, because the dialog
    // dereferences it.
    if (items.empty())
        return;
    CVWriteValuesDialog dialog(parent, group, std::move(items), mode, context);
    (void)dialog.ShowModal();
}

}  // namespace torvik::ui
