// File: platform/com/variant_time.h
//
// DATE <-> SYSTEMTIME. A DATE counts days since 1899-12-30 00:00; its fraction is the time of
// day. Before that day the integer part counts days back while the fraction still counts the
// time forward: -1.25 is 1899-12-29 06:00, and -0.25 is the same time as 0.25. Both
// directions hold years 100..9999 and work in whole seconds, as the automation library does:
// milliseconds are rounded away.
//
//   SYSTEMTIME st{};
//   VariantTimeToSystemTime(45000.5, &st);   // 2023-03-15 12:00:00, a Wednesday
#pragma once

#include "platform/com/types.h"

namespace torvik::com {

// The day numbers of the first day held (100-01-01) and of the day after the last
// (10000-01-01). Before the epoch a DATE stays on its day down to one day less.
inline constexpr DATE kMinVariantDate = -657434.0;
inline constexpr DATE kEndVariantDate = 2958466.0;

// Splits `vtime` into fields, rounded to the nearest second (wMilliseconds is 0, wDayOfWeek
// set). FALSE for a date outside years 100..9999 or not a number.
INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* systemTime);

// Joins the fields into a DATE. wMilliseconds and wDayOfWeek are ignored. FALSE for a
// year outside 100..9999, a month, day, hour, minute or second out of its range.
INT SystemTimeToVariantTime(const SYSTEMTIME* systemTime, DATE* vtime);

}  // namespace torvik::com
