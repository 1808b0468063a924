/*
 * Turns the regional settings into digit widths and text lengths at each reload, and lays out
 * dates and times from those cached values. The first format call loads the settings itself if no
 * reload has run, since a cached length of 0 means "not read yet". Format calls and reloads share
 * one mutex, so no text mixes old and new settings. The string forms call the buffer forms and
 * take no lock themselves, because the mutex is not recursive.
 */
#include "ui/core/date_time_formatter.h"

#include <algorithm>
#include <cwchar>

namespace torvik::ui {
namespace {

constexpr std::size_t kShortDateLength = 8;   // two digits each for day, month and year
constexpr std::size_t kLongDateLength = 10;   // a four-digit year
constexpr std::size_t kHourMinuteLength = 5;  // "hh:mm"
constexpr std::size_t kSecondsLength = 3;     // ":ss"
constexpr int kSecondsPerDay = 24 * 60 * 60;

struct LetterCounts {
    int days = 0;
    int months = 0;
    int years = 0;
};

// Letters count in either case and wherever they stand, so "dd.MM.yyyy" gives 2 days, 2 months and
// 4 years.
LetterCounts CountPictureLetters(const std::wstring& picture) {
    LetterCounts counts;
    for (const wchar_t c : picture) {
        if (c == L'd' || c == L'D') {
            ++counts.days;
        } else if (c == L'M' || c == L'm') {
            ++counts.months;
        } else if (c == L'Y' || c == L'y') {
            ++counts.years;
        }
    }
    return counts;
}

// Copies `text` into the caller's buffer, cut to fit and terminated.
void CopyToBuffer(std::wstring_view text, wchar_t* buffer, std::size_t size) {
    const std::size_t length = std::min(text.size(), size - 1);
    std::wmemcpy(buffer, text.data(), length);
    buffer[length] = L'\0';
}

// Marks a buffer too small for the text, so that no partial date or time is shown.
void FillWithHashes(wchar_t* buffer, std::size_t size) {
    // Callers have already turned away a size of 0, for which size - 1 would wrap around; a size
    // of 1 leaves just the terminator.
    std::wmemset(buffer, L'#', size - 1);
    buffer[size - 1] = L'\0';
}

// Each width is a minimum digit count, not a limit: width 2 prints 7 as "07", width 1 prints it as
// "7", and 12 stays "12" in both. A failed print gives an empty text.
std::wstring PrintDate(int first, int firstWidth, int second, int secondWidth, int third,
                       int thirdWidth, wchar_t separator) {
    wchar_t text[64];
    const int length =
        std::swprintf(text, std::size(text), L"%.*d%lc%.*d%lc%.*d", firstWidth, first, separator,
                      secondWidth, second, separator, thirdWidth, third);
    return std::wstring(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace

DateTimeFormatter::DateTimeFormatter(const system::IProfile* profile) : m_profile(profile) {}

DateTimeFormatter& DateTimeFormatter::Process() {
    // Built on first use, once even when several threads arrive together, and without a profile,
    // so default settings apply until one is set and loaded.
    static DateTimeFormatter formatter;
    return formatter;
}

void DateTimeFormatter::SetProfile(const system::IProfile* profile) {
    const std::lock_guard lock(m_mutex);
    // The cached widths and lengths stay as they are here, so texts keep the old layout until a
    // reload.
    m_profile = profile;
}

void DateTimeFormatter::ReloadIntlSettings() {
    const std::lock_guard lock(m_mutex);
    ReloadLocked();
}

// The caller must hold m_mutex; the profile is read under it, so format calls wait until the new
// settings are complete.
void DateTimeFormatter::ReloadLocked() {
    ApplyLocked(m_profile != nullptr ? ReadIntlSettings(*m_profile) : IntlSettings{});
}

void DateTimeFormatter::ApplyLocked(const IntlSettings& settings) {
    m_settings = settings;
    const LetterCounts counts = CountPictureLetters(settings.shortDatePicture);
    // Any count other than one gives two digits, so a picture without day letters also prints a
    // padded day.
    m_dayWidth = counts.days == 1 ? 1 : 2;
    m_monthWidth = counts.months == 1 ? 1 : 2;
    // Exactly two year letters select the short year; any other count, including none, prints four
    // digits.
    m_twoDigitYear = counts.years == 2;
    m_yearWidth = m_twoDigitYear ? 2 : 4;
    // The longest date the layout can give, even where a day or month may take one digit. Whether
    // a buffer is large enough thus depends on the settings and not on the date.
    m_dateLength = m_twoDigitYear ? kShortDateLength : kLongDateLength;
    m_timeLength = kHourMinuteLength;
    if (settings.clock24 == 0) {
        // A space and the longer of the two texts: with "AM" and "PM" the length is 5 + 1 + 2 = 8.
        m_timeLength += 1 + std::max(settings.amText.size(), settings.pmText.size());
    }
}

void DateTimeFormatter::FormatDate(const com::SYSTEMTIME& time, wchar_t* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    if (m_dateLength == 0) {
        ReloadLocked();
    }
    // The terminator needs a place too: a date length of 10 takes a buffer of at least 11.
    if (size <= m_dateLength) {
        FillWithHashes(buffer, size);
        return;
    }
    const int day = time.wDay;
    const int month = time.wMonth;
    const int year = m_twoDigitYear ? time.wYear % 100 : time.wYear;
    const wchar_t separator = m_settings.dateSeparator;
    std::wstring text;
    switch (m_settings.dateOrder) {
        case 0:
            text = PrintDate(month, m_monthWidth, day, m_dayWidth, year, m_yearWidth, separator);
            break;
        case 1:
            text = PrintDate(day, m_dayWidth, month, m_monthWidth, year, m_yearWidth, separator);
            break;
        case 2:
            text = PrintDate(year, m_yearWidth, month, m_monthWidth, day, m_dayWidth, separator);
            break;
        default:
            // An unknown order falls back to a fixed month/day/year form that ignores the
            // configured widths and separator, such as "3/07/24". It has at most 8 characters, so
            // the length check above covers it.
            text = PrintDate(month, 1, day, 2, time.wYear % 100, 2, L'/');
            break;
    }
    CopyToBuffer(text, buffer, size);
}

void DateTimeFormatter::FormatTime(const com::SYSTEMTIME& time, wchar_t* buffer, std::size_t size,
                                   bool withSeconds) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    if (m_timeLength == 0) {
        ReloadLocked();
    }
    if (size <= m_timeLength + (withSeconds ? kSecondsLength : 0)) {
        FillWithHashes(buffer, size);
        return;
    }
    // Rounded to the nearest second; the last half second of the day wraps to midnight
    // without touching the date.
    int seconds = time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
    if (time.wMilliseconds >= 500) {
        ++seconds;
    }
    // 23:59:59.500 has become 86400 seconds here and turns into 0, printed as midnight. Minutes
    // and hours are derived afterwards, so the carry reaches them even when seconds are not shown:
    // 10:59:59.700 prints as 11:00.
    seconds %= kSecondsPerDay;
    int hour = seconds / 3600;
    const int minute = seconds / 60 % 60;
    const int second = seconds % 60;
    const bool twelveHour = m_settings.clock24 == 0;
    // Decided before the hour is reduced below: 0:05 becomes 12:05 with the am text, and 13:05
    // becomes 1:05 with the pm text.
    const bool pm = hour >= 12;
    if (twelveHour) {
        hour %= 12;
        if (hour == 0) {
            hour = 12;
        }
    }
    // Without the leading zero a one-digit hour is padded with a space.
    const int hourDigits = m_settings.hourLeadingZero != 0 ? 2 : 1;
    const wchar_t separator = m_settings.timeSeparator;
    wchar_t text[64];
    // The field width of 2 keeps the hour at two columns with or without the leading zero, which
    // the length check relies on.
    const int length = withSeconds
                           ? std::swprintf(text, std::size(text), L"%2.*d%lc%02d%lc%02d",
                                           hourDigits, hour, separator, minute, separator, second)
                           : std::swprintf(text, std::size(text), L"%2.*d%lc%02d", hourDigits, hour,
                                           separator, minute);
    std::wstring result(text, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (twelveHour) {
        result += L' ';
        result += pm ? m_settings.pmText : m_settings.amText;
    }
    CopyToBuffer(result, buffer, size);
}

std::wstring DateTimeFormatter::FormatDate(const com::SYSTEMTIME& time) {
    wchar_t text[kDateTimeBufferLength];
    FormatDate(time, text, std::size(text));
    return text;
}

std::wstring DateTimeFormatter::FormatTime(const com::SYSTEMTIME& time, bool withSeconds) {
    wchar_t text[kDateTimeBufferLength];
    FormatTime(time, text, std::size(text), withSeconds);
    return text;
}

}  // namespace torvik::ui
