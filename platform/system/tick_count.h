// File: platform/system/tick_count.h
//
// The millisecond tick count and the clock seam. The tick count is a 32-bit number of
// milliseconds since an arbitrary start (the monotonic clock, so it never jumps with the
// wall clock); it wraps after about 49.7 days, so intervals are measured with unsigned
// subtraction (TicksElapsed), never by comparing two counts.
//
//   const DWORD start = clock.TickCount();
//   ...
//   if (TicksElapsed(start, clock.TickCount()) >= kTimeoutMs) { ... }
#pragma once

#include "platform/com/types.h"

namespace torvik::system {

using com::DWORD;
using com::FILETIME;

// Milliseconds since an arbitrary start, wrapping at 2^32. Any thread.
DWORD GetTickCount();

// Milliseconds from `start` to `now`, correct across one wrap of the counter.
constexpr DWORD TicksElapsed(DWORD start, DWORD now) {
    return static_cast<DWORD>(now - start);
}

// Time as the core sees it; tests plug in a fake. Implementations are free-threaded.
class IClock {
public:
    virtual ~IClock() = default;
    // As GetTickCount.
    virtual DWORD TickCount() const = 0;
    // The current time as a FILETIME in UTC.
    virtual FILETIME SystemTimeAsFileTime() const = 0;
};

// The real clocks of the machine.
class SystemClock final : public IClock {
public:
    DWORD TickCount() const override;
    FILETIME SystemTimeAsFileTime() const override;
};

}  // namespace torvik::system
