/*
 * Converts between FILETIME ticks, calendar fields and local time, and checks known values, round
 * trips and limits. A FILETIME counts 100-nanosecond ticks from the start of 1601, while
 * SYSTEMTIME stops at milliseconds, so a round trip loses the finer ticks. The local time tests
 * set TZ to rules written out in full and reload the zone, which makes them independent of the
 * machine. Their fixture restores the old setting afterwards, because the environment is shared by
 * the whole process.
 */
#include "platform/system/file_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace torvik::system {
namespace {

// Does no range checks, so the tests can build impossible dates. The day of the week is not filled
// in either, and the conversion to FILETIME has to do without it.
SYSTEMTIME Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                  int ms = 0) {
    SYSTEMTIME t;
    t.wYear = static_cast<com::WORD>(year);
    t.wMonth = static_cast<com::WORD>(month);
    t.wDay = static_cast<com::WORD>(day);
    t.wHour = static_cast<com::WORD>(hour);
    t.wMinute = static_cast<com::WORD>(minute);
    t.wSecond = static_cast<com::WORD>(second);
    t.wMilliseconds = static_cast<com::WORD>(ms);
    return t;
}

// Leaves out the day of the week, since expected values built by Fields do not carry it;
// KnownValues checks it separately.
void ExpectFields(const SYSTEMTIME& t, int year, int month, int day, int hour, int minute,
                  int second, int ms) {
    EXPECT_EQ(t.wYear, year);
    EXPECT_EQ(t.wMonth, month);
    EXPECT_EQ(t.wDay, day);
    EXPECT_EQ(t.wHour, hour);
    EXPECT_EQ(t.wMinute, minute);
    EXPECT_EQ(t.wSecond, second);
    EXPECT_EQ(t.wMilliseconds, ms);
}

TEST(FileTime, KnownValues) {
    struct Row {
        const char* name;
        std::uint64_t ticks;
        SYSTEMTIME fields;
        int dayOfWeek;
    };
    // Weekdays count from Sunday as 0, and 1601 began on a Monday. The leap day row is 145790 days
    // of 864000000000 ticks after that, and (1 + 145790) % 7 gives 2, a Tuesday.
    const Row rows[] = {
        {"the epoch", 0, Fields(1601, 1, 1), 1},
        {"1970", kFileTimeUnixEpoch, Fields(1970, 1, 1), 4},
        {"leap day 2000", 125962560000000000ull, Fields(2000, 2, 29), 2},
        {"a run log moment", 133541212290420000ull, Fields(2024, 3, 5, 14, 7, 9, 42), 2},
        {"last day of 30827", 0x7FFF35F4F06C8000ull - 1, Fields(30827, 12, 31, 23, 59, 59, 999), 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SYSTEMTIME out;
        ASSERT_TRUE(FileTimeToSystemTime(ToFileTime(row.ticks), out));
        ExpectFields(out, row.fields.wYear, row.fields.wMonth, row.fields.wDay, row.fields.wHour,
                     row.fields.wMinute, row.fields.wSecond, row.fields.wMilliseconds);
        EXPECT_EQ(out.wDayOfWeek, row.dayOfWeek);
        FILETIME back;
        ASSERT_TRUE(SystemTimeToFileTime(row.fields, back));
        // SYSTEMTIME keeps milliseconds only.
        EXPECT_EQ(ToUint64(back),
                  row.ticks / kFileTimeTicksPerMillisecond * kFileTimeTicksPerMillisecond);
    }
}

TEST(FileTime, RoundTripKeepsMillisecondsAndDropsFinerTicks) {
    // The added amount ends in 1234 ticks below a full millisecond, and exactly those must be
    // lost.
    const std::uint64_t ticks = kFileTimeUnixEpoch + 12'345'678'901'234ull;
    SYSTEMTIME fields;
    ASSERT_TRUE(FileTimeToSystemTime(ToFileTime(ticks), fields));
    FILETIME back;
    ASSERT_TRUE(SystemTimeToFileTime(fields, back));
    EXPECT_EQ(ToUint64(back), ticks - ticks % kFileTimeTicksPerMillisecond);
}

TEST(FileTime, InvalidSystemTimesAreRejected) {
    struct Row {
        const char* name;
        SYSTEMTIME fields;
    };
    // Each row breaks a single limit and is otherwise valid, so a rejection points to one check.
    const Row rows[] = {
        {"before 1601", Fields(1600, 12, 31)},
        {"after 30827", Fields(30828, 1, 1)},
        {"month 0", Fields(2024, 0, 1)},
        {"month 13", Fields(2024, 13, 1)},
        {"day 0", Fields(2024, 1, 0)},
        {"31 April", Fields(2024, 4, 31)},
        {"29 February of a common year", Fields(2023, 2, 29)},
        {"29 February 1900, not a leap year", Fields(1900, 2, 29)},
        {"hour 24", Fields(2024, 1, 1, 24)},
        {"minute 60", Fields(2024, 1, 1, 0, 60)},
        {"second 60", Fields(2024, 1, 1, 0, 0, 60)},
        {"millisecond 1000", Fields(2024, 1, 1, 0, 0, 0, 1000)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Low part 1 and high part 2 serve as a marker: a rejected conversion must leave the
        // output as it was.
        FILETIME out{1, 2};
        EXPECT_FALSE(SystemTimeToFileTime(row.fields, out));
        EXPECT_EQ(ToUint64(out), (std::uint64_t{2} << 32) | 1);
    }
    FILETIME leap;
    // The counterpart to the 1900 row: a century year is a leap year only when 400 divides it.
    EXPECT_TRUE(SystemTimeToFileTime(Fields(2000, 2, 29), leap));
}

TEST(FileTime, TopBitIsNoTime) {
    SYSTEMTIME out;
    // With the top bit set, the value would be negative as a signed 64-bit number; such times are
    // refused.
    EXPECT_FALSE(FileTimeToSystemTime(ToFileTime(0x8000000000000000ull), out));
    FILETIME local;
    EXPECT_FALSE(FileTimeToLocalFileTime(ToFileTime(~0ull), local));
}

// Sets TZ for one test and puts the old value back.
class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        m_hadZone = old != nullptr;
        // The text is copied because a later setenv may invalidate the pointer from getenv. The
        // separate flag tells an unset variable from an empty one, which TearDown must restore
        // differently.
        m_oldZone = old != nullptr ? old : "";
    }
    // GoogleTest runs this even after a failed ASSERT, so a changed zone does not reach later
    // tests.
    void TearDown() override {
        if (m_hadZone) {
            setenv("TZ", m_oldZone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        ReloadTimeZone();
    }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        // The reload has to follow setenv, as it is what makes the conversions take up the new
        // value.
        ReloadTimeZone();
    }

private:
    bool m_hadZone = false;
    std::string m_oldZone;
};

// Central European rules written out, so the test needs no zone database.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST_F(TimeZoneTest, LocalTimeTakesDaylightSavingByTheDate) {
    // POSIX offsets count westward, so CET-1 is one hour ahead of UTC. Summer time starts on the
    // last Sunday of March at 2:00, the default hour, and ends on the last Sunday of October at
    // 3:00.
    UseZone(kCentralEurope);
    struct Row {
        const char* name;
        SYSTEMTIME utc;
        SYSTEMTIME local;
    };
    // At 01:00 UTC on 31 March clocks jump from 2:00 to 3:00, so one second of UTC separates
    // 1:59:59 from 3:00:00 local time. The rows avoid the repeated hour in autumn, where a local
    // time has two UTC times and the way back would be ambiguous.
    const Row rows[] = {
        {"winter: one hour", Fields(2024, 1, 15, 12, 0, 0, 5), Fields(2024, 1, 15, 13, 0, 0, 5)},
        {"summer: two hours", Fields(2024, 7, 15, 12), Fields(2024, 7, 15, 14)},
        {"into the next day", Fields(2024, 7, 15, 23, 30), Fields(2024, 7, 16, 1, 30)},
        {"just before the spring change", Fields(2024, 3, 31, 0, 59, 59),
         Fields(2024, 3, 31, 1, 59, 59)},
        {"at the spring change", Fields(2024, 3, 31, 1), Fields(2024, 3, 31, 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SYSTEMTIME local;
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(row.utc, local));
        ExpectFields(local, row.local.wYear, row.local.wMonth, row.local.wDay, row.local.wHour,
                     row.local.wMinute, row.local.wSecond, row.local.wMilliseconds);
        SYSTEMTIME back;
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(local, back));
        ExpectFields(back, row.utc.wYear, row.utc.wMonth, row.utc.wDay, row.utc.wHour,
                     row.utc.wMinute, row.utc.wSecond, row.utc.wMilliseconds);
    }
}

TEST_F(TimeZoneTest, ZoneWestOfGreenwichAndFileTimeForms) {
    UseZone("EST5EDT,M3.2.0,M11.1.0");
    FILETIME utc;
    // 3:00 UTC less five hours is 22:00 on the day before, which also crosses the month and the
    // year.
    ASSERT_TRUE(SystemTimeToFileTime(Fields(2024, 1, 1, 3), utc));
    SYSTEMTIME local;
    ASSERT_TRUE(FileTimeToLocalSystemTime(utc, local));
    ExpectFields(local, 2023, 12, 31, 22, 0, 0, 0);
    FILETIME localTime;
    ASSERT_TRUE(FileTimeToLocalFileTime(utc, localTime));
    // Local time is behind UTC here, so the unsigned difference stays positive: five hours in
    // ticks.
    EXPECT_EQ(ToUint64(utc) - ToUint64(localTime), 5 * 3600 * kFileTimeTicksPerSecond);
    FILETIME back;
    ASSERT_TRUE(LocalFileTimeToFileTime(localTime, back));
    EXPECT_EQ(ToUint64(back), ToUint64(utc));
}

TEST_F(TimeZoneTest, LocalTimeBefore1601IsRejected) {
    UseZone("UTC0");
    FILETIME local;
    ASSERT_TRUE(FileTimeToLocalFileTime(ToFileTime(0), local));
    EXPECT_EQ(ToUint64(local), 0u);
    // The sign is reversed in POSIX: XXX-2 lies two hours east, so tick 0 becomes 2:00 local time
    // and remains valid.
    UseZone("XXX-2");
    EXPECT_TRUE(FileTimeToLocalFileTime(ToFileTime(0), local));
    UseZone("XXX+2");
    // Two hours west of Greenwich, 1601-01-01 00:00 UTC has no local FILETIME.
    EXPECT_FALSE(FileTimeToLocalFileTime(ToFileTime(0), local));
}

TEST(FileTime, NowIsConsistent) {
    // Only a lower bound on the year is checked, since the current time has no fixed expected
    // value.
    const SYSTEMTIME utc = GetSystemTime();
    EXPECT_GE(utc.wYear, 2024);
    const SYSTEMTIME local = GetLocalTime();
    EXPECT_GE(local.wYear, 2024);
}

}  // namespace
}  // namespace torvik::system
