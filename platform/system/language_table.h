// File: platform/system/language_table.h
//
// The languages the program knows: each row has its language identifier (the low 16 bits
// of a locale identifier), the base name of its language module (<base>.mo in a language
// folder), the language's own name for the language list, and the POSIX locale it stands
// for, by which the system's language is matched. The order is that of the language list.
// Stateless and free-threaded.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace torvik::system {

inline constexpr std::uint32_t kLanguageEnglish = 0x0409;
// "Take the system's language", the default of the stored setting.
inline constexpr std::uint32_t kLanguageSystem = 0;

struct LanguageRow {
    std::uint16_t id;
    std::wstring_view baseName;
    std::wstring_view name;        // in the language itself: "Deutsch"
    std::string_view posixLocale;  // "de_DE"; empty when no locale stands for the row
};

// The 39 rows in list order.
std::span<const LanguageRow> LanguageTable();

// The row whose id equals the low 16 bits of `language`; null when none.
const LanguageRow* FindLanguageRow(std::uint32_t language);

// The first row whose base name equals `baseName` without regard to ASCII case; null when
// none.
const LanguageRow* FindLanguageRowByBaseName(std::wstring_view baseName);

// The language of a POSIX locale name ("de_DE.UTF-8", "pt_BR", "fr"): the row of the same
// language and territory, else the first row of the same language; 0 for none ("C", "").
std::uint32_t LanguageFromLocaleName(std::string_view localeName);

}  // namespace torvik::system
