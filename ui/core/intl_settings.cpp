/*
 * Reads the profile's regional section into a settings record, one key at a time. A
 * default-constructed record supplies each fallback, so the default values live only in the
 * struct. Separators shrink to one character and texts to a maximum length, while the numbers are
 * kept as the profile returns them.
 */
#include "ui/core/intl_settings.h"

namespace torvik::ui {
namespace {

wchar_t ReadSeparator(const system::IProfile& profile, std::wstring_view key, wchar_t fallback) {
    const std::wstring text = profile.GetString(kIntlSection, key, std::wstring_view(&fallback, 1));
    // An empty value must not reach front(), which is undefined on an empty string; a longer one
    // such as "--" yields '-'.
    return text.empty() ? fallback : text.front();
}

std::wstring ReadText(const system::IProfile& profile, std::wstring_view key,
                      const std::wstring& fallback, std::size_t maxLength) {
    std::wstring text = profile.GetString(kIntlSection, key, fallback);
    // Counts wchar_t units: a picture of 20 keeps its first 15.
    if (text.size() > maxLength) {
        text.resize(maxLength);
    }
    return text;
}

}  // namespace

IntlSettings ReadIntlSettings(const system::IProfile& profile) {
    const IntlSettings defaults;
    IntlSettings settings;
    settings.dateOrder = profile.GetInt(kIntlSection, L"iDate", defaults.dateOrder);
    settings.clock24 = profile.GetInt(kIntlSection, L"iTime", defaults.clock24);
    settings.hourLeadingZero = profile.GetInt(kIntlSection, L"iTLZero", defaults.hourLeadingZero);
    settings.dateSeparator = ReadSeparator(profile, L"sDate", defaults.dateSeparator);
    settings.timeSeparator = ReadSeparator(profile, L"sTime", defaults.timeSeparator);
    settings.shortDatePicture =
        ReadText(profile, L"sShortDate", defaults.shortDatePicture, kMaxShortDatePictureLength);
    settings.amText = ReadText(profile, L"s1159", defaults.amText, kMaxDayPeriodTextLength);
    settings.pmText = ReadText(profile, L"s2359", defaults.pmText, kMaxDayPeriodTextLength);
    return settings;
}

}  // namespace torvik::ui
