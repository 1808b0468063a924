/*
 * Converts a scalar VARIANT in two stages, so that no routine is needed for each pair of types.
 * ReadScalar reduces the source to a Scalar, a small tagged value, and Store picks a converter by
 * target type that works from the Scalar alone. The integer, real and currency converters pass it
 * through AsNumber first, which parses text and refuses null and error values. No state is kept
 * between calls, but a Scalar only views the source's text, so the source must stay alive and
 * unchanged until Store returns.
 */
#include "platform/com/detail/change_type.h"

#include <cfloat>
#include <cmath>
#include <cwctype>
#include <limits>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/detail/date_text.h"
#include "platform/com/detail/number_text.h"
#include "platform/com/variant.h"
#include "platform/com/variant_time.h"

namespace torvik::com::detail {
namespace {

// VT_CY holds a whole count of ten-thousandths, so a stored 12345 means 1.2345.
constexpr std::int64_t kCurrencyScale = 10000;

// A source value reduced to what the conversions need.
struct Scalar {
    // The kind says which field below carries the value; the others stay zero or empty. All
    // integer types share kInteger and both floating types share kReal, so a converter needs one
    // case for each group.
    enum class Kind { kEmpty, kNull, kInteger, kReal, kCurrency, kDate, kBool, kText, kError };
    Kind kind = Kind::kEmpty;
    // ToText uses this to tell VT_R4 from VT_R8 when it chooses the number of digits. Numbers
    // parsed from text carry VT_BSTR.
    VARTYPE from = VT_EMPTY;
    WideInteger integer = 0;  // kInteger; kCurrency scaled by 10000; kBool as -1 or 0
    double real = 0;          // kReal, kDate
    std::wstring_view text;   // kText
    SCODE error = 0;          // kError
};

Scalar Integer(VARTYPE from, WideInteger value) {
    return {Scalar::Kind::kInteger, from, value, 0, {}, 0};
}
Scalar Real(VARTYPE from, double value) {
    return {Scalar::Kind::kReal, from, 0, value, {}, 0};
}

// Reads only the union member that v.vt names. A type without a case, including one with VT_ARRAY
// or VT_BYREF set, fails and leaves `out` untouched.
HRESULT ReadScalar(const VARIANT& v, Scalar* out) {
    switch (v.vt) {
        case VT_EMPTY:
            *out = {};
            return S_OK;
        case VT_NULL:
            *out = {Scalar::Kind::kNull, VT_NULL, 0, 0, {}, 0};
            return S_OK;
        // The cast fixes the sign, because plain char is unsigned on some platforms: the byte 0xFF
        // has to read as -1.
        case VT_I1:
            *out = Integer(v.vt, static_cast<signed char>(v.cVal));
            return S_OK;
        case VT_UI1:
            *out = Integer(v.vt, v.bVal);
            return S_OK;
        case VT_I2:
            *out = Integer(v.vt, v.iVal);
            return S_OK;
        case VT_UI2:
            *out = Integer(v.vt, v.uiVal);
            return S_OK;
        case VT_I4:
        case VT_INT:
            *out = Integer(v.vt, v.lVal);
            return S_OK;
        case VT_UI4:
        case VT_UINT:
            *out = Integer(v.vt, v.ulVal);
            return S_OK;
        case VT_I8:
            *out = Integer(v.vt, v.llVal);
            return S_OK;
        case VT_UI8:
            *out = Integer(v.vt, v.ullVal);
            return S_OK;
        case VT_R4:
            *out = Real(v.vt, v.fltVal);
            return S_OK;
        case VT_R8:
            *out = Real(v.vt, v.dblVal);
            return S_OK;
        case VT_CY:
            *out = {Scalar::Kind::kCurrency, v.vt, v.cyVal.int64, 0, {}, 0};
            return S_OK;
        case VT_DATE:
            *out = {Scalar::Kind::kDate, v.vt, 0, v.date, {}, 0};
            return S_OK;
        // Any nonzero boolVal counts as true and becomes -1, so later steps meet only -1 and 0.
        case VT_BOOL:
            *out = {Scalar::Kind::kBool, v.vt, v.boolVal != 0 ? -1 : 0, 0, {}, 0};
            return S_OK;
        case VT_BSTR:
            *out = {Scalar::Kind::kText, v.vt, 0, 0, BstrView(v.bstrVal), 0};
            return S_OK;
        case VT_ERROR:
            *out = {Scalar::Kind::kError, v.vt, 0, 0, {}, v.scode};
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// An integer-valued double as a WideInteger; false when beyond any integer target.
bool ToWideInteger(double rounded, WideInteger* out) {
    // The bound lies above every 64-bit range yet below the 128-bit limit of about 1.7e38, which
    // keeps the cast defined. Callers still have to check the range of their own target.
    constexpr double kBeyondAnyTarget = 1e30;
    if (!(std::fabs(rounded) < kBeyondAnyTarget))
        return false;  // also NaN
    *out = static_cast<WideInteger>(rounded);
    return true;
}

// Currency scaled by 10000 to a whole number, half to even.
WideInteger RoundCurrency(WideInteger scaled) {
    // Division truncates toward zero and the remainder keeps the sign. For -15000 the quotient is
    // -1 and the remainder -5000; twice its size is 10000, an exact half, and -1 is odd, so the
    // result steps away from zero to -2. For 25000 the quotient 2 is even and stays.
    WideInteger quotient = scaled / kCurrencyScale;
    const WideInteger remainder = scaled % kCurrencyScale;
    const WideInteger twice = (remainder < 0 ? -remainder : remainder) * 2;
    if (twice > kCurrencyScale || (twice == kCurrencyScale && quotient % 2 != 0))
        quotient += remainder < 0 ? -1 : 1;
    return quotient;
}

// Whole-number text becomes kInteger so that it keeps digits a double would lose, as in
// "9007199254740993". Text with a point or an exponent becomes kReal.
HRESULT ParseNumber(std::wstring_view text, Scalar* out) {
    const auto number = ParseNumberText(text);
    if (!number)
        return DISP_E_TYPEMISMATCH;
    *out = number->isInteger ? Integer(VT_BSTR, number->integer) : Real(VT_BSTR, number->real);
    return S_OK;
}

// The source as a number: text is parsed, the others pass; kNull and kError fail.
HRESULT AsNumber(const Scalar& s, Scalar* out) {
    switch (s.kind) {
        case Scalar::Kind::kText:
            return ParseNumber(s.text, out);
        // Empty counts as 0, so it turns into 0, false or day 0, while null is refused.
        case Scalar::Kind::kEmpty:
            *out = Integer(VT_EMPTY, 0);
            return S_OK;
        case Scalar::Kind::kNull:
        case Scalar::Kind::kError:
            return DISP_E_TYPEMISMATCH;
        // Currency, dates and booleans keep their kind here, because each caller scales or rounds
        // them in its own way.
        default:
            *out = s;
            return S_OK;
    }
}

// Brings the source to a whole number and then checks it against the target's limits; `out` is
// written only when it fits. A real 2.5 gives 2 and 3.5 gives 4.
HRESULT ToInteger(const Scalar& source, WideInteger min, WideInteger max, WideInteger* out) {
    Scalar s;
    TORVIK_RETURN_IF_FAILED(AsNumber(source, &s));
    WideInteger value = 0;
    switch (s.kind) {
        // A `min` of 0 marks an unsigned target. True becomes 255 for VT_UI1, where a plain -1
        // would fail the range check below.
        case Scalar::Kind::kBool:
            // True is all bits set: -1 where signed, the maximum where unsigned.
            value = s.integer != 0 && min == 0 ? max : s.integer;
            break;
        case Scalar::Kind::kCurrency:
            value = RoundCurrency(s.integer);
            break;
        // A date converts as its day count with the time of day rounded in, so 1.75 becomes 2.
        case Scalar::Kind::kReal:
        case Scalar::Kind::kDate:
            if (!ToWideInteger(RoundHalfEven(s.real), &value))
                return DISP_E_OVERFLOW;
            break;
        default:
            value = s.integer;
            break;
    }
    if (value < min || value > max)
        return DISP_E_OVERFLOW;
    *out = value;
    return S_OK;
}

HRESULT ToDouble(const Scalar& source, double* out) {
    Scalar s;
    TORVIK_RETURN_IF_FAILED(AsNumber(source, &s));
    switch (s.kind) {
        case Scalar::Kind::kReal:
        case Scalar::Kind::kDate:
            // An infinity that came from text means the number was too large for a double. One
            // that was already stored in a VT_R4 or VT_R8 source passes through.
            if (std::isinf(s.real) && source.kind == Scalar::Kind::kText)
                return DISP_E_OVERFLOW;
            *out = s.real;
            return S_OK;
        case Scalar::Kind::kCurrency:
            *out = static_cast<double>(s.integer) / kCurrencyScale;
            return S_OK;
        default:
            *out = static_cast<double>(s.integer);
            return S_OK;
    }
}

HRESULT ToFloat(const Scalar& source, float* out) {
    double value = 0;
    TORVIK_RETURN_IF_FAILED(ToDouble(source, &value));
    // Finite values beyond FLT_MAX, such as 1e39, are refused instead of narrowed. Infinity and
    // NaN skip the test and are kept.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
        return DISP_E_OVERFLOW;
    *out = static_cast<float>(value);
    return S_OK;
}

HRESULT ToCurrency(const Scalar& source, std::int64_t* out) {
    Scalar s;
    TORVIK_RETURN_IF_FAILED(AsNumber(source, &s));
    WideInteger scaled = 0;
    switch (s.kind) {
        case Scalar::Kind::kCurrency:
            scaled = s.integer;
            break;
        case Scalar::Kind::kReal:
        case Scalar::Kind::kDate:
            // Scaling comes before rounding so that four decimals survive: 1.5 becomes 15000,
            // where rounding first would lose the half.
            if (!ToWideInteger(RoundHalfEven(s.real * kCurrencyScale), &scaled))
                return DISP_E_OVERFLOW;
            break;
        default:
            scaled = s.integer * kCurrencyScale;
            break;
    }
    // The limits apply to the scaled amount, so the largest whole amount that fits is
    // 922337203685477.
    if (scaled < std::numeric_limits<std::int64_t>::min() ||
        scaled > std::numeric_limits<std::int64_t>::max())
        return DISP_E_OVERFLOW;
    *out = static_cast<std::int64_t>(scaled);
    return S_OK;
}

HRESULT ToDate(const Scalar& source, DATE* out) {
    // Text is read only as a date or time, never as a day count: the text "45000" fails, while the
    // integer 45000 converts.
    if (source.kind == Scalar::Kind::kText) {
        const auto date = ParseDateText(source.text);
        if (!date)
            return DISP_E_TYPEMISMATCH;
        *out = *date;
        return S_OK;
    }
    double value = 0;
    TORVIK_RETURN_IF_FAILED(ToDouble(source, &value));
    // In a negative DATE the fraction still counts forward as time of day, so -1.25 is 6:00 on day
    // -1. Times on the earliest day therefore reach down to just above kMinVariantDate - 1. The
    // negated test also refuses NaN.
    if (!(value > kMinVariantDate - 1.0 && value < kEndVariantDate))
        return DISP_E_OVERFLOW;
    *out = value;
    return S_OK;
}

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

HRESULT ToBool(const Scalar& source, bool* out) {
    // The words are tried first because the number parser would refuse them. Other text must be a
    // number: "0" gives false, "-1" gives true and "yes" fails.
    if (source.kind == Scalar::Kind::kText) {
        const std::wstring_view word = TrimBlanks(source.text);
        if (EqualsIgnoringCase(word, L"True") || EqualsIgnoringCase(word, L"False")) {
            *out = EqualsIgnoringCase(word, L"True");
            return S_OK;
        }
    }
    Scalar s;
    TORVIK_RETURN_IF_FAILED(AsNumber(source, &s));
    // The value sits in only one of the two fields. Testing `integer` for a real 0.5 would read
    // its unused 0 and give false; nothing is rounded here, so 0.5 is true.
    const bool isReal = s.kind == Scalar::Kind::kReal || s.kind == Scalar::Kind::kDate;
    *out = isReal ? s.real != 0 : s.integer != 0;
    return S_OK;
}

HRESULT ToText(const Scalar& s, USHORT flags, std::wstring* out) {
    switch (s.kind) {
        case Scalar::Kind::kEmpty:
            out->clear();
            return S_OK;
        case Scalar::Kind::kInteger:
            *out = FormatInteger(s.integer);
            return S_OK;
        // Seven digits hide the noise of widening a float to double: 0.1f prints as "0.1", where
        // 15 digits would show "0.100000001490116".
        case Scalar::Kind::kReal:
            *out = FormatGeneral(s.real, s.from == VT_R4 ? 7 : 15);
            return S_OK;
        case Scalar::Kind::kCurrency:
            *out = FormatCurrency(static_cast<std::int64_t>(s.integer));
            return S_OK;
        case Scalar::Kind::kDate: {
            auto text = FormatDateText(s.real);
            if (!text)
                return DISP_E_OVERFLOW;
            *out = std::move(*text);
            return S_OK;
        }
        case Scalar::Kind::kBool:
            // Either flag selects the words; without one the text is that of the numeric value.
            if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
                *out = s.integer != 0 ? L"True" : L"False";
            else
                *out = s.integer != 0 ? L"-1" : L"0";
            return S_OK;
        case Scalar::Kind::kText:
            *out = s.text;
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// The limits come from the slot's own type, so the union member chosen in Store also sets the
// accepted range.
template <class T>
HRESULT StoreInteger(const Scalar& s, T* slot) {
    WideInteger value = 0;
    TORVIK_RETURN_IF_FAILED(
        ToInteger(s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &value));
    *slot = static_cast<T>(value);
    return S_OK;
}

// The new BSTR belongs to the VARIANT that holds the slot. Allocation is the last step, so an
// earlier failure leaves nothing to free.
HRESULT StoreText(const Scalar& s, USHORT flags, BSTR* slot) {
    std::wstring text;
    TORVIK_RETURN_IF_FAILED(ToText(s, flags, &text));
    *slot = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *slot == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT Store(const Scalar& s, USHORT flags, VARTYPE vt, VARIANT* v) {
    switch (vt) {
        // Every source that ReadScalar accepts converts to VT_EMPTY, null and error values
        // included; the value is dropped.
        case VT_EMPTY:
            return S_OK;
        case VT_NULL:
            return s.kind == Scalar::Kind::kEmpty || s.kind == Scalar::Kind::kNull
                       ? S_OK
                       : DISP_E_TYPEMISMATCH;
        case VT_I1: {
            // The local std::int8_t pins the limits to -128..127 whether or not plain char is
            // signed.
            std::int8_t value = 0;
            TORVIK_RETURN_IF_FAILED(StoreInteger(s, &value));
            v->cVal = static_cast<CHAR>(value);
            return S_OK;
        }
        case VT_UI1:
            return StoreInteger(s, &v->bVal);
        case VT_I2:
            return StoreInteger(s, &v->iVal);
        case VT_UI2:
            return StoreInteger(s, &v->uiVal);
        case VT_I4:
            return StoreInteger(s, &v->lVal);
        case VT_INT:
            return StoreInteger(s, &v->intVal);
        case VT_UI4:
            return StoreInteger(s, &v->ulVal);
        case VT_UINT:
            return StoreInteger(s, &v->uintVal);
        case VT_I8:
            return StoreInteger(s, &v->llVal);
        case VT_UI8:
            return StoreInteger(s, &v->ullVal);
        case VT_R4:
            return ToFloat(s, &v->fltVal);
        case VT_R8:
            return ToDouble(s, &v->dblVal);
        case VT_CY:
            return ToCurrency(s, &v->cyVal.int64);
        case VT_DATE:
            return ToDate(s, &v->date);
        case VT_BOOL: {
            bool value = false;
            TORVIK_RETURN_IF_FAILED(ToBool(s, &value));
            v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
        case VT_BSTR:
            return StoreText(s, flags, &v->bstrVal);
        case VT_ERROR:
            if (s.kind != Scalar::Kind::kError)
                return DISP_E_TYPEMISMATCH;
            v->scode = s.error;
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// Accepts types by number up to VT_UINT, with gaps for those Store has no case for. Flag bits such
// as VT_BYREF push `vt` above VT_UINT and so fail too.
bool IsScalarTarget(VARTYPE vt) {
    return vt <= VT_UINT && vt != VT_DISPATCH && vt != VT_VARIANT && vt != VT_UNKNOWN &&
           vt != VT_DECIMAL && vt != 15;
}

}  // namespace

HRESULT ChangeScalarType(VARIANT* dest, const VARIANT& src, USHORT flags, VARTYPE vt) {
    if (!IsScalarTarget(vt))
        return vt <= VT_UINT ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    Scalar s;
    TORVIK_RETURN_IF_FAILED(ReadScalar(src, &s));
    // The value is built in a local, and its type is set only after Store succeeds, so a failure
    // leaves `dest` as it was. The final assignment overwrites `dest` without releasing anything
    // it held.
    VARIANT result{};
    TORVIK_RETURN_IF_FAILED(Store(s, flags, vt, &result));
    result.vt = vt;
    *dest = result;
    return S_OK;
}

}  // namespace torvik::com::detail
