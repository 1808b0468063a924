// File: tests/common/fake_clock.h
//
// A clock that moves only when the test says so: the tick count and the system time
// advance together.
//
//   FakeClock clock;
//   clock.Advance(30000);   // the watchdog's period has passed
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/system/file_time.h"
#include "platform/system/tick_count.h"

namespace torvik::system {

class FakeClock final : public IClock {
public:
    // 2024-03-05 14:07:09.042 UTC, a fixed and unremarkable moment.
    static constexpr std::uint64_t kDefaultFileTime = 133541212290420000ull;

    explicit FakeClock(DWORD ticks = 1000, std::uint64_t fileTime = kDefaultFileTime)
        : m_ticks(ticks), m_fileTime(fileTime) {}

    DWORD TickCount() const override { return m_ticks.load(); }
    FILETIME SystemTimeAsFileTime() const override { return ToFileTime(m_fileTime.load()); }

    void Advance(DWORD milliseconds) {
        m_ticks += milliseconds;  // wraps like the real counter
        m_fileTime += std::uint64_t{milliseconds} * kFileTimeTicksPerMillisecond;
    }
    void SetTickCount(DWORD ticks) { m_ticks = ticks; }
    void SetFileTime(std::uint64_t fileTime) { m_fileTime = fileTime; }

private:
    std::atomic<DWORD> m_ticks;
    std::atomic<std::uint64_t> m_fileTime;
};

}  // namespace torvik::system
