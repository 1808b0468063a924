/*
 * Asks for one number in a modal dialog and returns it, or nothing when cancelled. The model
 * supplies the starting text and checks the entry on OK; a rejected entry shows the model's prompt
 * and keeps the dialog open, while an accepted one is stored before the dialog closes.
 */
#include "ui/settings/interval_dialog.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/settings/dialog_layout.h"
#include "ui/settings/dialog_texts.h"

namespace torvik::ui {

IntervalDialog::IntervalDialog(wxWindow* parent, int current)
    : wxDialog(parent, wxID_ANY, DialogText(kIntervalDialogId, 0)),
      m_model(current),
      m_value(m_model.Value()) {
    m_field = new wxTextCtrl(this, kIntervalFieldId, wxString(m_model.InitialText()));
    m_field->SetMaxLength(kIntervalFieldMaxChars);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, DialogText(kIntervalDialogId, kIntervalLabelId)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, kDialogGap);
    row->Add(m_field, 1, wxEXPAND);
    LayOutDialog(this, row, MakeDialogButtons(this, kIntervalDialogId));
    m_showPrompt = [this](const wxString& prompt) {
        wxMessageBox(prompt, GetTitle(), wxOK | wxICON_EXCLAMATION, this);
    };
    // OnOk does not skip the event, so wxDialog's own OK handling cannot close the dialog on a
    // rejected entry.
    Bind(wxEVT_BUTTON, &IntervalDialog::OnOk, this, wxID_OK);
}

void IntervalDialog::OnOk(wxCommandEvent&) {
    const IntervalCheck check = m_model.Check(m_field->GetValue().ToStdWstring());
    if (!check.value) {
        m_showPrompt(wxString(check.prompt));
        m_field->SetFocus();
        // Selecting the whole text lets the next keystroke replace the rejected entry.
        m_field->SelectAll();
        return;
    }
    m_value = *check.value;
    CloseDialog(this, wxID_OK);
}

std::optional<int> ShowIntervalDialog(wxWindow* parent, int current) {
    IntervalDialog dialog(parent, current);
    if (dialog.ShowModal() != wxID_OK) {
        return std::nullopt;
    }
    return dialog.Value();
}

}  // namespace torvik::ui
