/*
 * Turns VARIANT values, qualities and timestamps into display text, and operator text back into
 * VARIANTs. On the way out, the public text functions choose a TextForm and pass through
 * AppendValueText, which sends arrays to ArrayText and the rest to AppendScalarText. On the way
 * in, numbers go through LeadingInteger or ParseDouble, and ArrayFromText cuts its text into
 * tokens that StoreToken writes into a copy of the template's storage. The shared state is the
 * table of quality texts, filled once by LoadQualityTexts and read without a lock afterwards, and
 * a "C" locale created on first use. LoadQualityTexts has to run before the fixed texts such as
 * the one for an unknown value appear; earlier calls get empty ones.
 */
#include "app/values.h"

#include <locale.h>
#include <array>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <mutex>

#include "app/event_log.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant_time.h"
#include "platform/system/file_time.h"
#include "platform/system/string_table.h"
#include "platform/text/code_page.h"

namespace torvik::app {
namespace {

using com::VARIANT;
using com::VARTYPE;

// String-table numbers of the quality table's entries, in entry order.
constexpr std::array<unsigned, 18> kQualityTextIds = {
    10009, 10010, 10011, 10012, 10013, 10014, 10015, 10016, 10007,
    10017, 10018, 10019, 10020, 10008, 10021, 10022, 10006, 10023,
};
// These three are indexes into kQualityTextIds, not string numbers: entry 15 is string 10022, 16
// is 10006 and 17 is 10023. Reordering the table means changing them and the results of
// QualityEntryOf as well.
constexpr std::size_t kEntryNoValue = 15;
constexpr std::size_t kEntryUnknown = 16;
constexpr std::size_t kEntryNotAvailable = 17;

// Stands for an array without data and for a date without a local time.
constexpr std::wstring_view kUnreadableText = L"???";
constexpr std::wstring_view kBadVartypeText = L"<Bad VARTYPE>";

// Slot i of the texts belongs to entry i of kQualityTextIds. The once_flag serialises the loading,
// while the atomic lets readers check for completion without entering call_once.
struct QualityTexts {
    std::once_flag once;
    // Set once the texts are filled; readers that see it false use empty texts.
    std::atomic<bool> loaded{false};
    std::array<std::wstring, kQualityTextIds.size()> texts;
};

// A function-local static is constructed on first use, and thread-safely, so callers do not depend
// on the initialisation order of other translation units.
QualityTexts& Qualities() {
    static QualityTexts s_texts;
    return s_texts;
}

// The acquire load pairs with the release store in LoadQualityTexts: a reader that sees true also
// sees the finished strings. These are not changed after that, so the returned view stays valid
// without a copy. The entry is not range-checked and must be below the table size.
std::wstring_view QualityEntry(std::size_t entry) {
    const QualityTexts& q = Qualities();
    return q.loaded.load(std::memory_order_acquire) ? std::wstring_view(q.texts[entry])
                                                    : std::wstring_view();
}

// The quality table's entry for the low byte without its limit bits.
std::size_t QualityEntryOf(com::WORD quality) {
    // The mask drops the high byte as well as the two low bits, so 0xC3 becomes 0xC0 and selects
    // entry 13. Values between the listed ones, such as 0x20, fall to the default.
    switch (quality & 0xFC) {
        case 0x00:
            return 0;
        case 0x04:
            return 1;
        case 0x08:
            return 2;
        case 0x0C:
            return 3;
        case 0x10:
            return 4;
        case 0x14:
            return 5;
        case 0x18:
            return 6;
        case 0x1C:
            return 7;
        case 0x40:
            return 8;
        case 0x44:
            return 9;
        case 0x50:
            return 10;
        case 0x54:
            return 11;
        case 0x58:
            return 12;
        case 0xC0:
            return 13;
        case 0xD8:
            return 14;
        default:
            return kEntryNoValue;
    }
}

// Number texts are built in ASCII and widened once, which costs less than widening each.
template <class Integer>
void AppendInteger(std::string& out, Integer value) {
    // A 64-bit integer needs at most 20 characters with its sign, so to_chars cannot run out of
    // room and its error code is not looked at.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

// "%G": six significant digits, an exponent of at least two digits, upper case.
void AppendGeneral(std::string& out, double value) {
    // Six significant digits keep the text short whatever the magnitude: "-1.23457e-308" is 13
    // characters.
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    // to_chars writes lower case, so "1e+20" becomes "1E+20" here; "inf" and "nan" are raised the
    // same way.
    for (char* p = buffer; p != result.ptr; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    out.append(buffer, result.ptr);
}

// "%f": six decimals.
void AppendFixed(std::string& out, double value) {
    // The largest double has 309 integer digits.
    char buffer[330];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

// Each char is converted on its own, with no decoding, so the input must be pure ASCII, as number
// texts are.
std::wstring Widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Copying the bytes avoids reading through a cast pointer, which would need the storage to be
// aligned for T and to hold an object of that type.
template <class T>
T ReadElement(const std::byte* element) {
    T value;
    std::memcpy(&value, element, sizeof(T));
    return value;
}

// The size of an element of the array types that have a text, 0 for the others.
com::ULONG TextArrayElementSize(VARTYPE type) {
    // The labels match the whole type word, so a by-reference array has size 0 too, and ArrayText
    // returns before it touches the array pointer.
    switch (type) {
        case com::VT_ARRAY | com::VT_UI1:
        case com::VT_ARRAY | com::VT_I1:
        case com::VT_ARRAY | com::VT_UI2:
        case com::VT_ARRAY | com::VT_I2:
        case com::VT_ARRAY | com::VT_UI4:
        case com::VT_ARRAY | com::VT_I4:
        case com::VT_ARRAY | com::VT_R4:
        case com::VT_ARRAY | com::VT_R8:
            return com::SafeArrayElementSize(type & com::VT_TYPEMASK);
        default:
            return 0;
    }
}

// The default stands for VT_R8 alone: ArrayText has already turned away types that
// TextArrayElementSize does not list. A type added there needs a case here, or its bytes would be
// read as a double.
void AppendElement(std::string& out, VARTYPE elementType, const std::byte* element) {
    switch (elementType) {
        case com::VT_UI1:
            AppendInteger(out, ReadElement<std::uint8_t>(element));
            break;
        case com::VT_I1:
            AppendInteger(out, ReadElement<std::int8_t>(element));
            break;
        case com::VT_UI2:
            AppendInteger(out, ReadElement<std::uint16_t>(element));
            break;
        case com::VT_I2:
            AppendInteger(out, ReadElement<std::int16_t>(element));
            break;
        case com::VT_UI4:
            AppendInteger(out, ReadElement<std::uint32_t>(element));
            break;
        case com::VT_I4:
            AppendInteger(out, ReadElement<std::int32_t>(element));
            break;
        case com::VT_R4:
            AppendGeneral(out, ReadElement<float>(element));
            break;
        default:
            AppendGeneral(out, ReadElement<double>(element));
            break;
    }
}

// The length of one contiguous run: the fastest dimension, kept last in the bounds.
std::size_t RunLength(const com::SAFEARRAY& array) {
    // Needs at least one dimension, since cDims - 1 would otherwise index outside the bounds. Both
    // callers check that first.
    const com::SAFEARRAYBOUND* bounds = array.rgsabound;
    return bounds[array.cDims - 1].cElements;
}

// The two presentations of a value. They differ for VT_R4, VT_BOOL, VT_DATE and types without a
// text; the other types read the same in both.
enum class TextForm { kItemView, kDialog };

std::wstring NoTextFor(TextForm form) {
    return std::wstring(form == TextForm::kDialog ? kBadVartypeText : UnknownValueText());
}

// The type is checked before the data, so an array of a type without text gives the form's
// fallback and logs nothing, even when its descriptor is unusable.
std::wstring ArrayText(const VARIANT& value, std::wstring_view itemId, TextForm form) {
    const com::ULONG elementSize = TextArrayElementSize(value.vt);
    if (elementSize == 0)
        return NoTextFor(form);
    const com::SAFEARRAY* array = value.parray;
    const std::size_t count = com::SafeArrayElementCount(array);
    // Missing data counts as an error only when there are elements to read. An empty array passes
    // and comes out as the two brackets with nothing between them.
    if (array == nullptr || array->cDims == 0 || (count > 0 && array->pvData == nullptr)) {
        LogEvent(kMessageInvalidArrayData, itemId);
        return std::wstring(kUnreadableText);
    }
    // Elements are read at the declared type's size; a descriptor that disagrees is not ours
    // to walk.
    if (array->cbElements != elementSize)
        return NoTextFor(form);
    const VARTYPE elementType = value.vt & com::VT_TYPEMASK;
    const std::size_t runLength = RunLength(*array);
    const auto* element = static_cast<const std::byte*>(array->pvData);
    std::string text = "[ ";
    // Eight characters per element is only an estimate to spare reallocations; longer numbers
    // still fit because the string grows.
    text.reserve(count * 8 + 4);
    // The elements are walked in storage order. With six elements and a run length of 3, i = 3
    // writes " ] [ " and the others a comma, giving "[ 1, 2, 3 ] [ 4, 5, 6 ]".
    for (std::size_t i = 0; i < count; ++i, element += elementSize) {
        if (i > 0)
            text += i % runLength == 0 ? " ] [ " : ", ";
        AppendElement(text, elementType, element);
    }
    text += " ]";
    return Widen(text);
}

// Keeps the last two decimal digits, so 7 gives "07" and 123 would give "23". The value must not
// be negative.
std::wstring TwoDigits(int value) {
    return {static_cast<wchar_t>(L'0' + value / 10 % 10), static_cast<wchar_t>(L'0' + value % 10)};
}

// The stored date is taken as UTC and shown in local time; its calendar day is dropped. The second
// conversion runs only if the first succeeded, and either one failing gives the unreadable text.
std::wstring DialogDateText(com::DATE date) {
    com::SYSTEMTIME utc{};
    com::SYSTEMTIME local{};
    if (!com::VariantTimeToSystemTime(date, &utc) ||
        !system::SystemTimeToTzSpecificLocalTime(utc, local))
        return std::wstring(kUnreadableText);
    return TwoDigits(local.wHour) + L":" + TwoDigits(local.wMinute) + L":" +
           TwoDigits(local.wSecond);
}

// Numbers are collected in the narrow string and widened by the loop at the end. The cases that
// produce wide text append to `out` themselves and return, bypassing that loop.
void AppendScalarText(std::wstring& out, const VARIANT& value, TextForm form) {
    const bool dialog = form == TextForm::kDialog;
    std::string text;
    switch (value.vt) {
        case com::VT_I2:
            AppendInteger(text, value.iVal);
            break;
        case com::VT_I4:
            AppendInteger(text, value.lVal);
            break;
        case com::VT_I1:
            // Whether plain char is signed depends on the platform; the cast makes the byte 0xFF
            // read as -1 on all of them.
            AppendInteger(text, static_cast<signed char>(value.cVal));
            break;
        case com::VT_UI1:
            AppendInteger(text, value.bVal);
            break;
        case com::VT_UI2:
            AppendInteger(text, value.uiVal);
            break;
        case com::VT_UI4:
            AppendInteger(text, value.ulVal);
            break;
        case com::VT_R8:
            AppendGeneral(text, value.dblVal);
            break;
        case com::VT_R4:
            // 1.5 is shown as "1.5" in a dialog and as "1.500000" in the item view.
            dialog ? AppendGeneral(text, value.fltVal) : AppendFixed(text, value.fltVal);
            break;
        case com::VT_BOOL:
            if (dialog)
                AppendInteger(text, value.boolVal);
            else
                text.push_back(value.boolVal != 0 ? '1' : '0');
            break;
        case com::VT_BSTR:
            out += com::BstrView(value.bstrVal);
            return;
        case com::VT_DATE:
            out += dialog ? DialogDateText(value.date) : NoTextFor(form);
            return;
        default:
            out += NoTextFor(form);
            return;
    }
    // Character by character: a range of another character type would be copied into a
    // string of its own first.
    for (const char c : text)
        out.push_back(static_cast<wchar_t>(c));
}

// Acceptance is tested first, so an array of an item that was not accepted is never examined and
// cannot log. Text is added to what `out` already holds.
void AppendValueText(std::wstring& out, const VARIANT& value, std::wstring_view itemId,
                     bool accepted, TextForm form) {
    if (!accepted)
        out += UnknownValueText();
    else if (value.vt & com::VT_ARRAY)
        out += ArrayText(value, itemId, form);
    else
        AppendScalarText(out, value, form);
}

std::wstring ValueText(const VARIANT& value, std::wstring_view itemId, bool accepted,
                       TextForm form) {
    std::wstring text;
    AppendValueText(text, value, itemId, accepted, form);
    return text;
}

// The blanks of the C locale: space and the codes 9 to 13. Unlike iswspace, the answer does not
// change with the process locale.
bool IsCBlank(wchar_t c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// The leading integer as _wtol reads it, widened to 64 bits and held at their limits.
std::int64_t LeadingInteger(std::wstring_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsCBlank(text[pos]))
        ++pos;
    bool negative = false;
    // One sign is consumed at most, so "+-5" stops at the second sign and gives 0.
    if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-'))
        negative = text[pos++] == L'-';
    // Accumulate on the negative side, which holds the most negative value.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
        const int digit = text[pos] - L'0';
        // The division truncates toward zero, which makes the test exact: it is true just when
        // value * 10 - digit would pass kMin, so nothing overflows. "12" goes 0, -1, -12. Once the
        // value is held at kMin, further digits leave it there.
        value = value < (kMin + digit) / 10 ? kMin : value * 10 - digit;
    }
    if (negative)
        return value;
    // The negation of kMin does not fit in 64 bits, so positive text that reached it gets the
    // maximum instead.
    return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

// _wtol's 32-bit result: the value held at the limits of a 32-bit long.
std::int32_t LongValue(std::int64_t value) {
    // Out-of-range values are held, not wrapped: 3000000000 becomes 2147483647.
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// A DWord keeps its whole unsigned range, which a 32-bit long cannot carry; negative text
// still wraps as _wtol's result would.
std::uint32_t DWordValue(std::int64_t value) {
    // "-1" gives 4294967295, while "-3000000000" is first held at -2147483648 and so gives
    // 2147483648. On the positive side 3000000000 is kept and 5000000000 becomes 4294967295.
    if (value < 0)
        return static_cast<std::uint32_t>(LongValue(value));
    if (value > std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

// Writes the integer of `text` cut to the element type's width.
void StoreInteger(std::wstring_view text, VARTYPE elementType, void* slot) {
    // The value is held to 32 bits before it is cut to 8 or 16. For a byte, "300" leaves 44; for a
    // VT_I2, "3000000000" is first held at 2147483647, whose low 16 bits read as -1.
    const std::int64_t value = LeadingInteger(text);
    const std::int32_t cut = LongValue(value);
    switch (elementType) {
        case com::VT_I1:
        case com::VT_UI1: {
            const auto byte = static_cast<std::uint8_t>(cut);
            std::memcpy(slot, &byte, sizeof(byte));
            break;
        }
        case com::VT_I2:
        case com::VT_UI2: {
            const auto word = static_cast<std::uint16_t>(cut);
            std::memcpy(slot, &word, sizeof(word));
            break;
        }
        case com::VT_I4:
            std::memcpy(slot, &cut, sizeof(cut));
            break;
        // VT_UI4 arrives here and uses the uncut value, because `cut` has already lost the upper
        // half of the unsigned range. Floating-point types must not reach this function;
        // StoreToken takes them out before.
        default: {
            const std::uint32_t dword = DWordValue(value);
            std::memcpy(slot, &dword, sizeof(dword));
            break;
        }
    }
}

// Decides whether ArrayFromText may write numbers over the elements. The types listed must be ones
// StoreToken can store, since its integer path treats an unlisted type as four bytes wide.
bool IsWritableElementType(VARTYPE elementType) {
    switch (elementType) {
        case com::VT_I1:
        case com::VT_UI1:
        case com::VT_I2:
        case com::VT_UI2:
        case com::VT_I4:
        case com::VT_UI4:
        case com::VT_R4:
        case com::VT_R8:
            return true;
        default:
            return false;
    }
}

// ParseDouble rounded to float; beyond the float range infinite, as the hardware rounds,
// where a plain conversion would be undefined.
float ParseFloat(std::wstring_view text) {
    const double value = ParseDouble(text);
    // "1e39" is a finite double but too large for a float, so it becomes infinity here. A value
    // that is already infinite skips this branch and converts unchanged.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        return value > 0 ? std::numeric_limits<float>::infinity()
                         : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The slot must have room for one element of the given type. It needs no alignment, as the bytes
// are copied in.
void StoreToken(std::wstring_view token, VARTYPE elementType, void* slot) {
    if (elementType == com::VT_R4) {
        const auto value = ParseFloat(token);
        std::memcpy(slot, &value, sizeof(value));
    } else if (elementType == com::VT_R8) {
        const double value = ParseDouble(token);
        std::memcpy(slot, &value, sizeof(value));
    } else {
        StoreInteger(token, elementType, slot);
    }
}

// One token of array text and whether it closed a row.
struct Token {
    // Refers to the caller's buffer, so it is valid only until the next NextToken call with that
    // buffer.
    std::wstring_view text;
    bool endsRow = false;
};

// Reads the next token from `text` at `pos` into `buffer`: blanks before its first character
// and "[" anywhere are skipped, "," ends it, "]" ends it and its row, so does the end of the
// text.
Token NextToken(std::wstring_view text, std::size_t* pos, std::wstring* buffer) {
    // Reusing one buffer lets its capacity serve all tokens of a text. For "[ 1, 2 ]" the calls
    // yield "1" and then "2 " with endsRow set; the trailing blank stays, and the number readers
    // stop at it.
    buffer->clear();
    Token token;
    for (; *pos < text.size(); ++*pos) {
        const wchar_t c = text[*pos];
        if (c == L'[')
            continue;
        if (c == L',' || c == L']') {
            // The separator is stepped over before leaving, so the next call starts behind it.
            // When the text runs out instead, endsRow stays false and *pos equals the text's
            // length, which ends the caller's loop.
            token.endsRow = c == L']';
            ++*pos;
            break;
        }
        if (buffer->empty() && std::iswspace(static_cast<wint_t>(c)))
            continue;
        buffer->push_back(c);
    }
    token.text = *buffer;
    return token;
}

// The C library's "C" locale, for reading numbers whatever the process locale is.
locale_t CLocale() {
    // Created once, with thread-safe initialisation, and kept for the life of the process, so
    // calls share it and nobody frees it.
    static const locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return s_locale;
}

// The length of the longest prefix of `bytes` that atof reads as a number (after blanks, a
// sign, digits with an optional point, an optional exponent), or 0 when there is none.
std::size_t NumberPrefixLength(std::string_view bytes) {
    // Checks the bound itself, so the scan below may ask about a position past the end.
    auto isDigit = [&](std::size_t i) {
        return i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9';
    };
    std::size_t pos = 0;
    while (pos < bytes.size() && (bytes[pos] == ' ' || (bytes[pos] >= '\t' && bytes[pos] <= '\r')))
        ++pos;
    if (pos < bytes.size() && (bytes[pos] == '+' || bytes[pos] == '-'))
        ++pos;
    std::size_t digits = 0;
    for (; isDigit(pos); ++pos)
        ++digits;
    if (pos < bytes.size() && bytes[pos] == '.') {
        ++pos;
        for (; isDigit(pos); ++pos)
            ++digits;
    }
    // A sign or a point alone is not a number, but ".5" and "5." are, since digits on both sides
    // of the point are counted together.
    if (digits == 0)
        return 0;
    if (pos < bytes.size() && (bytes[pos] == 'e' || bytes[pos] == 'E')) {
        std::size_t exponent = pos + 1;
        if (exponent < bytes.size() && (bytes[exponent] == '+' || bytes[exponent] == '-'))
            ++exponent;
        // The exponent is taken only if it has a digit. "1e5x" gives length 3, whereas "1e+" gives
        // 1 and leaves the "e" outside the number.
        if (isDigit(exponent)) {
            pos = exponent;
            while (isDigit(pos))
                ++pos;
        }
    }
    return pos;
}

}  // namespace

void LoadQualityTexts() {
    QualityTexts& q = Qualities();
    // Concurrent callers wait here until the first one has finished. If loading throws, call_once
    // leaves the flag unset and a later call tries again.
    std::call_once(q.once, [&q] {
        for (std::size_t i = 0; i < kQualityTextIds.size(); ++i)
            q.texts[i] = system::LoadString(kQualityTextIds[i]);
        // Must come after the last string is assigned, since readers take the strings without a
        // lock as soon as they see true.
        q.loaded.store(true, std::memory_order_release);
    });
}

std::wstring_view QualityText(com::WORD quality, bool accepted) {
    // An item that was not accepted gets the no-value entry whatever its quality bits say.
    return QualityEntry(accepted ? QualityEntryOf(quality) : kEntryNoValue);
}

std::wstring_view UnknownValueText() {
    return QualityEntry(kEntryUnknown);
}

std::wstring ItemValueText(const VARIANT& value, std::wstring_view itemId, bool accepted) {
    return ValueText(value, itemId, accepted, TextForm::kItemView);
}

void AppendItemValueText(std::wstring& out, const VARIANT& value, std::wstring_view itemId,
                         bool accepted) {
    AppendValueText(out, value, itemId, accepted, TextForm::kItemView);
}

std::wstring DialogValueText(const VARIANT& value, std::wstring_view itemId, bool accepted,
                             std::size_t maxLength) {
    // The complete text is built before it is cut, so a small limit does not shorten the work for
    // a large array, and an array without data is still logged.
    std::wstring text = ValueText(value, itemId, accepted, TextForm::kDialog);
    if (text.size() > maxLength)
        text.resize(maxLength);
    return text;
}

std::wstring TimestampText(const com::FILETIME& timestamp, bool present) {
    if (!present)
        return std::wstring(QualityEntry(kEntryNotAvailable));
    com::SYSTEMTIME local{};
    if (!system::FileTimeToLocalSystemTime(timestamp, local))
        return {};
    // Written in one buffer: replies carry one of these per item when asked for times.
    char text[32];
    // The year is 16 bits, so at most five digits, and it is not padded. The five fields after it
    // take three characters each, 20 in all, which fits the buffer.
    char* end = std::to_chars(text, text + 8, local.wYear).ptr;
    // Each pair holds the separator written before its field, so month 3 and day 7 after 2024 give
    // "2024-03-07". The order of the list is the order in the text.
    for (const auto& [separator, value] : {std::pair{'-', local.wMonth},
                                           {'-', local.wDay},
                                           {'T', local.wHour},
                                           {':', local.wMinute},
                                           {':', local.wSecond}}) {
        *end++ = separator;
        *end++ = static_cast<char>('0' + value / 10 % 10);
        *end++ = static_cast<char>('0' + value % 10);
    }
    return std::wstring(text, end);
}

std::optional<com::Variant> ValueFromText(std::wstring_view text, VARTYPE type) {
    // Read once for all the integer cases; for the other types the result is simply not used.
    const std::int64_t integer = LeadingInteger(text);
    const std::int32_t cut = LongValue(integer);
    switch (type) {
        case com::VT_I2:
            return com::Variant(static_cast<std::int16_t>(cut));
        case com::VT_UI2:
            return com::Variant(static_cast<std::uint16_t>(cut));
        case com::VT_I4:
            return com::Variant(cut);
        case com::VT_UI4:
            return com::Variant(DWordValue(integer));
        case com::VT_I1:
            // The cut keeps the low eight bits, so "200" becomes -56.
            return com::Variant(static_cast<std::int8_t>(cut));
        case com::VT_UI1:
            return com::Variant(static_cast<std::uint8_t>(cut));
        case com::VT_BOOL:
            // Only the low eight bits count: "256" is false and "-1" is true. Words are not
            // recognised, so "true" has no digits and reads as false.
            return com::Variant(static_cast<std::uint8_t>(cut) != 0);
        case com::VT_R4:
            return com::Variant(ParseFloat(text));
        case com::VT_R8:
            return com::Variant(ParseDouble(text));
        case com::VT_BSTR:
            return com::Variant(text);
        default:
            return std::nullopt;
    }
}

std::optional<com::Variant> ArrayFromText(std::wstring_view text, const VARIANT& templ) {
    // A by-reference array is refused as well, because its VARIANT holds a pointer to the array
    // pointer and parray would be the wrong member to read.
    if ((templ.vt & (com::VT_ARRAY | com::VT_BYREF)) != com::VT_ARRAY || templ.parray == nullptr)
        return std::nullopt;
    const com::SAFEARRAY& shape = *templ.parray;
    if (shape.cDims < 1 || shape.cDims > 2)
        return std::nullopt;
    // Working on a copy leaves the template untouched and gives the elements that the text does
    // not reach their old values.
    com::Variant result(templ);
    if (result.vt != templ.vt)
        return std::nullopt;  // could not be copied
    const VARTYPE elementType = templ.vt & com::VT_TYPEMASK;
    const std::size_t elementSize = com::SafeArrayElementSize(elementType);
    if (!IsWritableElementType(elementType))
        return result;
    // The loop below steps by the type's element size, so a descriptor with another size would put
    // writes at the wrong offsets.
    if (shape.cbElements != elementSize)
        return std::nullopt;

    const std::size_t columns = RunLength(shape);
    // The last bound is the contiguous run, so with two dimensions the first bound counts the
    // rows.
    const std::size_t rows = shape.cDims == 2 ? shape.rgsabound[0].cElements : 1;
    const std::size_t elements = rows * columns;
    auto* data = static_cast<std::byte*>(result.parray->pvData);
    // A number that straddles the limit is read from the part in front of it.
    text = text.substr(0, kMaxArrayTextLength);
    std::wstring buffer;
    std::size_t pos = 0;
    std::size_t position = 0;  // storage index of the element the next token writes
    // If either bound is 0 there are no elements and the loop does not run, so the division by
    // `columns` below never sees 0.
    for (std::size_t tokens = 0; tokens < elements && pos < text.size(); ++tokens) {
        const Token token = NextToken(text, &pos, &buffer);
        // Row ends can move the position past the storage while tokens remain: in a 2 x 2 array
        // the third group of "[ 1 ] [ 2 ] [ 3 ]" arrives at position 4 and is dropped.
        if (!token.text.empty() && position < elements)
            StoreToken(token.text, elementType, data + position * elementSize);
        // A closed row jumps to the start of the next: with two columns, "[ 7 ] [ 8 ]" writes
        // positions 0 and 2. Without a bracket the position just advances, so "1, 2, 3" puts 3
        // into the second row. Empty tokens advance it too.
        position = token.endsRow ? (position / columns + 1) * columns : position + 1;
    }
    return result;
}

double ParseDouble(std::wstring_view text) {
    // Every character takes at least one byte, so no more characters can matter.
    std::string bytes =
        text::WideToCodePage(text.substr(0, kMaxNumberTextBytes), text::GetAnsiCodePage());
    // Characters that take several bytes can push the converted text over the limit even though
    // the character count was within it.
    if (bytes.size() > kMaxNumberTextBytes)
        bytes.resize(kMaxNumberTextBytes);
    // strtod also accepts hexadecimal numbers, "inf" and "nan". Cutting to the decimal prefix
    // first keeps them out: "0x1F" is cut to "0", and "inf" has no prefix and gives 0.
    const std::size_t length = NumberPrefixLength(bytes);
    if (length == 0)
        return 0.0;
    bytes.resize(length);
    return strtod_l(bytes.c_str(), nullptr, CLocale());
}

}  // namespace torvik::app
