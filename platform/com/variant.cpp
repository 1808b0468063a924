/*
 * Initialises, clears, deep-copies and converts VARIANTs, and builds the owning class on those
 * same functions. A conversion checks both type codes, resolves a reference into a borrowed view,
 * then takes a scalar or an array path; the array path calls the public conversion again for each
 * element. Conversions and copies through a reference are finished in a local owner before the
 * destination is cleared, so source and destination may be the same object. Borrowed views are
 * plain VARIANTs, which have no destructor.
 */
#include "platform/com/variant.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/detail/change_type.h"
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"

namespace torvik::com {
namespace {

// The codes in VARENUM run from 0 to 23 with this one gap, between VT_DECIMAL (14) and VT_I1 (16).
constexpr VARTYPE kUnusedVartype = 15;

bool IsValidBaseType(VARTYPE base) {
    return base <= VT_UINT && base != kUnusedVartype;
}

// Whether `vt` is a type a VARIANT may hold: a base type, an array of an element type, or a
// reference to either (VT_EMPTY and VT_NULL cannot be referenced or be elements).
bool IsValidVariantType(VARTYPE vt) {
    const VARTYPE base = vt & VT_TYPEMASK;
    // Bits outside the three masks fail here, so VT_VECTOR (0x1000) is refused whatever its base
    // type.
    if ((vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) != 0 || !IsValidBaseType(base))
        return false;
    // Tested before VT_BYREF, so a reference to an array must meet the element rule too: 0x6003 is
    // judged as an array of VT_I4.
    if (vt & VT_ARRAY)
        return SafeArrayElementSize(base) != 0 || base == VT_VARIANT;
    if (vt & VT_BYREF)
        return base != VT_EMPTY && base != VT_NULL;
    // VT_VARIANT needs an array or a reference around it: a bare 12 fails while 0x400C passes.
    return base != VT_VARIANT;
}

// Copies an owning value into the cleared `dest`.
HRESULT CopyOwnedValue(VARIANT* dest, const VARIANT& src) {
    if (src.vt & VT_ARRAY) {
        SAFEARRAY* copy = nullptr;
        TORVIK_RETURN_IF_FAILED(SafeArrayCopy(src.parray, &copy));
        dest->parray = copy;
    } else if (src.vt == VT_BSTR) {
        // A null BSTR stays null, since the cleared `dest` already holds zero; it does not become
        // an allocated empty string.
        if (src.bstrVal != nullptr) {
            dest->bstrVal = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal));
            if (dest->bstrVal == nullptr)
                return E_OUTOFMEMORY;
        }
    } else if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) {
        dest->punkVal = src.punkVal;
        if (dest->punkVal != nullptr)
            dest->punkVal->AddRef();
    } else {
        *dest = src;
        return S_OK;
    }
    // The type is set last, so a failed copy above leaves `dest` VT_EMPTY.
    dest->vt = src.vt;
    return S_OK;
}

// The value a VT_BYREF VARIANT references, as a VARIANT that borrows any owned part.
HRESULT Dereference(const VARIANT& ref, VARIANT* view) {
    // VT_ARRAY stays in `base`: 0x6005 gives 0x2005, an array of VT_R8.
    const VARTYPE base = ref.vt & ~VT_BYREF;
    if (ref.byref == nullptr)
        return E_INVALIDARG;
    VARIANT result{};
    if (base & VT_ARRAY) {
        result.parray = *ref.pparray;
    } else if (base == VT_VARIANT) {
        // A reference to a reference has no value of its own to copy.
        if (ref.pvarVal->vt & VT_BYREF)
            return E_INVALIDARG;
        *view = *ref.pvarVal;
        return S_OK;
    } else {
        const ULONG size = SafeArrayElementSize(base);
        if (size == 0 || size > sizeof(result.llVal))
            return DISP_E_BADVARTYPE;
        // All union members share one address, so copying the raw bytes fills the member that
        // `base` selects. The size check above keeps the copy within 8 bytes.
        std::memcpy(&result.llVal, ref.byref, size);
    }
    result.vt = base;
    *view = result;
    return S_OK;
}

HRESULT ChangeArrayType(VARIANT* dest, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt);

// Converts `src` (no reference) into the empty `dest`.
HRESULT ChangeResolvedType(VARIANT* dest, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt) {
    if (src.vt == vt)
        return VariantCopy(dest, &src);
    const bool fromArray = (src.vt & VT_ARRAY) != 0;
    const bool toArray = (vt & VT_ARRAY) != 0;
    if (fromArray != toArray)
        return DISP_E_TYPEMISMATCH;
    if (fromArray)
        return ChangeArrayType(dest, src, lcid, flags, vt);
    // `lcid` is not passed on, so it has no influence on a scalar conversion.
    return detail::ChangeScalarType(dest, src, flags, vt);
}

// The element at `element` of an array of `elementType`, as a VARIANT that borrows it.
VARIANT ElementView(const void* element, VARTYPE elementType, ULONG size) {
    // An element that is itself a VARIANT brings its own type code; this bitwise copy shares its
    // pointers and must not be cleared.
    if (elementType == VT_VARIANT)
        return *static_cast<const VARIANT*>(element);
    VARIANT view{};
    view.vt = elementType;
    std::memcpy(&view.llVal, element, size);
    return view;
}

// Converts element by element into a new array of the same shape.
HRESULT ChangeArrayType(VARIANT* dest, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt) {
    const SAFEARRAY* from = src.parray;
    const VARTYPE toElement = vt & VT_TYPEMASK;
    VARTYPE fromElement = VT_EMPTY;
    if (from == nullptr)
        return E_INVALIDARG;
    // The element type comes from the descriptor, not from the type code in `src`.
    TORVIK_RETURN_IF_FAILED(SafeArrayGetVartype(from, &fromElement));
    // Elements must fit a VARIANT's value to pass through one.
    if (fromElement == VT_DECIMAL || toElement == VT_DECIMAL)
        return DISP_E_BADVARTYPE;
    // A descriptor whose element size disagrees with its type cannot be read element-wise.
    if (from->cbElements != SafeArrayElementSize(fromElement))
        return E_INVALIDARG;
    SAFEARRAY* to = nullptr;
    TORVIK_RETURN_IF_FAILED(SafeArrayAllocDescriptorEx(toElement, from->cDims, &to));
    // Once `owner` holds the new array, an early return destroys it, even halfway through the
    // loop.
    Variant owner = Variant::FromArray(to);
    // The bounds must be in place before the data is allocated, because they determine its size.
    // Copying the entries as stored keeps the dimension order and the lower bounds.
    std::memcpy(to->rgsabound, from->rgsabound, std::size_t{from->cDims} * sizeof(SAFEARRAYBOUND));
    TORVIK_RETURN_IF_FAILED(SafeArrayAllocData(to));
    const std::size_t count = SafeArrayElementCount(from);
    const auto* fromBytes = static_cast<const std::byte*>(from->pvData);
    auto* toBytes = static_cast<std::byte*>(to->pvData);
    for (std::size_t i = 0; i < count; ++i) {
        const VARIANT view =
            ElementView(fromBytes + i * from->cbElements, fromElement, from->cbElements);
        Variant converted;
        // A VARIANT target keeps each element's own type, so a VT_I4 array becomes VARIANTs
        // holding VT_I4. The reference bit is dropped because VariantChangeTypeEx refuses it in a
        // target: 0x4003 becomes 3.
        const VARTYPE target = toElement == VT_VARIANT ? (view.vt & ~VT_BYREF) : toElement;
        TORVIK_RETURN_IF_FAILED(VariantChangeTypeEx(&converted, &view, lcid, flags, target));
        void* slot = toBytes + i * to->cbElements;
        if (toElement == VT_VARIANT)
            converted.Detach(static_cast<VARIANT*>(slot));
        else {
            std::memcpy(slot, &converted.llVal, to->cbElements);
            // `moved` has no destructor, so emptying `converted` into it keeps the string in the
            // slot from being freed when the iteration ends.
            VARIANT moved{};
            converted.Detach(&moved);  // the slot owns any BSTR now
        }
    }
    owner.Detach(dest);
    return S_OK;
}

}  // namespace

// Nothing is freed, as a bitwise move needs once another VARIANT holds the pointer; a value still
// owned here would leak.
void VariantInit(VARIANT* v) {
    *v = VARIANT{};
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr)
        return E_INVALIDARG;
    // The type code decides which pointer is freed, so it is checked before the union is read.
    if (!IsValidVariantType(v->vt))
        return DISP_E_BADVARTYPE;
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            // A failure returns before the reset below, so `v` still refers to its array.
            TORVIK_RETURN_IF_FAILED(SafeArrayDestroy(v->parray));
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal != nullptr) {
            v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr)
        return E_INVALIDARG;
    // Without this test, clearing `dest` would free the source before it is read.
    if (dest == src)
        return S_OK;
    if (!IsValidVariantType(src->vt))
        return DISP_E_BADVARTYPE;
    TORVIK_RETURN_IF_FAILED(VariantClear(dest));
    if (src->vt & VT_BYREF) {
        *dest = *src;
        return S_OK;
    }
    return CopyOwnedValue(dest, *src);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr)
        return E_INVALIDARG;
    if (!(src->vt & VT_BYREF))
        return VariantCopy(dest, src);
    if (!IsValidVariantType(src->vt))
        return DISP_E_BADVARTYPE;
    VARIANT view{};
    TORVIK_RETURN_IF_FAILED(Dereference(*src, &view));
    Variant copy;
    TORVIK_RETURN_IF_FAILED(CopyOwnedValue(&copy, view));
    // dest may be src: the copy is complete before dest is cleared.
    TORVIK_RETURN_IF_FAILED(VariantClear(dest));
    copy.Detach(dest);
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, src, LOCALE_INVARIANT, flags, vt);
}

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags,
                            VARTYPE vt) {
    if (dest == nullptr || src == nullptr)
        return E_INVALIDARG;
    // The result owns its value, so a reference type is refused as a target.
    if ((vt & VT_BYREF) || !IsValidVariantType(vt))
        return DISP_E_BADVARTYPE;
    if (!IsValidVariantType(src->vt))
        return DISP_E_BADVARTYPE;
    VARIANT source = *src;  // borrowed
    if (src->vt & VT_BYREF)
        TORVIK_RETURN_IF_FAILED(Dereference(*src, &source));
    // For a VT_BYREF | VT_I2 source that refers to 7 and the target VT_BSTR, `source` is now VT_I2
    // 7 and `result` receives the text "7".
    Variant result;
    TORVIK_RETURN_IF_FAILED(ChangeResolvedType(&result, source, lcid, flags, vt));
    // dest may be src: the result is complete before dest is cleared.
    TORVIK_RETURN_IF_FAILED(VariantClear(dest));
    result.Detach(dest);
    return S_OK;
}

// This and the following numeric constructors take the type code from the argument's width and
// signedness. The VARIANT base has already zeroed the 8-byte value, so a narrow member leaves the
// other bytes zero.
Variant::Variant(std::int8_t value) {
    vt = VT_I1;
    cVal = static_cast<CHAR>(value);
}
Variant::Variant(std::uint8_t value) {
    vt = VT_UI1;
    bVal = value;
}
Variant::Variant(std::int16_t value) {
    vt = VT_I2;
    iVal = value;
}
Variant::Variant(std::uint16_t value) {
    vt = VT_UI2;
    uiVal = value;
}
Variant::Variant(std::int32_t value) {
    vt = VT_I4;
    lVal = value;
}
Variant::Variant(std::uint32_t value) {
    vt = VT_UI4;
    ulVal = value;
}
Variant::Variant(std::int64_t value) {
    vt = VT_I8;
    llVal = value;
}
Variant::Variant(std::uint64_t value) {
    vt = VT_UI8;
    ullVal = value;
}
Variant::Variant(float value) {
    vt = VT_R4;
    fltVal = value;
}
Variant::Variant(double value) {
    vt = VT_R8;
    dblVal = value;
}
Variant::Variant(bool value) {
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}
Variant::Variant(std::wstring_view text) {
    bstrVal = Bstr(text).Detach();
    vt = VT_BSTR;
}

// The base starts as VT_EMPTY, so VariantCopy has a valid value to clear. Failures other than out
// of memory do not throw.
Variant::Variant(const VARIANT& other) {
    const HRESULT hr = VariantCopy(this, &other);
    if (hr == E_OUTOFMEMORY)
        throw std::bad_alloc();
}

Variant::Variant(Variant&& other) noexcept : VARIANT(other) {
    // Without this reset both objects would free the same pointer.
    VariantInit(&other);
}

Variant::~Variant() {
    (void)VariantClear(this);
}

// The copy is made before anything changes, so the old value survives if it throws; after the swap
// the temporary frees the old value.
Variant& Variant::operator=(const Variant& other) {
    Variant(other).Swap(*this);
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    Variant(std::move(other)).Swap(*this);
    return *this;
}

// A DATE is a double, which the constructors would tag VT_R8, so a named function sets VT_DATE.
Variant Variant::FromDate(DATE value) {
    Variant result;
    result.vt = VT_DATE;
    result.date = value;
    return result;
}

Variant Variant::FromCurrency(CY value) {
    Variant result;
    result.vt = VT_CY;
    result.cyVal = value;
    return result;
}

Variant Variant::FromError(SCODE value) {
    Variant result;
    result.vt = VT_ERROR;
    result.scode = value;
    return result;
}

// Ownership passes only when the element type can be read; otherwise the result is VT_EMPTY and
// the array stays with the caller.
Variant Variant::FromArray(SAFEARRAY* array) {
    VARTYPE element = VT_EMPTY;
    Variant result;
    if (array != nullptr && SUCCEEDED(SafeArrayGetVartype(array, &element))) {
        result.vt = VT_ARRAY | element;
        result.parray = array;
    }
    return result;
}

Variant Variant::Attach(VARIANT* source) {
    Variant result;
    static_cast<VARIANT&>(result) = *source;
    VariantInit(source);
    return result;
}

void Variant::Detach(VARIANT* target) {
    *target = *this;
    VariantInit(this);
}

HRESULT Variant::Clear() {
    return VariantClear(this);
}

// Source and destination are the same object, which works because the conversion completes before
// the old value is cleared.
HRESULT Variant::ChangeType(VARTYPE type, USHORT flags) {
    return VariantChangeType(this, this, flags, type);
}

// The view borrows the string, so it must not be used after this value is changed or destroyed.
std::wstring_view Variant::Text() const {
    return vt == VT_BSTR ? BstrView(bstrVal) : std::wstring_view();
}

// Swaps the VARIANT bases on purpose: std::swap on two Variants would use move assignment, which
// calls Swap again without end.
void Variant::Swap(Variant& other) noexcept {
    std::swap(static_cast<VARIANT&>(*this), static_cast<VARIANT&>(other));
}

}  // namespace torvik::com
