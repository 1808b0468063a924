/*
 * Converts between DATE values and SYSTEMTIME in both directions and compares the results with
 * known calendar dates. A DATE counts days from 1899-12-30, with the time of day as its fraction.
 * The table test goes from date to fields and back again, while the others cover rounding to whole
 * seconds and the limits of the years 100 to 9999.
 */
#include "platform/com/variant_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace torvik::com {
namespace {

struct TimeCase {
    DATE date;
    WORD year, month, day, hour, minute, second, dayOfWeek;
};

TEST(VariantTime, SplitsAndJoinsKnownDates) {
    const TimeCase cases[] = {
        {0.0, 1899, 12, 30, 0, 0, 0, 6},  // the epoch, a Saturday
        {2.0, 1900, 1, 1, 0, 0, 0, 1},
        {45000.5, 2023, 3, 15, 12, 0, 0, 3},   // a Wednesday at noon
        {-1.25, 1899, 12, 29, 6, 0, 0, 5},     // before the epoch the time still counts forward
        {60.0, 1900, 2, 28, 0, 0, 0, 3},       // 1900 is no leap year
        {36585.75, 2000, 2, 29, 18, 0, 0, 2},  // 2000 is one
        {-657434.0, 100, 1, 1, 0, 0, 0, 5},    // the first day held
        {2958465.0, 9999, 12, 31, 0, 0, 0, 5},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.date);
        SYSTEMTIME st{};
        ASSERT_EQ(VariantTimeToSystemTime(c.date, &st), TRUE);
        EXPECT_EQ(st.wYear, c.year);
        EXPECT_EQ(st.wMonth, c.month);
        EXPECT_EQ(st.wDay, c.day);
        EXPECT_EQ(st.wHour, c.hour);
        EXPECT_EQ(st.wMinute, c.minute);
        EXPECT_EQ(st.wSecond, c.second);
        EXPECT_EQ(st.wDayOfWeek, c.dayOfWeek);
        EXPECT_EQ(st.wMilliseconds, 0);
        DATE back = 0;
        ASSERT_EQ(SystemTimeToVariantTime(&st, &back), TRUE);
        // Before the epoch the fraction is added away from zero: 12/29 at 06:00 must come back as
        // -1.25, not as -0.75.
        EXPECT_DOUBLE_EQ(back, c.date);
    }
}

TEST(VariantTime, RoundsToTheNearestSecondAcrossMidnight) {
    SYSTEMTIME st{};
    // Half a second before 1900-01-02 rounds up into the next day.
    ASSERT_EQ(VariantTimeToSystemTime(3.0 - 0.4 / 86400, &st), TRUE);
    EXPECT_EQ(st.wDay, 2);
    EXPECT_EQ(st.wHour, 0);
    // The whole part -1 is 12/29 and the fraction is 86399.6 seconds, which rounds to 86400 and so
    // carries into 12/30.
    ASSERT_EQ(VariantTimeToSystemTime(-1.0 - (86399.6 / 86400), &st), TRUE);
    EXPECT_EQ(st.wDay, 30);  // 12/29 23:59:59.6 becomes the next calendar day
    EXPECT_EQ(st.wHour, 0);
}

TEST(VariantTime, RejectsDatesOutsideTheYearsHeld) {
    SYSTEMTIME st{};
    EXPECT_EQ(VariantTimeToSystemTime(-657435.0, &st), FALSE);
    // One day past 2958465, which is 9999-12-31.
    EXPECT_EQ(VariantTimeToSystemTime(2958466.0, &st), FALSE);
    // NaN fails every ordered comparison, so a test for too small or too large does not catch it
    // by itself.
    EXPECT_EQ(VariantTimeToSystemTime(std::numeric_limits<double>::quiet_NaN(), &st), FALSE);
    EXPECT_EQ(VariantTimeToSystemTime(-657434.5, &st), TRUE);  // noon of the first day

    struct BadFields {
        SYSTEMTIME st;
        const char* why;
    };
    // SYSTEMTIME has the day of the week third, before the day, so {2023, 2, 0, 29} is 29
    // February.
    const BadFields bad[] = {
        {{99, 12, 0, 31, 0, 0, 0, 0}, "year before 100"},
        {{10000, 1, 0, 1, 0, 0, 0, 0}, "year after 9999"},
        {{2023, 13, 0, 1, 0, 0, 0, 0}, "month 13"},
        {{2023, 2, 0, 29, 0, 0, 0, 0}, "no leap day"},
        {{2023, 1, 0, 0, 0, 0, 0, 0}, "day 0"},
        {{2023, 1, 0, 1, 24, 0, 0, 0}, "hour 24"},
        {{2023, 1, 0, 1, 0, 60, 0, 0}, "minute 60"},
    };
    for (const BadFields& b : bad) {
        SCOPED_TRACE(b.why);
        DATE date = 0;
        EXPECT_EQ(SystemTimeToVariantTime(&b.st, &date), FALSE);
    }
}

}  // namespace
}  // namespace torvik::com
