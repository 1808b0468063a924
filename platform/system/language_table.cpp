/*
 * Holds the fixed table of user-interface languages and the ways to look a row up: by id, by
 * module base name or by locale name. Lookups go through the table from the top and return the
 * first match, so the order of rows matters as well as their content. The rows are constants that
 * last as long as the program, so returned pointers and spans stay valid.
 */
#include "platform/system/language_table.h"

#include <algorithm>
#include <cwctype>

namespace torvik::system {
namespace {

// The base name and the locale name are separate keys and may differ, as in "cz_CZ" and "cs_CZ":
// module files are matched by the first, the environment by the second. Where rows share a
// language, the upper one serves territories without a row of their own, so "es_MX" gets 0x040A
// and "pt_AO" gets 0x0416. The row with an empty locale name cannot be reached from a locale.
constexpr LanguageRow kRows[] = {
    {0x3801, L"ar_AE", L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629", "ar_AE"},
    {0x042D, L"ba_BA", L"Euskara", "eu_ES"},
    {0x0402, L"bg_BG", L"\u0411\u044a\u043b\u0433\u0430\u0440\u0441\u043a\u0438", "bg_BG"},
    {0x0403, L"ca_ES", L"Catal\u00e0", "ca_ES"},
    {0x0405, L"cz_CZ", L"\u010ce\u0161tina", "cs_CZ"},
    {0x0406, L"da_DK", L"Dansk", "da_DK"},
    {0x0407, L"de_DE", L"Deutsch", "de_DE"},
    {0x0408, L"el_GR", L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", "el_GR"},
    {0x0409, L"en_US", L"English", "en_US"},
    {0x040A, L"es_ES_T", L"Espa\u00f1ol (Espa\u00f1a)", "es_ES"},
    {0x0901, L"es_AS", L"Espa\u00f1ol (Am\u00e9rica)", ""},
    {0x0425, L"et_EE", L"Eesti", "et_EE"},
    {0x040B, L"fi_FI", L"Suomi", "fi_FI"},
    {0x040C, L"fr_FR", L"Fran\u00e7ais", "fr_FR"},
    {0x047E, L"fr_BR", L"Brezhoneg", "br_FR"},
    {0x040D, L"he_IL", L"\u05e2\u05d1\u05e8\u05d9\u05ea", "he_IL"},
    {0x040E, L"hu_HU", L"Magyar", "hu_HU"},
    {0x0410, L"it_IT", L"Italiano", "it_IT"},
    {0x0411, L"jp_JP", L"\u65e5\u672c\u8a9e", "ja_JP"},
    {0x0412, L"ko_KR", L"\ud55c\uad6d\uc5b4", "ko_KR"},
    {0x0427, L"lt_LT", L"Lietuvi\u0173", "lt_LT"},
    {0x0426, L"lv_LV", L"Latvie\u0161u", "lv_LV"},
    {0x043A, L"mt_MT", L"Malti", "mt_MT"},
    {0x0414, L"nb_NO", L"Norsk bokm\u00e5l", "nb_NO"},
    {0x0814, L"nn_NO", L"Norsk nynorsk", "nn_NO"},
    {0x0413, L"nl_NL", L"Nederlands", "nl_NL"},
    {0x0415, L"pl_PL", L"Polski", "pl_PL"},
    {0x0416, L"pt_BR", L"Portugu\u00eas (Brasil)", "pt_BR"},
    {0x0816, L"pt_PT", L"Portugu\u00eas (Portugal)", "pt_PT"},
    {0x0418, L"ro_RO", L"Rom\u00e2n\u0103", "ro_RO"},
    {0x0419, L"ru_RU", L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439", "ru_RU"},
    {0x0424, L"sl_SI", L"Sloven\u0161\u010dina", "sl_SI"},
    {0x041C, L"sq_AL", L"Shqip", "sq_AL"},
    {0x041D, L"sv_SE", L"Svenska", "sv_SE"},
    {0x041F, L"tr_TR", L"T\u00fcrk\u00e7e", "tr_TR"},
    {0x0422, L"ua_UA", L"\u0423\u043a\u0440\u0430\u0457\u043d\u0441\u044c\u043a\u0430", "uk_UA"},
    {0x0804, L"zh_CN", L"\u4e2d\u6587\uff08\u7b80\u4f53\uff09", "zh_CN"},
    {0x0404, L"zh_TW", L"\u4e2d\u6587\uff08\u7e41\u9ad4\uff09", "zh_TW"},
    {0x042A, L"vi_VN", L"Ti\u1ebfng Vi\u1ec7t", "vi_VN"},
};
// Makes adding or dropping a row a deliberate act: the count has to be changed with it.
static_assert(std::size(kRows) == 39);

// Folds only A to Z, so the result does not depend on the current locale; texts of different
// length are unequal.
bool EqualsAsciiIgnoreCase(std::wstring_view a, std::wstring_view b) {
    return std::ranges::equal(a, b, [](wchar_t x, wchar_t y) {
        const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

std::span<const LanguageRow> LanguageTable() {
    return kRows;
}

const LanguageRow* FindLanguageRow(std::uint32_t language) {
    // Bits above the low 16 are ignored, so 0x10407 finds the row 0x0407. An id without a row
    // gives null.
    const auto id = static_cast<std::uint16_t>(language & 0xFFFFu);
    const auto found = std::ranges::find(kRows, id, &LanguageRow::id);
    return found == std::end(kRows) ? nullptr : &*found;
}

const LanguageRow* FindLanguageRowByBaseName(std::wstring_view baseName) {
    const auto found = std::ranges::find_if(kRows, [&](const LanguageRow& row) {
        return EqualsAsciiIgnoreCase(row.baseName, baseName);
    });
    return found == std::end(kRows) ? nullptr : &*found;
}

std::uint32_t LanguageFromLocaleName(std::string_view localeName) {
    // "ll_CC.charset@modifier": only language and territory matter.
    const std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
    const std::string_view language = name.substr(0, name.find('_'));
    if (language.empty() || language == "C" || language == "POSIX") {
        return 0;
    }
    const LanguageRow* sameLanguage = nullptr;
    for (const LanguageRow& row : kRows) {
        // An exact match ends the search at once, while a match of language alone is only
        // remembered. "pt_PT" therefore passes the "pt_BR" row and still finds its own. The
        // comparison is case-sensitive.
        if (row.posixLocale == name) {
            return row.id;
        }
        if (sameLanguage == nullptr &&
            row.posixLocale.substr(0, row.posixLocale.find('_')) == language) {
            sameLanguage = &row;
        }
    }
    // 0 stands for no suitable row, and SetLanguage in LanguageModules then goes straight on to
    // English.
    return sameLanguage != nullptr ? sameLanguage->id : 0;
}

}  // namespace torvik::system
