/*
 * Folds text one character at a time: ASCII by arithmetic, the rest through a locale object that
 * is created on first use and then shared by all callers. Comparison folds pairs as it goes and
 * builds no strings.
 */
#include "app/case_fold.h"

#include <locale.h>
#include <wctype.h>

namespace torvik::app {
namespace {

locale_t FoldingLocale() {
    static const locale_t locale = [] {
        locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return utf8 != static_cast<locale_t>(nullptr) ? utf8 : LC_GLOBAL_LOCALE;
    }();
    return locale;
}

wchar_t FoldChar(wchar_t c, locale_t locale) {
    // ASCII needs no locale look-up; it is nearly every identifier the hub sees.
    if (c < 0x80) {
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
    }
    return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale));
}

}  // namespace

wchar_t FoldCaseChar(wchar_t c) {
    // The null locale is never used, because FoldChar returns ASCII before its look-up.
    return c < 0x80 ? FoldChar(c, nullptr) : FoldChar(c, FoldingLocale());
}

std::wstring FoldCase(std::wstring_view text) {
    const locale_t locale = FoldingLocale();
    std::wstring folded(text);
    for (wchar_t& c : folded) {
        c = FoldChar(c, locale);
    }
    return folded;
}

bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b) {
    // Folding maps one character to one, so different lengths cannot match: "ß" never equals "ss".
    if (a.size() != b.size()) {
        return false;
    }
    const locale_t locale = FoldingLocale();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldChar(a[i], locale) != FoldChar(b[i], locale)) {
            return false;
        }
    }
    return true;
}

}  // namespace torvik::app
