// File: platform/com/variant.h
//
// VARIANT operations: initialise, clear, deep copy, copy through a reference, and type
// conversion, plus `Variant`, the owner class the rest of the code base uses.
//
//   Variant value(17.5);                                  // VT_R8
//   Variant text;
//   HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);   // L"17.5"
//
// Conversion (VariantChangeType) covers VT_EMPTY, VT_NULL, VT_I1 ... VT_UI8, VT_INT,
// VT_UINT, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_BOOL and VT_ERROR, in the invariant
// ("C") locale whatever LCID is given:
// - reals, currency and dates become integers by rounding half to even (2.5 -> 2, 3.5 -> 4);
//   a value outside the target's range fails with DISP_E_OVERFLOW;
// - VT_BOOL true is -1; numbers become true when nonzero; true becomes -1 in signed and
//   real targets and all bits set in unsigned ones (255 for VT_UI1);
// - text to numbers: blanks around, a sign, digits with a decimal point and an exponent
//   ("  -1.5e3 "); anything else fails with DISP_E_TYPEMISMATCH;
// - text to VT_BOOL: "True" / "False" in any case, or numeric text (nonzero is true);
// - numbers to text: integers in decimal, VT_R8 with up to 15 significant digits, VT_R4
//   with up to 7 ("%G" style: "0.1", "1E+20"), VT_CY with up to 4 decimals; VT_BOOL as
//   "-1" / "0", or "True" / "False" with VARIANT_ALPHABOOL or VARIANT_LOCALBOOL;
// - VT_DATE to text: "M/D/YYYY h:mm:ss AM"; the date alone when the time is midnight and
//   the time alone on day 0 (12/30/1899); text to VT_DATE reads that form, 24-hour times
//   without AM/PM, and "YYYY-MM-DD[Thh:mm[:ss]]";
// - VT_DATE and numbers convert as the day count (VT_R8 identity), within years 100..9999;
// - VT_EMPTY becomes 0, "", false; anything converts to VT_EMPTY; VT_NULL only to VT_NULL;
//   VT_ERROR only to VT_ERROR; other pairs fail with DISP_E_TYPEMISMATCH;
// - an array converts to an array of another element type element by element (the first
//   failing element fails the whole conversion); arrays never become scalars or back.
// A VT_BYREF source converts from what it references.
#pragma once

#include <string_view>

#include "platform/com/hresult.h"
#include "platform/com/types.h"
#include "platform/com/variant_types.h"

namespace torvik::com {

// Flags of VariantChangeType.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;
inline constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;

inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

// Sets the VARIANT to VT_EMPTY without looking at what it held.
void VariantInit(VARIANT* v);

// Frees what the VARIANT owns (BSTR, array, interface reference) and makes it VT_EMPTY.
// A VT_BYREF VARIANT owns nothing. DISP_E_ARRAYISLOCKED for a locked array (left as it
// is), DISP_E_BADVARTYPE for a type that is not a valid VARIANT type.
[[nodiscard]] HRESULT VariantClear(VARIANT* v);

// Clears `dest`, then makes it a deep copy of `src`: a new BSTR, a SafeArrayCopy, an AddRef
// of an interface; VT_BYREF copies the reference only. Copying onto itself does nothing.
// On failure `dest` is VT_EMPTY.
[[nodiscard]] HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

// As VariantCopy, but a VT_BYREF source is copied from what it references, so `dest` owns
// a value of the base type.
[[nodiscard]] HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);

// Converts `src` to type `vt` into `dest` (which may be `src`); see the file comment for the
// rules. On failure `dest` is unchanged.
[[nodiscard]] HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags,
                                        VARTYPE vt);
[[nodiscard]] HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid,
                                          USHORT flags, VARTYPE vt);

// Owns one VARIANT. Copying is VariantCopy (std::bad_alloc when out of memory), destruction
// VariantClear. Because it derives from VARIANT, `&value` passes it to any VARIANT* parameter;
// clear it first when passing it as an out-parameter.
class Variant : public VARIANT {
public:
    Variant() = default;
    explicit Variant(std::int8_t value);
    explicit Variant(std::uint8_t value);
    explicit Variant(std::int16_t value);
    explicit Variant(std::uint16_t value);
    explicit Variant(std::int32_t value);
    explicit Variant(std::uint32_t value);
    explicit Variant(std::int64_t value);
    explicit Variant(std::uint64_t value);
    explicit Variant(float value);
    explicit Variant(double value);
    explicit Variant(bool value);
    // VT_BSTR; throws std::bad_alloc when out of memory.
    explicit Variant(std::wstring_view text);
    explicit Variant(const wchar_t* text) : Variant(std::wstring_view(text)) {}
    // A deep copy of any VARIANT; VT_EMPTY when `other` holds no valid VARIANT type.
    explicit Variant(const VARIANT& other);
    Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
    Variant(Variant&& other) noexcept;
    ~Variant();

    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;

    static Variant FromDate(DATE value);
    static Variant FromCurrency(CY value);
    static Variant FromError(SCODE value);
    // VT_ARRAY | the array's element type, owning `array`, which must come from safearray.h
    // (so that its element type is recorded); VT_EMPTY for a null array.
    static Variant FromArray(SAFEARRAY* array);

    // Takes over what `source` holds (bitwise) and leaves it VT_EMPTY.
    static Variant Attach(VARIANT* source);
    // Hands what is held to `target` (uncleared) and becomes VT_EMPTY.
    void Detach(VARIANT* target);

    // Makes the value VT_EMPTY; returns VariantClear's result.
    HRESULT Clear();
    // Converts in place; unchanged on failure.
    [[nodiscard]] HRESULT ChangeType(VARTYPE type, USHORT flags = 0);

    VARTYPE Type() const { return vt; }
    // The text of a VT_BSTR value; empty for other types.
    std::wstring_view Text() const;

private:
    void Swap(Variant& other) noexcept;
};

}  // namespace torvik::com
