/*
 * Lets the user pick a language from a drop-down list that mirrors the model's choices, and closes
 * with the model's verdict. OK hands the selected row to the model and the default button asks it
 * for the default; both end in Close, which logs the model's problems and turns the "changed" flag
 * into the modal result.
 */
#include "ui/settings/language_setting_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "ui/core/language_startup.h"
#include "ui/settings/dialog_layout.h"
#include "ui/settings/dialog_texts.h"

namespace torvik::ui {

LanguageSettingDialog::LanguageSettingDialog(wxWindow* parent, system::LanguageModules& languages,
                                             system::IProfile& profile)
    : wxDialog(parent, wxID_ANY, DialogText(kLanguageDialogId, 0)),
      m_model([&]() -> LanguageSettingModel {
          // The cursor object lives only inside the lambda, so the busy pointer ends once the
          // model is built.
          wxBusyCursor wait;  // scanning the language folders may take a moment
          return LanguageSettingModel(languages, profile);
      }()) {
    m_list = new wxChoice(this, kLanguageListId);
    for (const LanguageChoice& choice : m_model.Choices()) {
        m_list->Append(wxString(choice.name));
    }
    // Rows were appended in the order of Choices(), so a row number and the model's index mean the
    // same entry.
    m_list->SetSelection(m_model.SelectedIndex());

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, DialogText(kLanguageDialogId, kLanguageLabelId)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, kDialogGap);
    row->Add(m_list, 1, wxEXPAND);
    auto* buttons = MakeDialogButtons(this, kLanguageDialogId);
    buttons->Insert(
        0,
        new wxButton(this, kLanguageDefaultId, DialogText(kLanguageDialogId, kLanguageDefaultId)),
        0, wxRIGHT, kDialogGap);
    LayOutDialog(this, row, buttons);

    Bind(wxEVT_BUTTON, &LanguageSettingDialog::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, &LanguageSettingDialog::OnDefault, this, kLanguageDefaultId);
}

void LanguageSettingDialog::OnOk(wxCommandEvent&) {
    Close(m_model.Accept(m_list->GetSelection()));
}

void LanguageSettingDialog::OnDefault(wxCommandEvent&) {
    Close(m_model.UseDefault());
}

void LanguageSettingDialog::Close(bool changed) {
    LogLanguageProblems(m_model.Problems());
    // OK without an actual change also ends as wxID_CANCEL, so ShowLanguageSettingDialog returns
    // false for it.
    CloseDialog(this, changed ? wxID_OK : wxID_CANCEL);
}

bool ShowLanguageSettingDialog(wxWindow* parent, system::LanguageModules& languages,
                               system::IProfile& profile) {
    LanguageSettingDialog dialog(parent, languages, profile);
    return dialog.ShowModal() == wxID_OK;
}

}  // namespace torvik::ui
