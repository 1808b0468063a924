/*
 * Holds the list of languages on offer and carries out a choice from it. The list is filled once
 * in the constructor, while the current language is asked for afresh on each call. OK and Default
 * both first check that the language would change, then share one path that switches, stores and
 * reports success.
 */
#include "ui/core/language_setting_model.h"

#include "platform/system/profile.h"
#include "ui/core/language_startup.h"

namespace torvik::ui {
namespace {

bool SameLanguage(std::uint32_t a, std::uint32_t b) {
    // Ignores the upper half: 0x10407 and 0x0407 count as the same language.
    return (a & 0xFFFFu) == (b & 0xFFFFu);
}

}  // namespace

LanguageSettingModel::LanguageSettingModel(system::LanguageModules& languages,
                                           system::IProfile& profile)
    : m_languages(languages), m_profile(profile) {
    for (const std::uint32_t language : m_languages.ListAvailableLanguages()) {
        m_choices.push_back({language, std::wstring(system::FindLanguageRow(language)->name)});
    }
}

int LanguageSettingModel::SelectedIndex() const {
    for (std::size_t i = 0; i < m_choices.size(); ++i) {
        if (SameLanguage(m_choices[i].language, m_languages.GetLanguage())) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool LanguageSettingModel::Accept(int index) {
    // The range tests come first, so that -1 or a stale index never reaches the array.
    if (index < 0 || static_cast<std::size_t>(index) >= m_choices.size() ||
        SameLanguage(m_choices[static_cast<std::size_t>(index)].language,
                     m_languages.GetLanguage())) {
        return false;
    }
    return Choose(m_choices[static_cast<std::size_t>(index)].language);
}

bool LanguageSettingModel::UseDefault() {
    if (SameLanguage(m_languages.GetLanguage(), system::kLanguageEnglish)) {
        return false;
    }
    return Choose(system::kLanguageEnglish);
}

bool LanguageSettingModel::Choose(std::uint32_t language) {
    // Replaces the problems of the previous choice. The language is stored even when problems are
    // reported, and the result stays true.
    m_problems = m_languages.SetLanguage(language);
    m_profile.WriteInt(kLanguageSection, kLanguageKey, static_cast<int>(language));
    return true;
}

}  // namespace torvik::ui
