// File: ui/core/language_setting_model.h
//
// What the Language Setting dialog shows and does, without the dialog: the list of
// available languages (English always among them) with the current one selected, OK with a
// chosen entry and the Default button. Both make a changed language current at once, store
// it as "Setting"/"Language" and answer whether the dialog closes with OK, which tells the
// main window to reload its menus and titles.
//
//   LanguageSettingModel model(languages, profile);
//   for (const LanguageChoice& choice : model.Choices()) list.Append(choice.name);
//   list.SetSelection(model.SelectedIndex());
//   if (model.Accept(list.GetSelection())) ReloadTexts();
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/language_modules.h"

namespace torvik::system {
class IProfile;
}

namespace torvik::ui {

struct LanguageChoice {
    std::uint32_t language;
    std::wstring name;  // the language's own name, "Deutsch"
};

class LanguageSettingModel {
public:
    // Both are borrowed for the model's lifetime.
    LanguageSettingModel(system::LanguageModules& languages, system::IProfile& profile);

    // The available languages in table order, as the list shows them.
    const std::vector<LanguageChoice>& Choices() const { return m_choices; }
    // The entry of the current language (compared by its low 16 bits); -1 when none.
    int SelectedIndex() const;

    // OK with entry `index` (-1: none selected). True, with the language made current and
    // stored, when the entry names another language than the current one; false (the dialog
    // closes as Cancel) otherwise.
    bool Accept(int index);
    // The Default button: English made current and stored; false when it already was.
    bool UseDefault();

    // What went wrong while the new language was made current (for the event log).
    const std::vector<system::LanguageProblem>& Problems() const { return m_problems; }

private:
    bool Choose(std::uint32_t language);

    system::LanguageModules& m_languages;
    system::IProfile& m_profile;
    std::vector<LanguageChoice> m_choices;
    std::vector<system::LanguageProblem> m_problems;
};

}  // namespace torvik::ui
