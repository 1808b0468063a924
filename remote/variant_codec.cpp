/*
 * Converts Automation values to Cap'n Proto messages and back, and holds the text and GUID
 * conversions that go with them. The two directions mirror each other: EncodeAt and DecodeAt treat
 * one value and pass arrays to EncodeArray and DecodeArray, which return to them for VARIANT
 * elements with the depth raised by one. The type travels beside the payload, and decoding takes a
 * payload only if its kind agrees with that type. A decoded value gets its vt last, once its
 * contents are in place. The functions share no state beyond their arguments.
 */
#include "remote/variant_codec.h"

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/text/utf.h"

namespace torvik::remote {
namespace {

using namespace com;

// These types travel in the 64-bit integer form. VT_CY belongs here because its storage is a
// scaled 64-bit integer, so it crosses without rounding. A type added here also needs its width in
// ReadInteger and WriteInteger, whose default case takes 8 bytes.
bool IsIntegerType(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_INT:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_UINT:
        case VT_ERROR:
        case VT_BOOL:
        case VT_CY:
            return true;
        default:
            return false;
    }
}

bool IsRealType(VARTYPE vt) {
    return vt == VT_R4 || vt == VT_R8 || vt == VT_DATE;
}

// Widens by the type's own signedness, so VARIANT_TRUE (0xFFFF) becomes -1. A VT_UI8 above the
// signed range turns negative on the wire, but WriteInteger puts the same 64 bits back.
std::int64_t ReadInteger(VARTYPE vt, const void* p) {
    switch (vt) {
        case VT_I1:
            return *static_cast<const std::int8_t*>(p);
        case VT_UI1:
            return *static_cast<const std::uint8_t*>(p);
        case VT_I2:
        case VT_BOOL:
            return *static_cast<const std::int16_t*>(p);
        case VT_UI2:
            return *static_cast<const std::uint16_t*>(p);
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
            return *static_cast<const std::int32_t*>(p);
        case VT_UI4:
        case VT_UINT:
            return *static_cast<const std::uint32_t*>(p);
        default:
            return *static_cast<const std::int64_t*>(p);
    }
}

// Stores the low bytes of `value` as the type's width says; a wider value is cut, as a C
// conversion would.
void WriteInteger(VARTYPE vt, void* p, std::int64_t value) {
    // Signed and unsigned types can share a case since only the width matters for storing: -1
    // written as VT_I2 leaves 0xFFFF, which ReadInteger reads as -1 again, while 300 written as
    // VT_UI1 leaves 44.
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            *static_cast<std::uint8_t*>(p) = static_cast<std::uint8_t>(value);
            break;
        case VT_I2:
        case VT_BOOL:
        case VT_UI2:
            *static_cast<std::uint16_t*>(p) = static_cast<std::uint16_t>(value);
            break;
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
        case VT_UI4:
        case VT_UINT:
            *static_cast<std::uint32_t*>(p) = static_cast<std::uint32_t>(value);
            break;
        default:
            *static_cast<std::int64_t*>(p) = value;
            break;
    }
}

// The element types an array may have on the wire.
bool IsElementType(VARTYPE vt) {
    return IsIntegerType(vt) || IsRealType(vt) || vt == VT_BSTR || vt == VT_VARIANT;
}

// Every float is exactly representable as a double, so a VT_R4 survives the trip through the
// 64-bit wire form unchanged. VT_DATE is stored as a double and takes the second branch.
double ReadReal(VARTYPE vt, const void* p) {
    return vt == VT_R4 ? *static_cast<const float*>(p) : *static_cast<const double*>(p);
}

void WriteReal(VARTYPE vt, void* p, double value) {
    if (vt == VT_R4)
        *static_cast<float*>(p) = static_cast<float>(value);
    else
        *static_cast<double*>(p) = value;
}

// The reader borrows the string's bytes, so the string must live until the text has been copied
// into the message. Cap'n Proto also expects a NUL after the last byte, which std::string
// provides.
capnp::Text::Reader TextReader(const std::string& utf8) {
    return capnp::Text::Reader(utf8.data(), utf8.size());
}

HRESULT EncodeAt(const VARIANT& value, wire::Variant::Builder out, int depth);

HRESULT EncodeArray(VARTYPE element, const SAFEARRAY& array, wire::SafeArray::Builder out,
                    int depth) {
    out.setElementType(element);
    const UINT dims = SafeArrayGetDim(&array);
    auto bounds = out.initBounds(dims);
    for (UINT d = 0; d < dims; ++d) {
        // A SAFEARRAY keeps its bounds with the rightmost dimension first, while SafeArrayCreate
        // takes the leftmost first. Reversing here gives the wire the order DecodeArray needs: a 2
        // by 3 array stores {3, 2} and is sent as {2, 3}. The elements themselves go as one flat
        // list in memory order.
        const SAFEARRAYBOUND& bound = array.rgsabound[dims - 1 - d];
        bounds[d].setCount(bound.cElements);
        bounds[d].setLowerBound(bound.lLbound);
    }
    const std::size_t count = SafeArrayElementCount(&array);
    const auto* data = static_cast<const BYTE*>(array.pvData);
    // An array without elements may have no data block; one that claims elements must have it, as
    // the loops below read through this pointer.
    if (count > 0 && data == nullptr)
        return E_INVALIDARG;
    const std::size_t size = array.cbElements;
    if (IsIntegerType(element)) {
        auto list = out.getElements().initIntegers(count);
        for (std::size_t i = 0; i < count; ++i)
            list.set(i, ReadInteger(element, data + i * size));
    } else if (IsRealType(element)) {
        auto list = out.getElements().initReals(count);
        for (std::size_t i = 0; i < count; ++i)
            list.set(i, ReadReal(element, data + i * size));
    } else if (element == VT_BSTR) {
        auto list = out.getElements().initTexts(count);
        for (std::size_t i = 0; i < count; ++i) {
            // A named local keeps the UTF-8 bytes alive until list.set has copied them.
            const std::string text = Utf8Of(BstrView(reinterpret_cast<const BSTR*>(data)[i]));
            list.set(i, TextReader(text));
        }
    } else if (element == VT_VARIANT) {
        auto list = out.getElements().initVariants(count);
        for (std::size_t i = 0; i < count; ++i)
            TORVIK_RETURN_IF_FAILED(
                EncodeAt(reinterpret_cast<const VARIANT*>(data)[i], list[i], depth + 1));
    } else {
        return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

HRESULT EncodeAt(const VARIANT& value, wire::Variant::Builder out, int depth) {
    // The outermost value has depth 0 and each VARIANT array adds one for its elements. With a
    // limit of 4, elements inside four nested VARIANT arrays are accepted and those of a fifth are
    // refused. This also bounds the recursion, and DecodeAt applies the same test.
    if (depth > kMaxVariantDepth)
        return E_INVALIDARG;
    if ((value.vt & VT_BYREF) != 0) {
        Variant referenced;
        // The copy holds the referenced value itself and stays alive until it is encoded.
        // Following a reference is not a nesting level, so the depth is passed on unchanged.
        TORVIK_RETURN_IF_FAILED(VariantCopyInd(&referenced, &value));
        return EncodeAt(referenced, out, depth);
    }
    // Written before the contents are checked, so a failed encode can leave `out` partly filled.
    // The VT_ARRAY bit is kept, since DecodeAt uses it to tell arrays from scalars.
    out.setType(value.vt);
    auto body = out.getValue();
    const VARTYPE base = value.vt & VT_TYPEMASK;
    if ((value.vt & VT_ARRAY) != 0) {
        if ((value.vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0)
            return DISP_E_BADVARTYPE;
        if (value.parray == nullptr) {
            body.setNone();
            return S_OK;
        }
        return EncodeArray(base, *value.parray, body.initArray(), depth);
    }
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
        body.setNone();
    } else if (IsIntegerType(value.vt)) {
        body.setInteger(ReadInteger(value.vt, &value.llVal));
    } else if (IsRealType(value.vt)) {
        body.setReal(ReadReal(value.vt, &value.llVal));
    } else if (value.vt == VT_BSTR) {
        // A null BSTR goes as none, which keeps it distinct on the wire from an empty string sent
        // as text.
        if (value.bstrVal == nullptr) {
            body.setNone();
        } else {
            body.setText(TextReader(Utf8Of(BstrView(value.bstrVal))));
        }
    } else {
        return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

HRESULT DecodeAt(wire::Variant::Reader in, VARIANT* out, int depth);

// The bounds of a decoded array, checked: 1 to kMaxArrayDimensions dimensions whose element
// count stays within kMaxArrayElements.
HRESULT DecodeBounds(capnp::List<wire::Bound>::Reader in, std::vector<SAFEARRAYBOUND>* bounds,
                     std::size_t* count) {
    if (in.size() == 0 || in.size() > kMaxArrayDimensions)
        return E_INVALIDARG;
    std::size_t total = 1;
    for (auto bound : in) {
        const std::size_t elements = bound.getCount();
        // Dividing the limit instead of multiplying first keeps the test itself from overflowing.
        // With a limit of 67108864 and a total of 1000000, a further dimension of 100 is refused
        // because 1000000 exceeds 671088. A zero count skips the division and makes the total 0,
        // where it stays.
        if (elements != 0 && total > kMaxArrayElements / elements)
            return E_INVALIDARG;
        total *= elements;
        bounds->push_back({bound.getCount(), bound.getLowerBound()});
    }
    *count = total;
    return S_OK;
}

HRESULT FillArray(wire::SafeArray::Reader in, VARTYPE element, std::size_t count, BYTE* data,
                  std::size_t size, int depth) {
    auto elements = in.getElements();
    // The element type and the kind of list sent are separate fields, so both must match before
    // the list is read. A mismatch falls through to the final E_INVALIDARG.
    if (IsIntegerType(element) && elements.isIntegers()) {
        auto list = elements.getIntegers();
        // The memory was sized from the bounds, so the list must fit it exactly: bounds of 2 by 3
        // call for 6 entries. A longer list would write past the block and a shorter one would
        // leave elements unset.
        if (list.size() != count)
            return E_INVALIDARG;
        for (std::size_t i = 0; i < count; ++i)
            WriteInteger(element, data + i * size, list[i]);
    } else if (IsRealType(element) && elements.isReals()) {
        auto list = elements.getReals();
        if (list.size() != count)
            return E_INVALIDARG;
        for (std::size_t i = 0; i < count; ++i)
            WriteReal(element, data + i * size, list[i]);
    } else if (element == VT_BSTR && elements.isTexts()) {
        auto list = elements.getTexts();
        if (list.size() != count)
            return E_INVALIDARG;
        for (std::size_t i = 0; i < count; ++i) {
            const std::wstring text = WideOf(list[i]);
            // The string is stored straight in the array, which then owns it. If a later element
            // fails, DecodeArray destroys the array and the strings stored so far go with it.
            BSTR& slot = reinterpret_cast<BSTR*>(data)[i];
            slot = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (slot == nullptr)
                return E_OUTOFMEMORY;
        }
    } else if (element == VT_VARIANT && elements.isVariants()) {
        auto list = elements.getVariants();
        if (list.size() != count)
            return E_INVALIDARG;
        for (std::size_t i = 0; i < count; ++i)
            TORVIK_RETURN_IF_FAILED(
                DecodeAt(list[i], reinterpret_cast<VARIANT*>(data) + i, depth + 1));
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT DecodeArray(wire::SafeArray::Reader in, VARTYPE element, SAFEARRAY** out, int depth) {
    // The element type is sent twice, in the value's type and in the array, and the two must agree
    // before anything is allocated.
    if (in.getElementType() != element)
        return E_INVALIDARG;
    std::vector<SAFEARRAYBOUND> bounds;
    std::size_t count = 0;
    TORVIK_RETURN_IF_FAILED(DecodeBounds(in.getBounds(), &bounds, &count));
    SAFEARRAY* array = SafeArrayCreate(element, static_cast<UINT>(bounds.size()), bounds.data());
    if (array == nullptr)
        return E_OUTOFMEMORY;
    HRESULT hr = E_INVALIDARG;
    // The array is held by a raw pointer, so an exception from reading the message or converting
    // text has to release it here before passing on. The caller gets it only after FillArray has
    // succeeded.
    try {
        hr = FillArray(in, element, count, static_cast<BYTE*>(array->pvData), array->cbElements,
                       depth);
    } catch (...) {
        // Cap'n Proto throws on a list that overruns its message.
        static_cast<void>(SafeArrayDestroy(array));
        throw;
    }
    if (FAILED(hr)) {
        static_cast<void>(SafeArrayDestroy(array));
        return hr;
    }
    *out = array;
    return S_OK;
}

HRESULT DecodeScalar(wire::Variant::Value::Reader body, VARTYPE vt, VARIANT* out) {
    switch (body.which()) {
        case wire::Variant::Value::NONE:
            // Only these three types may come without a payload; a VT_I4 with none, for instance,
            // is refused.
            if (vt != VT_EMPTY && vt != VT_NULL && vt != VT_BSTR)
                return E_INVALIDARG;
            break;
        case wire::Variant::Value::INTEGER:
            if (!IsIntegerType(vt))
                return E_INVALIDARG;
            WriteInteger(vt, &out->llVal, body.getInteger());
            break;
        case wire::Variant::Value::REAL:
            if (!IsRealType(vt))
                return E_INVALIDARG;
            WriteReal(vt, &out->llVal, body.getReal());
            break;
        case wire::Variant::Value::TEXT: {
            if (vt != VT_BSTR)
                return E_INVALIDARG;
            const std::wstring text = WideOf(body.getText());
            out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (out->bstrVal == nullptr)
                return E_OUTOFMEMORY;
            break;
        }
        default:
            return E_INVALIDARG;
    }
    // Set last so that an early return above leaves the VT_EMPTY that DecodeAt put there.
    out->vt = vt;
    return S_OK;
}

HRESULT DecodeAt(wire::Variant::Reader in, VARIANT* out, int depth) {
    // Comes before the checks so that each failure leaves an empty value. It does not release what
    // `out` held before.
    VariantInit(out);
    if (depth > kMaxVariantDepth)
        return E_INVALIDARG;
    const VARTYPE vt = in.getType();
    auto body = in.getValue();
    if ((vt & VT_ARRAY) == 0)
        return DecodeScalar(body, vt, out);
    if ((vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0 || !IsElementType(vt & VT_TYPEMASK))
        return DISP_E_BADVARTYPE;
    if (body.isNone()) {
        out->vt = vt;
        return S_OK;
    }
    if (!body.isArray())
        return E_INVALIDARG;
    SAFEARRAY* array = nullptr;
    TORVIK_RETURN_IF_FAILED(DecodeArray(body.getArray(), vt & VT_TYPEMASK, &array, depth));
    out->parray = array;
    out->vt = vt;
    return S_OK;
}

}  // namespace

HRESULT EncodeVariant(const VARIANT& value, wire::Variant::Builder out) {
    return EncodeAt(value, out, 0);
}

HRESULT DecodeVariant(wire::Variant::Reader in, VARIANT* out) {
    return DecodeAt(in, out, 0);
}

std::string Utf8Of(std::wstring_view text) {
    return text::WideToUtf8(text);
}

std::wstring WideOf(capnp::Text::Reader text) {
    return text::Utf8ToWide(std::string_view(text.cStr(), text.size()));
}

kj::Array<kj::byte> GuidBytes(const GUID& guid) {
    // Fields are copied one at a time to fixed offsets 0, 4, 6 and 8. On a little-endian machine a
    // GUID starting 00020400 therefore begins with the bytes 00 04 02 00.
    auto bytes = kj::heapArray<kj::byte>(16);
    std::memcpy(bytes.begin(), &guid.Data1, 4);
    std::memcpy(bytes.begin() + 4, &guid.Data2, 2);
    std::memcpy(bytes.begin() + 6, &guid.Data3, 2);
    std::memcpy(bytes.begin() + 8, guid.Data4, 8);
    return bytes;
}

std::optional<GUID> GuidFromBytes(capnp::Data::Reader data) {
    // The length is checked before the fixed-size reads; memcpy then makes no demand on the
    // alignment of the message data.
    if (data.size() != 16)
        return std::nullopt;
    GUID guid;
    std::memcpy(&guid.Data1, data.begin(), 4);
    std::memcpy(&guid.Data2, data.begin() + 4, 2);
    std::memcpy(&guid.Data3, data.begin() + 6, 2);
    std::memcpy(guid.Data4, data.begin() + 8, 8);
    return guid;
}

}  // namespace torvik::remote
