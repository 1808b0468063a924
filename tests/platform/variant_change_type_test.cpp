/*
 * Checks VariantChangeType, which converts a VARIANT to another type, over numbers, texts, dates,
 * arrays and references. The scalar tests are tables of Case rows that RunCases converts one by
 * one, comparing the HRESULT and, where success is expected, the value through SameValue. The
 * array tests build their input with Vector and mostly read results back with Elements; both copy
 * raw element bytes, so they have to settle who owns each text. A failed conversion must leave the
 * destination as it was, which RunCases checks on its failing rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/com/safearray.h"
#include "platform/com/variant.h"

namespace torvik::com {
namespace {

// Takes the stored integer, which counts ten-thousandths: Currency(25000) is 2.5 and
// Currency(-2500) is -0.25.
Variant Currency(std::int64_t scaled) {
    CY value;
    value.int64 = scaled;
    return Variant::FromCurrency(value);
}

Variant Empty() {
    return Variant();
}
// VT_NULL carries no value, so setting the type is enough.
Variant Null() {
    Variant v;
    v.vt = VT_NULL;
    return v;
}

// Whether two scalar VARIANTs hold the same type and value (texts by content).
::testing::AssertionResult SameValue(const VARIANT& actual, const VARIANT& expected) {
    // The right number in the wrong type is a failure too. With equal types, the switch below can
    // read the same union member from both sides.
    if (actual.vt != expected.vt)
        return ::testing::AssertionFailure() << "type " << actual.vt << " not " << expected.vt;
    bool same = false;
    switch (expected.vt) {
        case VT_BSTR:
            same = Variant(actual).Text() == Variant(expected).Text();
            break;
        case VT_R4:
            // Floats must match exactly, while doubles and dates get a small tolerance; for a
            // date, 1e-9 of a day is under a tenth of a millisecond.
            same = actual.fltVal == expected.fltVal;
            break;
        case VT_R8:
        case VT_DATE:
            same = std::fabs(actual.dblVal - expected.dblVal) < 1e-9;
            break;
        case VT_EMPTY:
        case VT_NULL:
            same = true;
            break;
        default:
            // Compares only the bytes the type occupies, such as 2 for VT_I2, because the rest of
            // the 8-byte value may hold leftovers.
            same =
                std::memcmp(&actual.llVal, &expected.llVal, SafeArrayElementSize(expected.vt)) == 0;
            break;
    }
    if (same)
        return ::testing::AssertionSuccess();
    // The value is turned into text only for the failure message, so the HRESULT of this
    // conversion is not needed.
    Variant shown;
    (void)VariantChangeType(&shown, &actual, 0, VT_BSTR);
    return ::testing::AssertionFailure()
           << "value " << std::string(shown.Text().begin(), shown.Text().end());
}

// One conversion to try. The source and expected values are Variants and so own their texts for as
// long as the table lives. Rows that expect a failure pass {} as the expected value, and most rows
// leave flags at 0.
struct Case {
    const char* name;
    Variant source;
    VARTYPE target;
    HRESULT hr;
    Variant expected;  // ignored on failure
    USHORT flags = 0;
};

// Runs each row with a destination of its own. The checks are EXPECT and not ASSERT, so a failing
// row does not hide those after it; the trace names the row.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Variant result(std::int32_t{12345});  // a failure must leave it alone
        const HRESULT hr = VariantChangeType(&result, &c.source, c.flags, c.target);
        EXPECT_EQ(hr, c.hr) << HresultName(hr);
        // Branches on the expected code, not the returned one, so a conversion that wrongly fails
        // is also reported by the value it left behind.
        if (SUCCEEDED(c.hr))
            EXPECT_TRUE(SameValue(result, c.expected));
        else
            EXPECT_EQ(result.lVal, 12345);
    }
}

// Rounding comes before the range check, so parity decides at the edges: -32768.5 goes to -32768
// and fits VT_I2, while 255.5 goes to 256 and is too large for VT_UI1. A negative real reaches an
// unsigned type only if it rounds to 0: -0.4 does, -0.6 becomes -1 and overflows. NaN is reported
// as an overflow as well.
TEST(VariantChangeType, RealsRoundHalfToEvenAndOverflowAtTheEdges) {
    // A real becomes currency by scaling and then rounding: 1.23456 gives 12345.6 and is stored as
    // 12346. The limit applies to the scaled value, so 1e18 overflows because 1e22 does not fit in
    // 64 bits.
    RunCases({
        {"2.5 to even", Variant(2.5), VT_I4, S_OK, Variant(2)},
        {"3.5 to even", Variant(3.5), VT_I4, S_OK, Variant(4)},
        {"-2.5 to even", Variant(-2.5), VT_I4, S_OK, Variant(-2)},
        {"-3.5 to even", Variant(-3.5), VT_I2, S_OK, Variant(std::int16_t{-4})},
        {"0.5 to even", Variant(0.5), VT_UI1, S_OK, Variant(std::uint8_t{0})},
        {"just above half", Variant(2.5001), VT_I4, S_OK, Variant(3)},
        // 32767.5 rounds to 32768, one past the top of VT_I2.
        {"32767.5 overflows I2", Variant(32767.5), VT_I2, DISP_E_OVERFLOW, {}},
        {"32766.5 rounds down", Variant(32766.5), VT_I2, S_OK, Variant(std::int16_t{32766})},
        {"-32768.5 rounds to even", Variant(-32768.5), VT_I2, S_OK, Variant(std::int16_t{-32768})},
        {"255.5 overflows UI1", Variant(255.5f), VT_UI1, DISP_E_OVERFLOW, {}},
        {"negative to unsigned", Variant(-0.6), VT_UI4, DISP_E_OVERFLOW, {}},
        {"-0.4 to unsigned is 0", Variant(-0.4), VT_UI4, S_OK, Variant(0u)},
        {"huge to I8", Variant(1e300), VT_I8, DISP_E_OVERFLOW, {}},
        {"NaN to integer",
         Variant(std::numeric_limits<double>::quiet_NaN()),
         VT_I4,
         DISP_E_OVERFLOW,
         {}},
        {"huge to R4", Variant(1e300), VT_R4, DISP_E_OVERFLOW, {}},
        {"R8 to R4", Variant(0.25), VT_R4, S_OK, Variant(0.25f)},
        {"date rounds too", Variant::FromDate(2.5), VT_I4, S_OK, Variant(2)},
        {"currency 2.5 to even", Currency(25000), VT_I4, S_OK, Variant(2)},
        {"currency 3.5 to even", Currency(35000), VT_I4, S_OK, Variant(4)},
        {"currency -2.5 to even", Currency(-25000), VT_I4, S_OK, Variant(-2)},
        {"real to currency", Variant(1.23456), VT_CY, S_OK, Currency(12346)},
        {"currency to real", Currency(-12500), VT_R8, S_OK, Variant(-1.25)},
        {"real beyond currency", Variant(1e18), VT_CY, DISP_E_OVERFLOW, {}},
    });
}

// Values are compared with the limits of the target and their bits are never reinterpreted: -1
// does not turn into 0xFFFFFFFF, nor the largest VT_UI4 into -1.
TEST(VariantChangeType, IntegersCheckTheTargetRange) {
    // Currency multiplies by 10000, so -3 is stored as -30000, and 2^62 overflows although it fits
    // in VT_I8. An integer becomes a date as a count of days; 10000000 days is more than 27000
    // years, past the last year, 9999.
    RunCases({
        {"-1 to UI4", Variant(-1), VT_UI4, DISP_E_OVERFLOW, {}},
        {"65535 fits UI2", Variant(65535), VT_UI2, S_OK, Variant(std::uint16_t{65535})},
        {"65536 overflows UI2", Variant(65536), VT_UI2, DISP_E_OVERFLOW, {}},
        {"-128 fits I1", Variant(std::int16_t{-128}), VT_I1, S_OK, Variant(std::int8_t{-128})},
        {"-129 overflows I1", Variant(std::int16_t{-129}), VT_I1, DISP_E_OVERFLOW, {}},
        {"UI4 max to I4", Variant(0xFFFFFFFFu), VT_I4, DISP_E_OVERFLOW, {}},
        {"UI4 max to INT", Variant(0xFFFFFFFFu), VT_INT, DISP_E_OVERFLOW, {}},
        {"I8 max to UI8", Variant(std::numeric_limits<std::int64_t>::max()), VT_UI8, S_OK,
         Variant(std::uint64_t{0x7FFFFFFFFFFFFFFF})},
        {"UI8 max to I8",
         Variant(std::numeric_limits<std::uint64_t>::max()),
         VT_I8,
         DISP_E_OVERFLOW,
         {}},
        {"integer to currency", Variant(-3), VT_CY, S_OK, Currency(-30000)},
        {"I8 beyond currency", Variant(std::int64_t{1} << 62), VT_CY, DISP_E_OVERFLOW, {}},
        {"integer to date", Variant(2), VT_DATE, S_OK, Variant::FromDate(2.0)},
        {"date out of years", Variant(10000000), VT_DATE, DISP_E_OVERFLOW, {}},
    });
}

// Blanks around the number are skipped, and all that remains must be one decimal number. The codes
// keep two failures apart: text that is no number gives DISP_E_TYPEMISMATCH, a number too large
// for the target gives DISP_E_OVERFLOW. A number too small for a double, such as 1e-999, is no
// failure and gives 0.
TEST(VariantChangeType, TextParsesAsNumbersOrFails) {
    // The VT_UI8 maximum shows that whole numbers cannot take the way through a double:
    // 18446744073709551615 would round up to 2^64 there and be refused.
    RunCases({
        {"blanks around", Variant(L" 42 "), VT_I4, S_OK, Variant(42)},
        {"exponent", Variant(L"-1.5e3"), VT_I4, S_OK, Variant(-1500)},
        {"plus sign", Variant(L"+7"), VT_UI1, S_OK, Variant(std::uint8_t{7})},
        {"fraction rounds to even", Variant(L"2.5"), VT_I2, S_OK, Variant(std::int16_t{2})},
        {"real", Variant(L"\t3.25 "), VT_R8, S_OK, Variant(3.25)},
        {"point first", Variant(L"-.5"), VT_R8, S_OK, Variant(-0.5)},
        {"point last", Variant(L"5."), VT_R4, S_OK, Variant(5.0f)},
        {"UI8 max exactly", Variant(L"18446744073709551615"), VT_UI8, S_OK,
         Variant(std::numeric_limits<std::uint64_t>::max())},
        {"past UI8", Variant(L"18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, {}},
        {"past I4", Variant(L"1e10"), VT_I4, DISP_E_OVERFLOW, {}},
        {"past double", Variant(L"1e999"), VT_R8, DISP_E_OVERFLOW, {}},
        {"below double is 0", Variant(L"1e-999"), VT_R8, S_OK, Variant(0.0)},
        {"currency", Variant(L"12.34567"), VT_CY, S_OK, Currency(123457)},
        // Text that is not a whole number is refused, never read in part.
        {"trailing letters", Variant(L"12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"empty", Variant(L""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"blanks only", Variant(L"   "), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"point alone", Variant(L"."), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"exponent without digits", Variant(L"1e"), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {"hexadecimal", Variant(L"0x10"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"two signs", Variant(L"+-1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"inner blank", Variant(L"1 2"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"infinity word", Variant(L"inf"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    });
}

// True is stored as -1, all bits set. It stays -1 in signed and real types, but VT_UI1 takes the
// low byte, 255, where an integer -1 would overflow.
TEST(VariantChangeType, BooleansAreMinusOneAndReadFromWordsOrNumbers) {
    // A number is true if it is not zero, and it is tested before any rounding: 0.4 is true
    // although it rounds to 0 as an integer, and so is Currency(1), which is 0.0001. Without flags
    // a boolean is written as "-1" or "0"; either of the two flags used here asks for the word.
    RunCases({
        {"True", Variant(L"True"), VT_BOOL, S_OK, Variant(true)},
        {"false any case", Variant(L"fAlSe"), VT_BOOL, S_OK, Variant(false)},
        {"word with blanks", Variant(L" TRUE "), VT_BOOL, S_OK, Variant(true)},
        {"numeric zero", Variant(L"0"), VT_BOOL, S_OK, Variant(false)},
        {"numeric nonzero", Variant(L"-2.5"), VT_BOOL, S_OK, Variant(true)},
        {"other word", Variant(L"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
        {"true as text", Variant(true), VT_BSTR, S_OK, Variant(L"-1")},
        {"false as text", Variant(false), VT_BSTR, S_OK, Variant(L"0")},
        {"true as word", Variant(true), VT_BSTR, S_OK, Variant(L"True"), VARIANT_ALPHABOOL},
        {"false as word", Variant(false), VT_BSTR, S_OK, Variant(L"False"), VARIANT_LOCALBOOL},
        {"true to I2", Variant(true), VT_I2, S_OK, Variant(std::int16_t{-1})},
        {"true to UI1 sets all bits", Variant(true), VT_UI1, S_OK, Variant(std::uint8_t{255})},
        {"true to R8", Variant(true), VT_R8, S_OK, Variant(-1.0)},
        {"small real is true", Variant(0.4), VT_BOOL, S_OK, Variant(true)},
        {"zero is false", Variant(0), VT_BOOL, S_OK, Variant(false)},
        {"currency is true", Currency(1), VT_BOOL, S_OK, Variant(true)},
    });
}

// A double is written with up to 15 significant digits and a float with up to 7, without trailing
// zeros. The exponent form starts below 0.0001 or when the whole part needs more digits than that:
// 1234567 stays plain as a float, while 16777216 becomes 1.677722E+07.
TEST(VariantChangeType, NumbersBecomeInvariantText) {
    // The 64-bit limits must come out digit for digit, which 15 significant digits could not give.
    // For Currency(-2500) the whole part is 0 and has no sign of its own, so the minus of "-0.25"
    // has to come from the full value.
    RunCases({
        {"tenth", Variant(0.1), VT_BSTR, S_OK, Variant(L"0.1")},
        {"third, 15 digits", Variant(1.0 / 3), VT_BSTR, S_OK, Variant(L"0.333333333333333")},
        {"large exponent", Variant(1e20), VT_BSTR, S_OK, Variant(L"1E+20")},
        {"small exponent", Variant(1e-5), VT_BSTR, S_OK, Variant(L"1E-05")},
        {"no exponent yet", Variant(0.0001), VT_BSTR, S_OK, Variant(L"0.0001")},
        {"15 digits then exponent", Variant(123456789012345678.0), VT_BSTR, S_OK,
         Variant(L"1.23456789012346E+17")},
        {"negative", Variant(-2.5), VT_BSTR, S_OK, Variant(L"-2.5")},
        {"float tenth", Variant(0.1f), VT_BSTR, S_OK, Variant(L"0.1")},
        {"float third, 7 digits", Variant(1.0f / 3), VT_BSTR, S_OK, Variant(L"0.3333333")},
        {"float of 7 digits", Variant(1234567.0f), VT_BSTR, S_OK, Variant(L"1234567")},
        {"float past 7 digits", Variant(16777216.0f), VT_BSTR, S_OK, Variant(L"1.677722E+07")},
        {"I1", Variant(std::int8_t{-5}), VT_BSTR, S_OK, Variant(L"-5")},
        {"UI8 max", Variant(std::numeric_limits<std::uint64_t>::max()), VT_BSTR, S_OK,
         Variant(L"18446744073709551615")},
        {"I8 min", Variant(std::numeric_limits<std::int64_t>::min()), VT_BSTR, S_OK,
         Variant(L"-9223372036854775808")},
        {"currency", Currency(15000), VT_BSTR, S_OK, Variant(L"1.5")},
        {"negative currency below one", Currency(-2500), VT_BSTR, S_OK, Variant(L"-0.25")},
        {"whole currency", Currency(1000000), VT_BSTR, S_OK, Variant(L"100")},
        {"text to text", Variant(L"same"), VT_BSTR, S_OK, Variant(L"same")},
    });
}

// A date counts days from 12/30/1899, with the time as the fraction: 45000.5 is noon on 3/15/2023.
// Day 0 is written as a time alone, and midnight on another day as a date alone. Before day 0 the
// fraction still runs forward from midnight, so -1.25 is 6:00 AM on 12/29/1899 and not 6:00 PM on
// the day before.
TEST(VariantChangeType, DatesConvertToAndFromText) {
    // Reading text follows the same rules: a time alone falls on day 0, so 18:00 gives 0.75, and
    // 12:00 am is 0 and not half a day. A number of days past the last year is an overflow, while
    // text that is no date is a type mismatch.
    RunCases({
        {"day 0 is a time", Variant::FromDate(0.0), VT_BSTR, S_OK, Variant(L"12:00:00 AM")},
        {"date and time", Variant::FromDate(45000.5), VT_BSTR, S_OK,
         Variant(L"3/15/2023 12:00:00 PM")},
        {"midnight is the date", Variant::FromDate(45000.0), VT_BSTR, S_OK, Variant(L"3/15/2023")},
        {"evening on day 0", Variant::FromDate(0.75), VT_BSTR, S_OK, Variant(L"6:00:00 PM")},
        {"before the epoch", Variant::FromDate(-1.25), VT_BSTR, S_OK,
         Variant(L"12/29/1899 6:00:00 AM")},
        {"beyond the years", Variant::FromDate(3e6), VT_BSTR, DISP_E_OVERFLOW, {}},
        {"written form", Variant(L"3/15/2023 12:00:00 PM"), VT_DATE, S_OK,
         Variant::FromDate(45000.5)},
        {"ISO form", Variant(L"2023-03-15T12:00:00"), VT_DATE, S_OK, Variant::FromDate(45000.5)},
        {"ISO without seconds", Variant(L" 2023-03-15 06:00 "), VT_DATE, S_OK,
         Variant::FromDate(45000.25)},
        {"date only", Variant(L"1/1/1900"), VT_DATE, S_OK, Variant::FromDate(2.0)},
        {"time only, 24-hour", Variant(L"18:00"), VT_DATE, S_OK, Variant::FromDate(0.75)},
        {"midnight AM", Variant(L"12:00 am"), VT_DATE, S_OK, Variant::FromDate(0.0)},
        {"before the epoch read back", Variant(L"12/29/1899 6:00:00 AM"), VT_DATE, S_OK,
         Variant::FromDate(-1.25)},
        // Impossible dates and times are refused rather than moved into range.
        {"hour 13 PM", Variant(L"13:00 PM"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
        {"February 30", Variant(L"2/30/2023"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
        {"words", Variant(L"tomorrow"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
        {"trailing text", Variant(L"1/1/1900 x"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
        {"date to real", Variant::FromDate(1.5), VT_R8, S_OK, Variant(1.5)},
    });
}

// Empty acts as the zero value of the target: 0, an empty text or false. Null and error values do
// not act as zero: turning them into a number is a type mismatch, as is turning a number into
// either.
TEST(VariantChangeType, EmptyNullAndErrorFollowFixedRules) {
    // DISP_E_TYPEMISMATCH means that the target type exists but the value cannot become it.
    // DISP_E_BADVARTYPE rejects the target itself: 15 is no VARTYPE, and a VT_BYREF target would
    // need storage to point at.
    RunCases({
        {"empty to I4", Empty(), VT_I4, S_OK, Variant(0)},
        {"empty to text", Empty(), VT_BSTR, S_OK, Variant(L"")},
        {"empty to bool", Empty(), VT_BOOL, S_OK, Variant(false)},
        {"empty to null", Empty(), VT_NULL, S_OK, Null()},
        {"anything to empty", Variant(L"x"), VT_EMPTY, S_OK, Empty()},
        {"null to null", Null(), VT_NULL, S_OK, Null()},
        {"null to I4", Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"null to text", Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
        {"I4 to null", Variant(1), VT_NULL, DISP_E_TYPEMISMATCH, {}},
        {"error to error", Variant::FromError(E_FAIL), VT_ERROR, S_OK, Variant::FromError(E_FAIL)},
        {"error to I4", Variant::FromError(E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"I4 to error", Variant(1), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
        {"I4 to interface", Variant(1), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
        {"to no such type", Variant(1), 15, DISP_E_BADVARTYPE, {}},
        {"to a reference", Variant(1), VT_BYREF | VT_I4, DISP_E_BADVARTYPE, {}},
    });
}

// Builds a one-dimensional array with lower bound 0, converting each value to the element type
// first. It suits types whose value lies in the 8-byte union of a VARIANT, so not VT_VARIANT. The
// result holds the very array that the loop fills through the raw pointer, and no separate release
// is needed.
Variant Vector(VARTYPE type, std::initializer_list<Variant> values) {
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(values.size()));
    Variant result = Variant::FromArray(array);
    LONG index = 0;
    for (const Variant& value : values) {
        void* slot = nullptr;
        EXPECT_EQ(SafeArrayPtrOfIndex(array, &index, &slot), S_OK);
        ++index;
        Variant element;
        EXPECT_EQ(VariantChangeType(&element, &value, 0, type), S_OK);
        VARIANT moved;
        // Without Detach, the destructor of element would free a text that the array now points
        // to.
        element.Detach(&moved);  // the slot takes over any text
        // Only the value is copied, not the type tag, because the array stores bare elements.
        std::memcpy(slot, &moved.llVal, SafeArrayElementSize(type));
    }
    return result;
}

// The elements of an array VARIANT, each as a VARIANT of the element type.
std::vector<Variant> Elements(const VARIANT& array) {
    std::vector<Variant> result;
    // Drops the VT_ARRAY flag and leaves the element type.
    const VARTYPE type = array.vt & VT_TYPEMASK;
    const std::size_t count = SafeArrayElementCount(array.parray);
    for (std::size_t i = 0; i < count; ++i) {
        Variant element;
        element.vt = type;
        // The copy goes into an 8-byte value, so the elements must not be larger. Arrays of
        // VT_VARIANT cannot be read this way.
        std::memcpy(
            &element.llVal,
            static_cast<const std::byte*>(array.parray->pvData) + i * array.parray->cbElements,
            array.parray->cbElements);
        // For a moment element and the array refer to the same text. The copy gets its own, and
        // resetting the type keeps the destructor from freeing the one in the array.
        result.push_back(element);  // a deep copy
        element.vt = VT_EMPTY;      // the array keeps its own text
    }
    return result;
}

TEST(VariantChangeType, ArraysConvertElementByElement) {
    const Variant longs = Vector(VT_I4, {Variant(1), Variant(-2), Variant(3)});
    Variant reals;
    ASSERT_EQ(VariantChangeType(&reals, &longs, 0, VT_ARRAY | VT_R8), S_OK);
    ASSERT_EQ(reals.vt, VT_ARRAY | VT_R8);
    // The result is a new array; the source keeps its own.
    EXPECT_NE(reals.parray, longs.parray);
    const auto realElements = Elements(reals);
    ASSERT_EQ(realElements.size(), 3u);
    EXPECT_TRUE(SameValue(realElements[1], Variant(-2.0)));

    Variant texts;
    ASSERT_EQ(VariantChangeType(&texts, &longs, 0, VT_ARRAY | VT_BSTR), S_OK);
    EXPECT_TRUE(SameValue(Elements(texts)[2], Variant(L"3")));

    const Variant halves = Vector(VT_R8, {Variant(1.5), Variant(2.5)});
    Variant shorts;
    ASSERT_EQ(VariantChangeType(&shorts, &halves, 0, VT_ARRAY | VT_I2), S_OK);
    // Each element follows the scalar rounding rules: 1.5 and 2.5 both go to 2.
    EXPECT_TRUE(SameValue(Elements(shorts)[0], Variant(std::int16_t{2})));
    EXPECT_TRUE(SameValue(Elements(shorts)[1], Variant(std::int16_t{2})));

    Variant back;
    ASSERT_EQ(VariantChangeType(&back, &texts, 0, VT_ARRAY | VT_UI1), DISP_E_OVERFLOW);  // -2
    const Variant bad = Vector(VT_BSTR, {Variant(L"1"), Variant(L"x")});
    EXPECT_EQ(VariantChangeType(&back, &bad, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
    // Both failures came after or at a single bad element: "1" converts, "x" does not. The
    // destination must still be empty then, not hold a partly filled array.
    EXPECT_EQ(back.vt, VT_EMPTY);

    Variant variants;
    ASSERT_EQ(VariantChangeType(&variants, &longs, 0, VT_ARRAY | VT_VARIANT), S_OK);
    // Each element here is a whole VARIANT with its own type, larger than Elements can copy, so
    // the data is read in place.
    const auto* first = static_cast<const VARIANT*>(variants.parray->pvData);
    EXPECT_TRUE(SameValue(first[0], Variant(1)));
    Variant fromVariants;
    // On the way back, the type stored in each element decides how it is converted.
    ASSERT_EQ(VariantChangeType(&fromVariants, &variants, 0, VT_ARRAY | VT_I2), S_OK);
    EXPECT_TRUE(SameValue(Elements(fromVariants)[1], Variant(std::int16_t{-2})));
}

TEST(VariantChangeType, ArrayKeepsItsShape) {
    // Each bound is an element count followed by a lower bound: 2 elements from 1 and 3 elements
    // from 0, which makes 6 in all.
    const SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_I2, 2, bounds);
    const Variant shorts = Variant::FromArray(array);
    Variant longs;
    ASSERT_EQ(VariantChangeType(&longs, &shorts, 0, VT_ARRAY | VT_I4), S_OK);
    ASSERT_EQ(SafeArrayGetDim(longs.parray), 2u);
    LONG lower = 0;
    // Dimensions are numbered from 1 in this call, so this is the one that starts at 1.
    EXPECT_EQ(SafeArrayGetLBound(longs.parray, 1, &lower), S_OK);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(SafeArrayElementCount(longs.parray), 6u);
}

// Even an array of one element is not unpacked into a scalar, and a scalar is not wrapped into an
// array.
TEST(VariantChangeType, ArraysAndScalarsDoNotMix) {
    const Variant longs = Vector(VT_I4, {Variant(1)});
    Variant result;
    EXPECT_EQ(VariantChangeType(&result, &longs, 0, VT_I4), DISP_E_TYPEMISMATCH);
    const Variant one(1);
    EXPECT_EQ(VariantChangeType(&result, &one, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(VariantChangeType, ArrayWhoseElementSizeDisagreesIsRefused) {
    // Read element-wise, 64-byte elements would overrun the 8-byte value of a VARIANT.
    const Variant shorts = Vector(VT_I2, {Variant(std::int16_t{1})});
    // The const Variant fixes only the pointer, so the array descriptor behind it can still be
    // changed.
    shorts.parray->cbElements = 64;
    Variant result;
    EXPECT_EQ(VariantChangeType(&result, &shorts, 0, VT_ARRAY | VT_I4), E_INVALIDARG);
    // Puts the true size of a VT_I2 back before shorts is destroyed, so that the array is released
    // with the descriptor it was created with.
    shorts.parray->cbElements = 2;
}

TEST(VariantChangeType, ConvertsInPlaceAndThroughReferences) {
    Variant value(L" 17 ");
    // Source and destination are the same object here, so the text has to be read before the
    // result replaces it.
    ASSERT_EQ(value.ChangeType(VT_I4), S_OK);
    EXPECT_TRUE(SameValue(value, Variant(17)));
    EXPECT_EQ(value.ChangeType(VT_ERROR), DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(SameValue(value, Variant(17)));  // unchanged on failure

    double number = 2.5;
    // A plain VARIANT, which frees nothing at the end of the scope. It only points at number,
    // which must stay alive during the conversion.
    VARIANT ref{};
    ref.vt = VT_BYREF | VT_R8;
    ref.pdblVal = &number;
    Variant result;
    // The reference is followed to the double behind it. The text has a decimal point even though
    // the user's locale is passed.
    ASSERT_EQ(VariantChangeTypeEx(&result, &ref, LOCALE_USER_DEFAULT, 0, VT_BSTR), S_OK);
    EXPECT_EQ(result.Text(), L"2.5");
}

}  // namespace
}  // namespace torvik::com
