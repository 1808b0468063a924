/*
 * Converts between a fractional day count and calendar fields, in both directions. The whole days
 * pass through a day number relative to 1970-01-01, which integer arithmetic turns into year,
 * month and day or back, while the fraction is handled separately as seconds. Both public
 * functions check their input first and write the output only on success.
 */
#include "platform/com/variant_time.h"

#include <cmath>
#include <cstdint>

namespace torvik::com {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 1970-01-01 back to the DATE epoch 1899-12-30.
constexpr std::int64_t kEpochOffsetDays = 25569;
constexpr WORD kMinYear = 100;
constexpr WORD kMaxYear = 9999;
// 1899-12-30 was a Saturday.
constexpr std::int64_t kEpochDayOfWeek = 6;

// Days since 1970-01-01 of a proleptic Gregorian date (civil calendar arithmetic on
// 400-year eras).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is taken to start in March, which puts the leap day last; January and February
    // count with the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // The division yields the days before the month: 0 for March, 31 for April, 61 for May.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 2023-03-15 has era 5, year 23 and day 14, so 730485 + 8414 - 719468 = 19431.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, SYSTEMTIME* out) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing: day 8414 of the era gives (8414 - 5) / 365 = 23.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    // Undoes the March start: 0 to 9 are March to December, 10 and 11 January and February, which
    // also get the year back below.
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    out->wYear =
        static_cast<WORD>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0));
    out->wMonth = static_cast<WORD>(month);
    out->wDay = static_cast<WORD>(dayOfYear - (153 * mp + 2) / 5 + 1);
}

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table.
unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* systemTime) {
    if (systemTime == nullptr)
        return FALSE;
    // The integer part alone decides the day, so the day before the first one is out.
    if (!(vtime > kMinVariantDate - 1.0 && vtime < kEndVariantDate))
        return FALSE;
    // Truncation goes toward zero, so -1.25 splits into day -1 and fraction 0.25, which is 06:00.
    std::int64_t day = static_cast<std::int64_t>(std::trunc(vtime));
    const double fraction = std::fabs(vtime - static_cast<double>(day));
    auto seconds = static_cast<std::int64_t>(std::llround(fraction * kSecondsPerDay));
    if (seconds >= kSecondsPerDay) {
        // Rounding reached midnight: the next calendar day, which for a negative day count
        // is the one nearer the epoch as well.
        seconds -= kSecondsPerDay;
        ++day;
    }
    // Rounding up may have passed the last day: 2958465.999999 becomes 2958466 and is refused.
    if (day >= static_cast<std::int64_t>(kEndVariantDate))
        return FALSE;
    SYSTEMTIME result{};
    CivilFromDays(day - kEpochOffsetDays, &result);
    // The second remainder keeps days before the epoch in 0 to 6: day -10 gives -4, then 3, a
    // Wednesday.
    result.wDayOfWeek = static_cast<WORD>(((day + kEpochDayOfWeek) % 7 + 7) % 7);
    result.wHour = static_cast<WORD>(seconds / 3600);
    result.wMinute = static_cast<WORD>(seconds / 60 % 60);
    result.wSecond = static_cast<WORD>(seconds % 60);
    *systemTime = result;
    return TRUE;
}

INT SystemTimeToVariantTime(const SYSTEMTIME* systemTime, DATE* vtime) {
    if (systemTime == nullptr || vtime == nullptr)
        return FALSE;
    const SYSTEMTIME& st = *systemTime;
    if (st.wYear < kMinYear || st.wYear > kMaxYear || st.wMonth < 1 || st.wMonth > 12)
        return FALSE;
    if (st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth))
        return FALSE;
    if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59)
        return FALSE;
    const auto day =
        static_cast<double>(DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kEpochOffsetDays);
    // The time moves away from zero on negative days: 1899-12-29 06:00 is -1 - 0.25 = -1.25.
    const double time =
        static_cast<double>(st.wHour * 3600 + st.wMinute * 60 + st.wSecond) / kSecondsPerDay;
    *vtime = day < 0 ? day - time : day + time;
    return TRUE;
}

}  // namespace torvik::com
