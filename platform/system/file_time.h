// File: platform/system/file_time.h
//
// FILETIME (100-nanosecond intervals since 1601-01-01 UTC) and SYSTEMTIME (calendar fields)
// and their conversions, in UTC and in the machine's local time. Local time follows the C
// library's zone rules (the TZ variable or /etc/localtime), with daylight saving taken by
// the date converted, not by today's date. All functions are free-threaded.
//
//   SYSTEMTIME local;
//   if (FileTimeToLocalSystemTime(item.timestamp, local)) { ... }
#pragma once

#include <cstdint>

#include "platform/com/types.h"

namespace torvik::system {

using com::FILETIME;
using com::SYSTEMTIME;

inline constexpr std::uint64_t kFileTimeTicksPerMillisecond = 10'000;
inline constexpr std::uint64_t kFileTimeTicksPerSecond = 10'000'000;
// FILETIME of 1970-01-01 00:00:00 UTC.
inline constexpr std::uint64_t kFileTimeUnixEpoch = 116'444'736'000'000'000ull;

constexpr std::uint64_t ToUint64(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}
constexpr FILETIME ToFileTime(std::uint64_t ticks) {
    return FILETIME{static_cast<com::DWORD>(ticks), static_cast<com::DWORD>(ticks >> 32)};
}

FILETIME GetSystemTimeAsFileTime();
SYSTEMTIME GetSystemTime();  // now, UTC
SYSTEMTIME GetLocalTime();   // now, local time

// Calendar fields of `time` (day of week filled in). False, `out` untouched, when the top
// bit of `time` is set (such values are no times at all).
[[nodiscard]] bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME& out);

// The FILETIME of `time`. False, `out` untouched, for fields out of range: a year outside
// 1601-30827, a month outside 1-12, a day beyond its month, hour > 23, minute or second
// > 59, milliseconds > 999. The day of week is ignored.
[[nodiscard]] bool SystemTimeToFileTime(const SYSTEMTIME& time, FILETIME& out);

// UTC to local time and back, both as FILETIME. A local time that a change of clocks
// skipped or repeated maps to one of its neighbours as the C library's mktime decides.
[[nodiscard]] bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local);
[[nodiscard]] bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc);

// UTC calendar fields to local ones and back, in the current zone.
[[nodiscard]] bool SystemTimeToTzSpecificLocalTime(const SYSTEMTIME& utc, SYSTEMTIME& local);
[[nodiscard]] bool TzSpecificLocalTimeToSystemTime(const SYSTEMTIME& local, SYSTEMTIME& utc);

// UTC FILETIME straight to local calendar fields, the common case of timestamp texts.
[[nodiscard]] bool FileTimeToLocalSystemTime(const FILETIME& utc, SYSTEMTIME& local);

// Re-reads the zone rules (after TZ changed or the system's zone was switched).
void ReloadTimeZone();

}  // namespace torvik::system
