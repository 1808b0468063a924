// File: ui/settings/language_setting_dialog.h
//
// The Language Setting dialog: the available languages in a drop-down list, "Default",
// "OK" and "Cancel" (LanguageSettingModel does the work). It closes with wxID_OK only when
// the language was changed; the main window then reloads its menus and titles, and every
// dialog opened later comes in the new language.
//
//   LanguageSettingDialog dialog(frame, languages, profile);
//   if (dialog.ShowModal() == wxID_OK) frame->ReloadTexts();
//
// User-interface thread only.
#pragma once

#include <wx/dialog.h>

#include "ui/core/language_setting_model.h"

class wxChoice;

namespace torvik::ui {

// Resource number and control ids of the dialog's texts.
inline constexpr unsigned kLanguageDialogId = 405;
inline constexpr int kLanguageListId = 1001;
inline constexpr int kLanguageDefaultId = 1003;
inline constexpr unsigned kLanguageLabelId = 1102;

class LanguageSettingDialog final : public wxDialog {
public:
    LanguageSettingDialog(wxWindow* parent, system::LanguageModules& languages,
                          system::IProfile& profile);

    wxChoice* LanguageList() const { return m_list; }

private:
    void OnOk(wxCommandEvent& event);
    void OnDefault(wxCommandEvent& event);
    void Close(bool changed);

    LanguageSettingModel m_model;
    wxChoice* m_list = nullptr;
};

// Runs the dialog modally over `parent`; true when it installed another language.
bool ShowLanguageSettingDialog(wxWindow* parent, system::LanguageModules& languages,
                               system::IProfile& profile);

}  // namespace torvik::ui
