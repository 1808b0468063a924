/*
 * Converts between 64-bit tick counts and calendar fields by way of whole days counted from 1601
 * or 1970. The calendar code knows nothing of zones: local conversions shift the tick count by the
 * zone's offset and then use the same code as UTC. Failures travel up as false, and the caller's
 * output is written only once the whole conversion has succeeded. The one state shared between
 * calls is the C library's zone rules.
 */
#include "platform/system/file_time.h"

#include <ctime>

namespace torvik::system {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kDaysFrom1601To1970 = 134'774;
// With the top bit clear a tick count also fits std::int64_t, so casting it to signed keeps its
// value.
constexpr std::uint64_t kLargestFileTime = 0x7FFF'FFFF'FFFF'FFFFull;
constexpr int kFirstYear = 1601;
// The last year that fits whole under kLargestFileTime, which itself falls in 30828. Up to here
// the product in SystemTimeToFileTime cannot overflow.
constexpr int kLastYear = 30827;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is counted from March, which puts the leap day at its end. 1970-01-01 becomes month
    // 10 of 1969, in era 4 at day of era 135'080, and 4 * 146'097 + 135'080 - 719'468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // gives era -1 and year of era 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + static_cast<std::int64_t>(dayOfEra) - 719'468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr CivilDate CivilFromDays(std::int64_t days) {
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146'097);
    // Takes the leap days out before dividing. On the era's last day, 146'096, this is (146'096 -
    // 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The same span in ticks, 134'774 * 86'400 * 10'000'000, is kFileTimeUnixEpoch. The two constants
// must stay in step, since the calendar code uses the days and the clock code the ticks.
static_assert(DaysFromCivil(1601, 1, 1) == -kDaysFrom1601To1970);

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table; SystemTimeToFileTime tests it earlier in the
// same condition.
unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Seconds since 1970 of a FILETIME, rounded down (also before 1970).
std::time_t UnixSeconds(std::uint64_t ticks) {
    // Before 1970 the unsigned subtraction wraps, and the cast turns the result into the negative
    // count that is meant.
    const auto sinceEpoch = static_cast<std::int64_t>(ticks - kFileTimeUnixEpoch);
    const auto perSecond = static_cast<std::int64_t>(kFileTimeTicksPerSecond);
    std::int64_t seconds = sinceEpoch / perSecond;
    // One tick before 1970 gives quotient 0 and remainder -1, and has to count as second -1.
    if (sinceEpoch % perSecond < 0) {
        --seconds;
    }
    return static_cast<std::time_t>(seconds);
}

// The zone's offset from UTC, in seconds, at the UTC moment `when`.
bool UtcOffsetAt(std::time_t when, long& offset) {
    std::tm fields{};
    if (localtime_r(&when, &fields) == nullptr) {
        return false;
    }
    // Positive east of Greenwich: 3600 for a zone one hour ahead of UTC.
    offset = fields.tm_gmtoff;
    return true;
}

bool AddSeconds(std::uint64_t ticks, long seconds, std::uint64_t& out) {
    const auto delta =
        static_cast<std::int64_t>(seconds) * static_cast<std::int64_t>(kFileTimeTicksPerSecond);
    const auto result = static_cast<std::int64_t>(ticks) + delta;
    if (ticks > kLargestFileTime || result < 0) {
        return false;
    }
    out = static_cast<std::uint64_t>(result);
    return true;
}

}  // namespace

FILETIME GetSystemTimeAsFileTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Anything finer than 100 ns is dropped: 1 s and 250 ns after 1970 is the epoch plus
    // 10'000'002 ticks.
    const auto ticks = static_cast<std::uint64_t>(now.tv_sec) * kFileTimeTicksPerSecond +
                       static_cast<std::uint64_t>(now.tv_nsec) / 100 + kFileTimeUnixEpoch;
    return ToFileTime(ticks);
}

SYSTEMTIME GetSystemTime() {
    SYSTEMTIME now;
    if (!FileTimeToSystemTime(GetSystemTimeAsFileTime(), now)) {
        return {};
    }
    return now;
}

SYSTEMTIME GetLocalTime() {
    SYSTEMTIME now;
    if (!FileTimeToLocalSystemTime(GetSystemTimeAsFileTime(), now)) {
        return {};
    }
    return now;
}

bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME& out) {
    const std::uint64_t ticks = ToUint64(time);
    if (ticks > kLargestFileTime) {
        return false;
    }
    const std::uint64_t seconds = ticks / kFileTimeTicksPerSecond;
    const auto days = static_cast<std::int64_t>(seconds / kSecondsPerDay);
    const auto secondOfDay = static_cast<unsigned>(seconds % kSecondsPerDay);
    const CivilDate date = CivilFromDays(days - kDaysFrom1601To1970);
    out.wYear = static_cast<com::WORD>(date.year);
    out.wMonth = static_cast<com::WORD>(date.month);
    out.wDay = static_cast<com::WORD>(date.day);
    // Sunday is 0: 1970-01-01 is day 134'774, and 134'775 % 7 = 4, a Thursday.
    out.wDayOfWeek = static_cast<com::WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    out.wHour = static_cast<com::WORD>(secondOfDay / 3600);
    out.wMinute = static_cast<com::WORD>(secondOfDay / 60 % 60);
    out.wSecond = static_cast<com::WORD>(secondOfDay % 60);
    // Ticks below a millisecond are dropped, so a round trip through SYSTEMTIME can lose up to
    // 9'999 of them.
    out.wMilliseconds =
        static_cast<com::WORD>(ticks % kFileTimeTicksPerSecond / kFileTimeTicksPerMillisecond);
    return true;
}

bool SystemTimeToFileTime(const SYSTEMTIME& time, FILETIME& out) {
    if (time.wYear < kFirstYear || time.wYear > kLastYear || time.wMonth < 1 || time.wMonth > 12 ||
        time.wDay < 1 || time.wDay > DaysInMonth(time.wYear, time.wMonth) || time.wHour > 23 ||
        time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999) {
        return false;
    }
    const std::int64_t days =
        DaysFromCivil(time.wYear, time.wMonth, time.wDay) + kDaysFrom1601To1970;
    // `days` is not negative here, because years before kFirstYear were refused above; the cast to
    // unsigned relies on that.
    const std::uint64_t seconds = static_cast<std::uint64_t>(days) * kSecondsPerDay +
                                  time.wHour * 3600u + time.wMinute * 60u + time.wSecond;
    out = ToFileTime(seconds * kFileTimeTicksPerSecond +
                     time.wMilliseconds * kFileTimeTicksPerMillisecond);
    return true;
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local) {
    const std::uint64_t ticks = ToUint64(utc);
    long offset = 0;
    std::uint64_t result = 0;
    if (ticks > kLargestFileTime || !UtcOffsetAt(UnixSeconds(ticks), offset) ||
        !AddSeconds(ticks, offset, result)) {
        return false;
    }
    // The result is a local clock reading in FILETIME form, no longer a moment in UTC.
    local = ToFileTime(result);
    return true;
}

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc) {
    const std::uint64_t ticks = ToUint64(local);
    if (ticks > kLargestFileTime) {
        return false;
    }
    // The offset depends on the UTC moment we are looking for: guess it from the local
    // time read as UTC, then correct once with the offset at the guessed moment.
    long offset = 0;
    // Berlin went from +1 h to +2 h at 01:00 UTC on 2024-03-31. Local 01:30 that day, read as UTC,
    // gives +2 h and the guess 23:30 UTC; the offset there is +1 h, so the result is 00:30 UTC.
    // Without the correction it would be an hour early.
    if (!UtcOffsetAt(UnixSeconds(ticks), offset)) {
        return false;
    }
    std::uint64_t guess = 0;
    long corrected = 0;
    if (!AddSeconds(ticks, -offset, guess) || !UtcOffsetAt(UnixSeconds(guess), corrected)) {
        return false;
    }
    std::uint64_t result = 0;
    if (!AddSeconds(ticks, -corrected, result)) {
        return false;
    }
    utc = ToFileTime(result);
    return true;
}

bool SystemTimeToTzSpecificLocalTime(const SYSTEMTIME& utc, SYSTEMTIME& local) {
    FILETIME utcTime;
    return SystemTimeToFileTime(utc, utcTime) && FileTimeToLocalSystemTime(utcTime, local);
}

bool TzSpecificLocalTimeToSystemTime(const SYSTEMTIME& local, SYSTEMTIME& utc) {
    FILETIME localTime;
    FILETIME utcTime;
    // The weekday in `local` is not used; the last step works out the one in `utc` afresh from the
    // shifted day.
    return SystemTimeToFileTime(local, localTime) && LocalFileTimeToFileTime(localTime, utcTime) &&
           FileTimeToSystemTime(utcTime, utc);
}

bool FileTimeToLocalSystemTime(const FILETIME& utc, SYSTEMTIME& local) {
    FILETIME localTime;
    return FileTimeToLocalFileTime(utc, localTime) && FileTimeToSystemTime(localTime, local);
}

void ReloadTimeZone() {
    // localtime_r need not look at TZ again by itself, so UtcOffsetAt could go on using the old
    // rules without this call.
    tzset();
}

}  // namespace torvik::system
