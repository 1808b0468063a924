/*
 * Checks how item values, qualities and timestamps become display text, and how typed text becomes
 * a typed value or array again. Most tests walk a table of inputs and expected results, with a
 * trace naming the failing row. Array cases build their input with MakeArray and, when parsing,
 * read the result back with ElementsOf. Two pieces of state are process-wide: the time zone, which
 * the fixture resets after each of its tests, and the quality texts, which stay loaded once
 * loaded. The one test that needs them unloaded therefore stands first and outside the fixture.
 */
#include "app/values.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

#include "common/capture_event_sink.h"
#include "platform/com/safearray.h"
#include "platform/system/file_time.h"

namespace torvik::app {
namespace {

using namespace com;

// An array of `runs` contiguous runs of `runLength` elements (one dimension when runs is 0).
template <class T>
Variant MakeArray(VARTYPE elementType, std::vector<T> values, ULONG runLength, ULONG runs = 0) {
    SAFEARRAY* array = nullptr;
    if (runs == 0) {
        array = SafeArrayCreateVector(elementType, 0, runLength);
    } else {
        // The first dimension of a SAFEARRAY varies fastest in memory, so the run length goes
        // first. With runLength 3 and runs 2, the values 1 to 6 lie as the runs 1, 2, 3 and 4, 5,
        // 6, and the flat copy below needs no reordering.
        const SAFEARRAYBOUND bounds[2] = {{runLength, 0}, {runs, 0}};
        array = SafeArrayCreate(elementType, 2, bounds);
    }
    // The copy below is sized by T but the array by elementType. If the two differed, the copy
    // would misplace elements or run past the data.
    EXPECT_EQ(SafeArrayElementSize(elementType), sizeof(T));
    if (!values.empty())
        std::memcpy(array->pvData, values.data(), values.size() * sizeof(T));
    return Variant::FromArray(array);
}

// Returns the elements in memory order, so a two-dimensional array comes back run after run. The
// value must hold an array with a descriptor, and T must have the size of its elements, because
// nothing here checks either.
template <class T>
std::vector<T> ElementsOf(const VARIANT& value) {
    std::vector<T> elements(SafeArrayElementCount(value.parray));
    std::memcpy(elements.data(), value.parray->pvData, elements.size() * sizeof(T));
    return elements;
}

// The variable has to be set before the reload, which is what makes the change take effect for the
// code under test. The setting lasts beyond the calling test unless it is put back.
void SetTimeZone(const char* zone) {
    setenv("TZ", zone, 1);
    system::ReloadTimeZone();
}

// Local time in the tests is UTC unless a test says otherwise.
class Values : public ::testing::Test {
protected:
    // Runs once, before the first test of the fixture, which TearDown could not yet have prepared.
    // Loading the texts here lets these tests also pass when run on their own through a filter.
    static void SetUpTestSuite() {
        SetTimeZone("UTC");
        LoadQualityTexts();
    }
    // Runs after a failed assertion too, so a test that stops early in another zone does not shift
    // the times of the next one.
    void TearDown() override { SetTimeZone("UTC"); }
};

// Must run before any other test of this program loads the texts.
TEST(ValuesBeforeLoading, QualityTextsAreEmptyUntilLoadedAndLoadWhileRead) {
    // Before loading, the lookup gives an empty text, not the "No Value" that an unnamed quality
    // gets afterwards.
    EXPECT_EQ(QualityText(0xC0), L"");
    // Views and the web thread read qualities while the first item loads the texts.
    std::atomic<bool> sawOther{false};
    // The readers start before the load, so their lookups may fall before, during or after it.
    // Only the empty text or the complete "Good" is acceptable; anything else would be a
    // half-loaded table. They report through an atomic flag, which is checked once all have been
    // joined.
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const std::wstring_view text = QualityText(0xC0);
                if (text != L"" && text != L"Good")
                    sawOther = true;
            }
        });
    }
    LoadQualityTexts();
    LoadQualityTexts();  // only the first call loads
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_FALSE(sawOther);
    EXPECT_EQ(QualityText(0xC0), L"Good");
}

TEST_F(Values, QualityTextReadsTheLowByteWithoutLimitBits) {
    struct Row {
        WORD quality;
        std::wstring_view text;
    };
    // The two lowest bits are the limit bits and are masked off before the lookup: 0xDB becomes
    // 0xD8, the local override, and 0x1F becomes 0x1C. 0xDC has neither bit set, so it stays as it
    // is and finds no name.
    const Row rows[] = {
        {0xC3, L"Good"},  // limit bits ignored
        {0xDB, L"Good (Local Override)"},
        {0xDC, L"No Value"},  // not a named quality
        {0x1F, L"Bad (Out of Service)"},
        {0x00, L"Bad"},
        {0x04, L"Bad (Configuration Error)"},
        {0x18, L"Bad (Communications Failed)"},
        {0x40, L"Uncertain"},
        {0x44, L"Uncertain (Last Useable Value)"},
        {0x58, L"Uncertain (Sub-Normal)"},
        {0x4C, L"No Value"},
        {0x80, L"No Value"},
        {0xABC0, L"Good"},  // the vendor byte is not looked at
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.quality);
        EXPECT_EQ(QualityText(row.quality), row.text);
    }
    // With false as the second argument, even a good quality reads "No Value".
    EXPECT_EQ(QualityText(0xC0, false), L"No Value");
    EXPECT_EQ(UnknownValueText(), L"Unknown");
}

TEST_F(Values, ScalarTextsDifferBetweenItemViewAndDialog) {
    struct Row {
        const char* name;
        Variant value;
        std::wstring_view item;
        std::wstring_view dialog;
    };
    // The views differ on purpose. The item view shows true as 1 and a float with six decimals,
    // while the dialog shows the stored -1 of a VARIANT_BOOL and up to six significant digits. A
    // double has six significant digits in both, so 1234567 rounds to 1.23457E+06. The date's
    // fraction .5 is half a day, hence 12:00:00 in UTC.
    const Row rows[] = {
        {"true", Variant(true), L"1", L"-1"},
        {"false", Variant(false), L"0", L"0"},
        {"float", Variant(1.5f), L"1.500000", L"1.5"},
        {"double", Variant(1.5), L"1.5", L"1.5"},
        {"double, six digits", Variant(1234567.0), L"1.23457E+06", L"1.23457E+06"},
        {"double, small", Variant(0.0001), L"0.0001", L"0.0001"},
        {"short", Variant(std::int16_t{-5}), L"-5", L"-5"},
        {"long", Variant(-100000), L"-100000", L"-100000"},
        {"char is signed", Variant(std::int8_t{-5}), L"-5", L"-5"},
        {"byte", Variant(std::uint8_t{200}), L"200", L"200"},
        {"word", Variant(std::uint16_t{65535}), L"65535", L"65535"},
        {"dword", Variant(4294967295u), L"4294967295", L"4294967295"},
        {"string", Variant(L"abc"), L"abc", L"abc"},
        {"no text for I8", Variant(std::int64_t{1}), L"Unknown", L"<Bad VARTYPE>"},
        {"no text for empty", Variant(), L"Unknown", L"<Bad VARTYPE>"},
        {"date in the list", Variant::FromDate(45000.5), L"Unknown", L"12:00:00"},
        {"date out of range", Variant::FromDate(1e9), L"Unknown", L"???"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ItemValueText(row.value, L"Tag", true), row.item);
        // The limit of 100 is longer than any text in the table, so cutting plays no part here.
        EXPECT_EQ(DialogValueText(row.value, L"Tag", true, 100), row.dialog);
    }
}

TEST_F(Values, ItemNotAcceptedByItsServerShowsUnknown) {
    // The value 5 has a text in both views, so the false flag alone brings about "Unknown".
    EXPECT_EQ(ItemValueText(Variant(5), L"Tag", false), L"Unknown");
    EXPECT_EQ(DialogValueText(Variant(5), L"Tag", false, 100), L"Unknown");
}

TEST_F(Values, DialogTextIsCutToTheBuffer) {
    // The limit counts characters of text with no room taken for a terminator: 3 keeps all of
    // "abc", and 0 leaves nothing.
    EXPECT_EQ(DialogValueText(Variant(L"abcdef"), L"Tag", true, 3), L"abc");
    EXPECT_EQ(DialogValueText(Variant(123456), L"Tag", true, 0), L"");
}

TEST_F(Values, DialogDateIsLocalTime) {
    // POSIX zone strings count westward, so CET-1 is one hour ahead of UTC and noon is shown as
    // 13:00.
    SetTimeZone("CET-1");
    EXPECT_EQ(DialogValueText(Variant::FromDate(45000.5), L"Tag", true, 100), L"13:00:00");
}

TEST_F(Values, ArrayTextsGroupEachRun) {
    struct Row {
        const char* name;
        Variant value;
        std::wstring_view text;
    };
    // Each contiguous run gets its own pair of brackets, even a run of one element. An empty array
    // keeps both brackets with their inner blanks, which is why two spaces stand between them.
    const Row rows[] = {
        {"long", MakeArray<LONG>(VT_I4, {1, 2, 3}, 3), L"[ 1, 2, 3 ]"},
        {"short, 2 runs", MakeArray<SHORT>(VT_I2, {1, 2, 3, 4}, 2, 2), L"[ 1, 2 ] [ 3, 4 ]"},
        {"runs of 3", MakeArray<LONG>(VT_I4, {1, 2, 3, 4, 5, 6}, 3, 2), L"[ 1, 2, 3 ] [ 4, 5, 6 ]"},
        {"one element per run", MakeArray<LONG>(VT_I4, {7, 8}, 1, 2), L"[ 7 ] [ 8 ]"},
        {"no elements", MakeArray<LONG>(VT_I4, {}, 0), L"[  ]"},
        {"float as %G", MakeArray<float>(VT_R4, {1.5f, 0.1f}, 2), L"[ 1.5, 0.1 ]"},
        {"double", MakeArray<double>(VT_R8, {1e20, -2.25}, 2), L"[ 1E+20, -2.25 ]"},
        {"char is signed", MakeArray<std::int8_t>(VT_I1, {-1, 5}, 2), L"[ -1, 5 ]"},
        {"byte", MakeArray<std::uint8_t>(VT_UI1, {255, 0}, 2), L"[ 255, 0 ]"},
        {"word", MakeArray<std::uint16_t>(VT_UI2, {65535}, 1), L"[ 65535 ]"},
        {"dword", MakeArray<ULONG>(VT_UI4, {4294967295u}, 1), L"[ 4294967295 ]"},
        {"boolean arrays have no text", MakeArray<VARIANT_BOOL>(VT_BOOL, {-1}, 1), L"Unknown"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ItemValueText(row.value, L"Tag", true), row.text);
    }
    // One element is created but no values are copied, since the element type alone decides the
    // outcome. As with scalars, the two views word it differently.
    const Variant texts = MakeArray<BSTR>(VT_BSTR, {}, 1);
    EXPECT_EQ(ItemValueText(texts, L"Tag", true), L"Unknown");
    EXPECT_EQ(DialogValueText(texts, L"Tag", true, 100), L"<Bad VARTYPE>");
}

TEST_F(Values, ArrayWithoutDescriptorShowsQuestionMarksAndLogsEachTime) {
    test::CaptureEventSink events;
    // A plain VARIANT rather than a Variant, so no destructor acts on the deliberately broken
    // contents.
    VARIANT broken{};
    broken.vt = VT_ARRAY | VT_I4;
    broken.parray = nullptr;
    EXPECT_EQ(ItemValueText(broken, L"Dev.Tag1", true), L"???");
    EXPECT_EQ(DialogValueText(broken, L"Dev.Tag1", true, 100), L"???");
    const auto logged = events.Events();
    // One entry for each of the two calls: repeats for the same item are not suppressed. The
    // assertion is fatal because the lines after it index into the list.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].kind, kEventError);
    EXPECT_EQ(logged[0].text, L"Invalid array data for item 'Dev.Tag1'.");

    // Types without a text never look at the descriptor, so nothing is logged for them.
    events.Clear();
    broken.vt = VT_ARRAY | VT_BSTR;
    EXPECT_EQ(ItemValueText(broken, L"Dev.Tag1", true), L"Unknown");
    EXPECT_TRUE(events.Events().empty());
}

TEST_F(Values, ArrayWhoseElementSizeDisagreesIsNotRead) {
    // A descriptor claiming 2-byte elements under a Long array would be read past its end.
    Variant value = MakeArray<SHORT>(VT_I2, {1, 2}, 2);
    // Only the type tag changes; the descriptor still describes two 2-byte elements. Reading them
    // as Longs would take 8 bytes where 4 exist.
    value.vt = VT_ARRAY | VT_I4;
    EXPECT_EQ(ItemValueText(value, L"Tag", true), L"Unknown");
    value.vt = VT_ARRAY | VT_I2;  // so that it is destroyed as what it is
}

FILETIME FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm takes the fields as UTC whatever zone is set, so the stamp does not depend on the
    // current TZ. The sum moves the start from 1970 to 1601 and counts in 100 ns ticks; the added
    // 1234567 ticks are about 0.12 s, a fraction that TimestampText has to drop.
    const auto unixSeconds = static_cast<std::uint64_t>(timegm(&fields));
    return FileTimeFromUInt64((unixSeconds + 11644473600ull) * 10000000ull + 1234567);
}

TEST_F(Values, TimestampIsLocalTimeWithoutFraction) {
    const FILETIME stamp = FileTimeOf(2023, 3, 5, 7, 8, 9);
    EXPECT_EQ(TimestampText(stamp, true), L"2023-03-05T07:08:09");
    EXPECT_EQ(TimestampText(stamp, false), L"N/A");
    SetTimeZone("CET-1");
    EXPECT_EQ(TimestampText(stamp, true), L"2023-03-05T08:08:09");
    SetTimeZone("UTC");
    // A file time with its top bit set cannot be converted and gives an empty text, unlike the
    // "N/A" of a stamp flagged as absent.
    EXPECT_EQ(TimestampText(FileTimeFromUInt64(0x8000000000000000ull), true), L"");
}

TEST_F(Values, ValueFromTextReadsLeadingIntegersAndCutsThem) {
    struct Row {
        const char* name;
        std::wstring_view text;
        VARTYPE type;
        Variant expected;
    };
    // Narrow integers keep only their low bits: 70000 - 65536 = 4464 and 300 - 256 = 44. A Long is
    // held at its limit instead, and a float beyond its range becomes infinity. Text without
    // digits gives 0 rather than a failure.
    const Row rows[] = {
        {"stops at letters", L"12abc", VT_I4, Variant(12)},
        {"no digits is 0", L"abc", VT_I4, Variant(0)},
        {"stops at the point", L"3.7", VT_I4, Variant(3)},
        {"blanks and sign", L"  -42", VT_I2, Variant(std::int16_t{-42})},
        {"cut to 16 bits", L"70000", VT_I2, Variant(std::int16_t{4464})},
        {"word wraps", L"-1", VT_UI2, Variant(std::uint16_t{65535})},
        {"cut to 8 bits", L"300", VT_UI1, Variant(std::uint8_t{44})},
        {"char", L"-1", VT_I1, Variant(std::int8_t{-1})},
        {"256 is false", L"256", VT_BOOL, Variant(false)},
        {"1 is true", L"1", VT_BOOL, Variant(true)},
        {"long held at its limit", L"99999999999", VT_I4, Variant(2147483647)},
        {"dword of -1", L"-1", VT_UI4, Variant(4294967295u)},
        // The whole DWord range is writable, beyond what a 32-bit long carries.
        {"dword above 2^31", L"4000000000", VT_UI4, Variant(4000000000u)},
        {"float", L"1.5", VT_R4, Variant(1.5f)},
        {"float beyond its range", L"-1e300", VT_R4,
         Variant(-std::numeric_limits<float>::infinity())},
        {"double stops at junk", L" 2.5e2x", VT_R8, Variant(250.0)},
        {"string", L"some text", VT_BSTR, Variant(L"some text")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto value = ValueFromText(row.text, row.type);
        ASSERT_TRUE(value.has_value());
        ASSERT_EQ(value->vt, row.expected.vt);
        // Strings are compared by content because each value has its own BSTR pointer. Other types
        // are compared through all 8 bytes of the union, so stray bits above a narrow value would
        // fail the test as well.
        if (row.type == VT_BSTR)
            EXPECT_EQ(value->Text(), row.expected.Text());
        else
            EXPECT_EQ(value->llVal, row.expected.llVal);
    }
    // The text "1" is a valid number, so the refusal comes from the type alone.
    const VARTYPE refused[] = {VT_EMPTY, VT_DATE, VT_I8, VT_ARRAY | VT_I4, VT_CY};
    for (VARTYPE type : refused) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(ValueFromText(L"1", type).has_value());
    }
}

TEST_F(Values, ArrayFromTextFillsRowByRow) {
    struct Row {
        const char* name;
        std::wstring_view text;
        std::vector<SHORT> expected;  // of a 2 x 2 template {10, 20, 30, 40}
    };
    // A token fills the next element, and a closing bracket moves on to the start of the next row.
    // In "[ 7 ] [ 8 ]" the 7 goes to index 0 and the 8 to index 2, while 20 and 40 stay from the
    // template. Elements that get no token, or an empty one, keep the template's value.
    const Row rows[] = {
        {"both rows", L"[ 1, 2 ] [ 3, 4 ]", {1, 2, 3, 4}},
        {"first element only", L"5", {5, 20, 30, 40}},
        {"first of each row", L"[ 7 ] [ 8 ]", {7, 20, 8, 40}},
        {"empty token keeps", L"1,,3", {1, 20, 3, 40}},
        {"without brackets runs on", L"1, 2, 3, 4", {1, 2, 3, 4}},
        {"extra tokens ignored", L"1,2,3,4,5,6", {1, 2, 3, 4}},
        {"extra rows ignored", L"[1][2][3]", {1, 20, 2, 40}},
        {"cut to the element", L"70000", {4464, 20, 30, 40}},
        {"nothing", L"", {10, 20, 30, 40}},
    };
    const Variant templ = MakeArray<SHORT>(VT_I2, {10, 20, 30, 40}, 2, 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto value = ArrayFromText(row.text, templ);
        ASSERT_TRUE(value.has_value());
        ASSERT_EQ(value->vt, VT_ARRAY | VT_I2);
        // The result must be an array of its own. All rows share one template, and the check after
        // the loop confirms that none of them wrote into it.
        EXPECT_NE(value->parray, templ.parray);
        EXPECT_EQ(ElementsOf<SHORT>(*value), row.expected);
    }
    EXPECT_EQ(ElementsOf<SHORT>(templ), (std::vector<SHORT>{10, 20, 30, 40}));
}

TEST_F(Values, ArrayFromTextReadsRealsAndStopsAfterTheLimit) {
    const Variant reals = MakeArray<double>(VT_R8, {0, 0, 0}, 3);
    const auto value = ArrayFromText(L"[ 1.5, x, -2e1 ]", reals);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(ElementsOf<double>(*value), (std::vector<double>{1.5, 0, -20}));

    const Variant floats = MakeArray<float>(VT_R4, {9}, 1);
    // The digit stands one character past the limit and is not read, so only blanks remain and the
    // template's 9 is kept. With one blank fewer, the 5 is the last character read.
    const std::wstring beyond = std::wstring(kMaxArrayTextLength, L' ') + L"5";
    EXPECT_EQ(ElementsOf<float>(*ArrayFromText(beyond, floats)), std::vector<float>{9});
    const std::wstring within = std::wstring(kMaxArrayTextLength - 1, L' ') + L"5";
    EXPECT_EQ(ElementsOf<float>(*ArrayFromText(within, floats)), std::vector<float>{5});
}

TEST_F(Values, ArrayFromTextKeepsBooleanArraysAndRefusesOtherTemplates) {
    // For a Boolean template the call succeeds but ignores the text: "0, 1" does not swap the
    // flags.
    const Variant flags = MakeArray<VARIANT_BOOL>(VT_BOOL, {-1, 0}, 2);
    const auto kept = ArrayFromText(L"0, 1", flags);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(ElementsOf<VARIANT_BOOL>(*kept), (std::vector<VARIANT_BOOL>{-1, 0}));

    EXPECT_FALSE(ArrayFromText(L"1", Variant(5)).has_value());
    VARIANT noDescriptor{};
    noDescriptor.vt = VT_ARRAY | VT_I4;
    EXPECT_FALSE(ArrayFromText(L"1", noDescriptor).has_value());
    // Three dimensions of one element each: the array is as small as can be, so it is refused for
    // its number of dimensions.
    const SAFEARRAYBOUND bounds[3] = {{1, 0}, {1, 0}, {1, 0}};
    const Variant cube = Variant::FromArray(SafeArrayCreate(VT_I4, 3, bounds));
    EXPECT_FALSE(ArrayFromText(L"1", cube).has_value());
}

TEST_F(Values, ParseDoubleReadsAsAtofInTheCLocale) {
    struct Row {
        std::wstring_view text;
        double expected;
    };
    // The longest leading part that forms a decimal number counts, and 0 stands for none. Infinity
    // by name and hexadecimal are not recognised: "0x10" stops after its first 0.
    const Row rows[] = {
        {L"1.5", 1.5},   {L"  -2.5e3xyz", -2500},
        {L"abc", 0},     {L"1e", 1},  // an exponent without digits is not read
        {L"1e+", 1},     {L".5", 0.5},
        {L"5.", 5},      {L"+.e1", 0},
        {L"1,5", 1},  // the "C" decimal point only
        {L"inf", 0},     {L"0x10", 0},
        {L"\u00e91", 0},  // a character of the code page that is no digit
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
        EXPECT_EQ(ParseDouble(row.text), row.expected);
    }
    // A number too large for a double becomes infinity, not 0 or the largest finite value.
    EXPECT_TRUE(std::isinf(ParseDouble(L"1e400")));
    // Only the first 255 bytes are read: "12" at bytes 255 and 256 reads as "1".
    EXPECT_EQ(ParseDouble(std::wstring(254, L' ') + L"12"), 1);
}

}  // namespace
}  // namespace torvik::app
