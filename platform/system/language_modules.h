// File: platform/system/language_modules.h
//
// Which user-interface language is current, and the language modules it comes from. A
// language is available when its module, <base>.mo (base name from the language table,
// compared without regard to case), lies in one of the language folders: the "Lang" folder
// beside the program, then the installed data folder. English is always available: it is
// compiled in and needs no module. The folders are scanned once, at the first need; a row
// that became available stays so.
//
// SetLanguage installs the chosen module as the process-wide string source
// (SetLanguageModule), so that every text loaded afterwards comes in that language. When
// the chosen language cannot be had it falls back to the system's language (from the
// locale environment), else to English, and says what went wrong; the stored setting is
// the caller's and is never rewritten here.
//
//   LanguageModules languages;
//   languages.SetLanguageFolders({ProgramFolder() / "Lang"});
//   for (const LanguageProblem& problem : languages.SetLanguage(0x0407)) Log(problem);
//
// One object per program, used on the user-interface thread (the string table it feeds is
// free-threaded).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/system/language_table.h"

namespace torvik::system {

// What went wrong while a language was made current. English stands in for what is missing.
struct LanguageProblem {
    enum class Kind {
        kNotFound,      // no module of the language in the language folders
        kUnreadable,    // the module is no catalogue, or holds no usable text
        kTextsMissing,  // the module is used, but lacks some texts
    };
    Kind kind = Kind::kNotFound;
    std::uint32_t language = 0;
    std::filesystem::path file;        // the module, for kUnreadable and kTextsMissing
    std::string reason;                // for kUnreadable
    std::vector<unsigned> missingIds;  // for kTextsMissing
};

// The locale name the C library takes messages in: LC_ALL, else LC_MESSAGES, else LANG.
std::string SystemLocaleName();

// The folder of installed language modules (<data folder>/torvik/Lang).
std::filesystem::path InstalledLanguageFolder();

class LanguageModules {
public:
    // `systemLocale` names the system's locale ("de_DE.UTF-8"); tests give their own.
    explicit LanguageModules(std::function<std::string()> systemLocale = SystemLocaleName);

    // The folders to look in, in order of preference; a later scan looks there.
    void SetLanguageFolders(std::vector<std::filesystem::path> folders);
    // Scans the folders again (rows found before stay available).
    void Rescan();

    // The ids of the available rows, in table order; English always among them.
    std::vector<std::uint32_t> ListAvailableLanguages();
    // The module file of an available language; empty for English and for the unavailable.
    std::filesystem::path ModuleFile(std::uint32_t language);

    // Makes `language` current (kLanguageSystem: the system's) and installs its module.
    // Returns the problems met, empty when all went well.
    std::vector<LanguageProblem> SetLanguage(std::uint32_t language);
    // The current language: what SetLanguage was given or fell back to.
    std::uint32_t GetLanguage() const { return m_current; }

private:
    void ScanOnce();
    // Installs the module of `language`; false when it cannot be had (and what went wrong,
    // in `problems`, when `report`).
    bool Load(std::uint32_t language, bool report, std::vector<LanguageProblem>& problems);

    std::function<std::string()> m_systemLocale;
    std::vector<std::filesystem::path> m_folders;
    bool m_scanned = false;
    std::map<std::uint16_t, std::filesystem::path> m_available;  // by row id, English aside
    std::uint32_t m_current = kLanguageEnglish;
};

}  // namespace torvik::system
