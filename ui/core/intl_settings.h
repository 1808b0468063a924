// File: ui/core/intl_settings.h
//
// The regional settings that date and time texts follow, as they stand in the profile
// section "intl", with the defaults that apply when a key is missing.
//
//   IntlSettings settings = ReadIntlSettings(profile);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/system/profile.h"

namespace torvik::ui {

inline constexpr std::wstring_view kIntlSection = L"intl";

// Longest short-date picture and am/pm texts kept; longer values are cut.
inline constexpr std::size_t kMaxShortDatePictureLength = 15;
inline constexpr std::size_t kMaxDayPeriodTextLength = 7;

struct IntlSettings {
    int dateOrder = 0;             // "iDate": 0 month-day-year, 1 day-month-year, 2 year-month-day
    int clock24 = 0;               // "iTime": 0 a 12-hour clock, otherwise a 24-hour clock
    int hourLeadingZero = 0;       // "iTLZero": nonzero gives two-digit hours
    wchar_t dateSeparator = L'/';  // first character of "sDate"
    wchar_t timeSeparator = L':';  // first character of "sTime"
    std::wstring shortDatePicture = L"M/d/yy";  // "sShortDate"
    std::wstring amText = L"am";                // "s1159"
    std::wstring pmText = L"pm";                // "s2359"
};

// Reads the "intl" section of `profile`; missing keys keep their defaults, and an empty
// separator keeps its default too (an empty one would end every text at the separator).
IntlSettings ReadIntlSettings(const system::IProfile& profile);

}  // namespace torvik::ui
