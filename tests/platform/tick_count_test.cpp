/*
 * Checks elapsed time on the 32-bit millisecond tick count, the real system clock and the fake
 * clock. The count wraps to 0 after 0xFFFFFFFF, so spans are measured with TicksElapsed and not by
 * comparing two counts.
 */
#include "platform/system/tick_count.h"

#include <gtest/gtest.h>

#include "common/fake_clock.h"
#include "platform/system/file_time.h"

namespace torvik::system {
namespace {

TEST(TickCount, ElapsedIsRightAcrossTheWrap) {
    struct Row {
        const char* name;
        DWORD start;
        DWORD now;
        DWORD expected;
    };
    // Across the wrap, 0x100 ticks lead up to 0 and 0x100 follow it, which makes 0x200.
    const Row rows[] = {
        {"plain", 1000, 31000, 30000},
        {"across the wrap", 0xFFFFFF00u, 0x00000100u, 0x200},
        {"exactly at the wrap", 0xFFFFFFFFu, 0, 1},
        {"no time passed", 42, 42, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TicksElapsed(row.start, row.now), row.expected);
    }
}

TEST(TickCount, RealCountNeverGoesBackwardsWithinARun) {
    const DWORD first = GetTickCount();
    const DWORD second = SystemClock().TickCount();
    // A count one tick backwards would show as 0xFFFFFFFF elapsed, far over the limit.
    EXPECT_LT(TicksElapsed(first, second), 60'000u);
}

TEST(TickCount, SystemClockGivesTodaysFileTime) {
    const std::uint64_t now = ToUint64(SystemClock().SystemTimeAsFileTime());
    EXPECT_GT(now, FakeClock::kDefaultFileTime);  // later than March 2024
}

TEST(FakeClock, AdvancesTicksAndTimeTogetherAndWraps) {
    FakeClock clock(0xFFFFFFF0u);
    const DWORD start = clock.TickCount();
    // 0xFFFFFFF0 + 0x20 wraps to 0x10, while the file time moves on by 32 ms without wrapping.
    clock.Advance(0x20);
    EXPECT_EQ(clock.TickCount(), 0x10u);
    EXPECT_EQ(TicksElapsed(start, clock.TickCount()), 0x20u);
    EXPECT_EQ(ToUint64(clock.SystemTimeAsFileTime()),
              FakeClock::kDefaultFileTime + 0x20 * kFileTimeTicksPerMillisecond);
    SYSTEMTIME fields;
    clock.SetFileTime(FakeClock::kDefaultFileTime);
    ASSERT_TRUE(FileTimeToSystemTime(clock.SystemTimeAsFileTime(), fields));
    EXPECT_EQ(fields.wYear, 2024);
    EXPECT_EQ(fields.wMilliseconds, 42);
}

}  // namespace
}  // namespace torvik::system
