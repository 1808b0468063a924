/*
 * Checks how dates and times are turned into text by the regional settings in the intl section of
 * a profile. SetIntl fills an in-memory profile, a formatter is built on it, and its text is
 * compared with the expected one; where no profile is given, the built-in defaults apply.
 * Formatting is tested both as a returned string and into a caller's buffer, where a size that is
 * too small gives hashes instead of a cut text. The settings stay as first read until they are
 * reloaded, so a change to the profile needs that call to take effect.
 */
#include "ui/core/date_time_formatter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "event_log_fakes.h"
#include "platform/system/profile.h"

namespace torvik::ui {
namespace {

using testing::MakeTime;

using IntlValues = std::vector<std::pair<std::wstring, std::wstring>>;

// The values are written as text even for keys that are read as numbers. A failed assertion leaves
// this helper but not the calling test, which would then go on with an incomplete profile.
void SetIntl(system::MemoryProfile& profile, const IntlValues& values) {
    for (const auto& [key, value] : values) {
        ASSERT_TRUE(profile.WriteString(L"intl", key, value));
    }
}

struct DateCase {
    const char* name;
    IntlValues intl;
    com::SYSTEMTIME time;
    const wchar_t* expected;
};

TEST(DateTimeFormatter, FormatsDatesByTheRegionalSettings) {
    const com::SYSTEMTIME march5 = MakeTime(2024, 3, 5, 14, 7, 9, 42);
    // iDate chooses the order (0 month first, 1 day first, 2 year first), while the picture in
    // sShortDate only sets the number of digits. With dd.MM.yyyy, 5 March 2024 becomes 05.03.2024;
    // with the default picture it is 3/5/24. In the case of the unknown order the separator from
    // the profile is not used either: the slash stands although sDate is a dot.
    const DateCase cases[] = {
        {"defaults", {}, march5, L"3/5/24"},
        {"day first, four-digit year",
         {{L"iDate", L"1"}, {L"sShortDate", L"dd.MM.yyyy"}, {L"sDate", L"."}},
         march5,
         L"05.03.2024"},
        {"year first",
         {{L"iDate", L"2"}, {L"sShortDate", L"yyyy-MM-dd"}, {L"sDate", L"-"}},
         march5,
         L"2024-03-05"},
        {"two-digit year keeps its zero", {}, MakeTime(2005, 11, 30, 0, 0, 0, 0), L"11/30/05"},
        // Anything but exactly two year letters means the full year.
        {"one year letter", {{L"sShortDate", L"M/d/y"}}, march5, L"3/5/2024"},
        {"empty picture gives two, two and four digits",
         {{L"sShortDate", L""}},
         march5,
         L"03/05/2024"},
        // An unknown order falls back to month/day/two-digit year.
        {"unknown order", {{L"iDate", L"7"}, {L"sDate", L"."}}, march5, L"3/05/24"},
        // Only the first character of the separator counts; an empty one keeps "/" rather
        // than ending the text after the month.
        {"long separator", {{L"sDate", L".-"}}, march5, L"3.5.24"},
        {"empty separator", {{L"sDate", L""}}, march5, L"3/5/24"},
        // A separator is text, never part of a format.
        {"percent separator", {{L"sDate", L"%"}}, march5, L"3%5%24"},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new profile for each case keeps keys of one case from reaching the next.
        system::MemoryProfile profile;
        SetIntl(profile, c.intl);
        DateTimeFormatter formatter(&profile);
        EXPECT_EQ(formatter.FormatDate(c.time), c.expected);
    }
}

struct TimeCase {
    const char* name;
    IntlValues intl;
    com::SYSTEMTIME time;
    bool withSeconds;
    const wchar_t* expected;
};

TEST(DateTimeFormatter, FormatsTimesByTheRegionalSettings) {
    const IntlValues clock24 = {{L"iTime", L"1"}, {L"iTLZero", L"1"}};
    // Times are rounded to the nearest second before they are split up: 499 ms is dropped, 500 ms
    // counts as a full second. The carry runs through all the parts, so 11:59:59.500 becomes
    // 12:00:00 pm and 23:59:59.700 becomes 12:00:00 am. An hour of one digit is padded with a
    // space, or with a zero when iTLZero is 1, and the 24-hour clock has no day-period text.
    const TimeCase cases[] = {
        {"past midnight rounds up", {}, MakeTime(2024, 3, 5, 0, 30, 15, 600), true, L"12:30:16 am"},
        {"one-digit hour padded with a space",
         {},
         MakeTime(2024, 3, 5, 9, 5, 0, 0),
         true,
         L" 9:05:00 am"},
        {"last half second wraps to midnight",
         {},
         MakeTime(2024, 3, 5, 23, 59, 59, 700),
         true,
         L"12:00:00 am"},
        {"noon", {}, MakeTime(2024, 3, 5, 12, 0, 0, 0), true, L"12:00:00 pm"},
        {"afternoon, just below the half second",
         {},
         MakeTime(2024, 3, 5, 13, 7, 9, 499),
         true,
         L" 1:07:09 pm"},
        {"rounding carries into the hour",
         {},
         MakeTime(2024, 3, 5, 11, 59, 59, 500),
         true,
         L"12:00:00 pm"},
        {"without seconds", {}, MakeTime(2024, 3, 5, 9, 5, 0, 0), false, L" 9:05 am"},
        {"24-hour clock with leading zero", clock24, MakeTime(2024, 3, 5, 9, 5, 0, 0), true,
         L"09:05:00"},
        {"24-hour midnight", clock24, MakeTime(2024, 3, 5, 0, 0, 0, 0), true, L"00:00:00"},
        {"24-hour clock without leading zero",
         {{L"iTime", L"1"}},
         MakeTime(2024, 3, 5, 0, 5, 0, 0),
         false,
         L" 0:05"},
        {"own separator and day-period texts",
         {{L"sTime", L"."}, {L"s1159", L"AM"}, {L"s2359", L"PM"}},
         MakeTime(2024, 3, 5, 21, 5, 7, 0),
         true,
         L" 9.05.07 PM"},
        // Day-period texts are kept to seven characters.
        {"long day-period text",
         {{L"s1159", L"vormittags"}},
         MakeTime(2024, 3, 5, 8, 0, 0, 0),
         false,
         L" 8:00 vormitt"},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        system::MemoryProfile profile;
        SetIntl(profile, c.intl);
        DateTimeFormatter formatter(&profile);
        EXPECT_EQ(formatter.FormatTime(c.time, c.withSeconds), c.expected);
    }
}

TEST(DateTimeFormatter, FillsTooSmallBuffersWithHashes) {
    // Defaults: a date needs more than 8 characters, a 12-hour time with seconds more than
    // 5 + 1 + 2 + 3 = 11.
    DateTimeFormatter formatter;
    const com::SYSTEMTIME time = MakeTime(2024, 3, 5, 9, 5, 0, 0);
    wchar_t buffer[16];

    // The size includes the terminating null, so 8 gives seven hashes. The room asked for is that
    // of the longest date in this layout, two digits for each part: 8 characters and the null make
    // 9. That is why 3/5/24 is refused at 8 although it would fit.
    formatter.FormatDate(time, buffer, 8);
    EXPECT_STREQ(buffer, L"#######");
    formatter.FormatDate(time, buffer, 9);
    EXPECT_STREQ(buffer, L"3/5/24");

    formatter.FormatTime(time, buffer, 11, true);
    EXPECT_STREQ(buffer, L"##########");
    formatter.FormatTime(time, buffer, 12, true);
    EXPECT_STREQ(buffer, L" 9:05:00 am");
    // Without seconds the longest time is 5 + 3 = 8 characters, so 9 would be needed with the
    // null.
    formatter.FormatTime(time, buffer, 8, false);
    EXPECT_STREQ(buffer, L"#######");

    // A size of 1 has room for the null alone, so the text is empty, without a hash.
    formatter.FormatDate(time, buffer, 1);
    EXPECT_STREQ(buffer, L"");
    // The marker shows that a size of 0 writes nothing at all, not even the null. A null buffer is
    // passed over whatever size is given with it.
    buffer[0] = L'x';
    formatter.FormatDate(time, buffer, 0);
    formatter.FormatTime(time, nullptr, 16, true);
    EXPECT_EQ(buffer[0], L'x');
}

TEST(DateTimeFormatter, FourDigitYearNeedsALongerBuffer) {
    system::MemoryProfile profile;
    SetIntl(profile, {{L"sShortDate", L"MM/dd/yyyy"}});
    DateTimeFormatter formatter(&profile);
    wchar_t buffer[16];
    // Four year digits make the longest date 10 characters, so 11 is the smallest size that works
    // and 10 gives nine hashes.
    formatter.FormatDate(MakeTime(2024, 3, 5, 0, 0, 0, 0), buffer, 10);
    EXPECT_STREQ(buffer, L"#########");
    formatter.FormatDate(MakeTime(2024, 3, 5, 0, 0, 0, 0), buffer, 11);
    EXPECT_STREQ(buffer, L"03/05/2024");
}

TEST(DateTimeFormatter, ReadsTheProfileLazilyAndAgainOnlyOnReload) {
    system::MemoryProfile profile;
    SetIntl(profile, {{L"iDate", L"1"}, {L"sDate", L"."}});
    DateTimeFormatter formatter(&profile);
    const com::SYSTEMTIME time = MakeTime(2024, 3, 5, 0, 0, 0, 0);
    EXPECT_EQ(formatter.FormatDate(time), L"5.3.24");

    ASSERT_TRUE(profile.WriteInt(L"intl", L"iDate", 2));
    // The profile now says year first, but the formatter keeps using the settings it read for the
    // first date.
    EXPECT_EQ(formatter.FormatDate(time), L"5.3.24");
    formatter.ReloadIntlSettings();
    EXPECT_EQ(formatter.FormatDate(time), L"24.3.5");

    // Without a profile the reload goes back to the defaults, so the dot and the year-first order
    // are gone.
    formatter.SetProfile(nullptr);
    formatter.ReloadIntlSettings();
    EXPECT_EQ(formatter.FormatDate(time), L"3/5/24");
}

TEST(IntlSettings, CutsLongTextsAndKeepsDefaultsForMissingKeys) {
    system::MemoryProfile profile;
    SetIntl(
        profile,
        {{L"sShortDate", L"dddd, MMMM dd, yyyy"}, {L"s2359", L"nachmittags"}, {L"iTLZero", L"1"}});
    const IntlSettings settings = ReadIntlSettings(profile);
    // The picture is kept to 15 characters, which here ends just after the second comma and its
    // blank; the day-period text is kept to 7.
    EXPECT_EQ(settings.shortDatePicture, L"dddd, MMMM dd, ");
    EXPECT_EQ(settings.pmText, L"nachmit");
    // The remaining keys except iTLZero were not written, so these are the defaults.
    EXPECT_EQ(settings.amText, L"am");
    EXPECT_EQ(settings.hourLeadingZero, 1);
    EXPECT_EQ(settings.dateOrder, 0);
    EXPECT_EQ(settings.clock24, 0);
    EXPECT_EQ(settings.dateSeparator, L'/');
    EXPECT_EQ(settings.timeSeparator, L':');
}

}  // namespace
}  // namespace torvik::ui
