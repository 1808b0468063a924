/*
 * Finds language modules on disk and makes one of them the process-wide string source. A scan maps
 * row ids to module files; it runs at the first call that needs it and again after the folders
 * change or Rescan is called. SetLanguage tries the requested language, then the system's, then
 * English, and Load does the work for each attempt. Problems gather in one list across the
 * attempts, so a successful fallback can still return some.
 */
#include "platform/system/language_modules.h"

#include <cstdlib>
#include <utility>

#include "platform/system/gettext_language_module.h"
#include "platform/system/string_table.h"

#ifndef TORVIK_DATA_DIR
#define TORVIK_DATA_DIR "/usr/local/share/torvik"
#endif

namespace torvik::system {
namespace {

// In lower case, because IsModuleFile lowers the file's extension before comparing.
constexpr std::string_view kModuleExtension = ".mo";

// Only the low 16 bits identify a row: 0x10407 and 0x0407 both give 0x0407.
std::uint16_t RowId(std::uint32_t language) {
    return static_cast<std::uint16_t>(language & 0xFFFFu);
}

bool IsModuleFile(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    // With an error code the test does not throw; an entry that cannot be examined is simply
    // skipped.
    if (!entry.is_regular_file(error)) {
        return false;
    }
    std::string extension = entry.path().extension().string();
    for (char& c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return extension == kModuleExtension;
}

LanguageProblem Problem(LanguageProblem::Kind kind, std::uint32_t language,
                        const std::filesystem::path& file) {
    LanguageProblem problem;
    problem.kind = kind;
    problem.language = language;
    problem.file = file;
    return problem;
}

}  // namespace

std::string SystemLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable that is set but empty counts as unset: with LC_ALL="" and LANG="de_DE.UTF-8"
        // the result is the latter, if LC_MESSAGES is unset too.
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

std::filesystem::path InstalledLanguageFolder() {
    return std::filesystem::path(TORVIK_DATA_DIR) / "Lang";
}

LanguageModules::LanguageModules(std::function<std::string()> systemLocale)
    : m_systemLocale(std::move(systemLocale)) {}

void LanguageModules::SetLanguageFolders(std::vector<std::filesystem::path> folders) {
    m_folders = std::move(folders);
    m_scanned = false;
}

void LanguageModules::Rescan() {
    m_scanned = false;
    ScanOnce();
}

void LanguageModules::ScanOnce() {
    if (m_scanned) {
        return;
    }
    // Set before the loop, so a folder that is missing now is not tried again until Rescan or
    // SetLanguageFolders.
    m_scanned = true;
    for (const auto& folder : m_folders) {
        std::error_code error;
        // A folder that cannot be opened gives an end iterator, so the loop passes over it.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (!IsModuleFile(entry)) {
                continue;
            }
            const LanguageRow* row = FindLanguageRowByBaseName(entry.path().stem().wstring());
            // The first folder that has a language keeps it: beside the program wins.
            if (row != nullptr && row->id != kLanguageEnglish) {
                // An entry from an earlier scan also keeps its path, even if a rescan finds the
                // language in a preferred folder.
                m_available.try_emplace(row->id, entry.path());
            }
        }
    }
}

std::vector<std::uint32_t> LanguageModules::ListAvailableLanguages() {
    ScanOnce();
    std::vector<std::uint32_t> languages;
    // Walking the table rather than m_available gives table order instead of the order of ids.
    for (const LanguageRow& row : LanguageTable()) {
        if (row.id == kLanguageEnglish || m_available.contains(row.id)) {
            languages.push_back(row.id);
        }
    }
    return languages;
}

std::filesystem::path LanguageModules::ModuleFile(std::uint32_t language) {
    ScanOnce();
    const auto found = m_available.find(RowId(language));
    return found == m_available.end() ? std::filesystem::path() : found->second;
}

std::vector<LanguageProblem> LanguageModules::SetLanguage(std::uint32_t language) {
    ScanOnce();
    std::vector<LanguageProblem> problems;
    // Keeps the value as given, high bits included; the fallbacks below overwrite it.
    m_current = language;
    if (language != kLanguageSystem && Load(language, true, problems)) {
        return problems;
    }
    // The system's language is only a guess: its module missing is no problem to report.
    const std::uint32_t system = LanguageFromLocaleName(m_systemLocale());
    // A system language with the same row as the one that just failed is not tried twice. If
    // 0x0407 has no module and the locale is "fr_FR.UTF-8", 0x040C is tried, and the list still
    // holds the kNotFound for 0x0407.
    if (system != 0 && RowId(system) != RowId(language) && Load(system, false, problems)) {
        m_current = system;
        return problems;
    }
    // Cannot fail, as English needs no file, so the result is not tested.
    Load(kLanguageEnglish, false, problems);
    m_current = kLanguageEnglish;
    return problems;
}

bool LanguageModules::Load(std::uint32_t language, bool report,
                           std::vector<LanguageProblem>& problems) {
    if (RowId(language) == kLanguageEnglish) {
        SetLanguageModule(nullptr);
        return true;
    }
    const std::filesystem::path file = ModuleFile(language);
    if (file.empty()) {
        // `report` silences only a module that was not found; one that is there but unusable is
        // recorded either way.
        if (report) {
            problems.push_back(Problem(LanguageProblem::Kind::kNotFound, language, file));
        }
        return false;
    }
    LanguageModuleFile module = LoadGettextLanguageModule(file);
    if (module.module == nullptr) {
        problems.push_back(Problem(LanguageProblem::Kind::kUnreadable, language, file));
        problems.back().reason = std::move(module.error);
        return false;
    }
    SetLanguageModule(std::move(module.module));
    // Missing texts do not make the load fail: the module is already installed and the result
    // stays true.
    if (!module.missingIds.empty()) {
        problems.push_back(Problem(LanguageProblem::Kind::kTextsMissing, language, file));
        problems.back().missingIds = std::move(module.missingIds);
    }
    return true;
}

}  // namespace torvik::system
