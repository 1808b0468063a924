/*
 * Checks that a VARIANT survives encoding into a Cap'n Proto message and decoding back, and that
 * unsuitable values are refused in both directions. The accepting tests build scalars or arrays,
 * pass them through RoundTrip and compare type and contents. The refusing tests either write a bad
 * wire value by hand and decode it, or give the encoder a VARIANT it must reject. Messages stay in
 * memory: the decoder reads straight from the builder, with no byte stream between.
 */
#include "remote/variant_codec.h"

#include <gtest/gtest.h>

#include <capnp/message.h>

#include <cstring>
#include <functional>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"

namespace torvik::remote {
namespace {

using namespace com;

// An encoding failure is recorded here but does not stop the helper; decoding still runs on
// whatever the message holds. The copy is returned in either case, so callers check its type
// before using its contents.
Variant RoundTrip(const VARIANT& value, HRESULT* decoded = nullptr) {
    capnp::MallocMessageBuilder message;
    auto wire = message.initRoot<wire::Variant>();
    EXPECT_EQ(EncodeVariant(value, wire), S_OK);
    Variant copy;
    const HRESULT hr = DecodeVariant(wire.asReader(), &copy);
    if (decoded != nullptr)
        *decoded = hr;
    return copy;
}

// Fills the array with values derived from the flat element index, so a lost or swapped element
// shows up in the comparison: strings "0", "1", "2", variants 0, 0.5, 1, and floats 0.5, 1.5, 2.5.
// Other types get just their first byte set, to index plus one, so ten VT_UI1 elements hold 1 to
// 10.
Variant Array(VARTYPE element, std::vector<SAFEARRAYBOUND> bounds) {
    SAFEARRAY* array = SafeArrayCreate(element, static_cast<UINT>(bounds.size()), bounds.data());
    const std::size_t count = SafeArrayElementCount(array);
    for (std::size_t i = 0; i < count; ++i) {
        // The elements lie in one block whatever the number of dimensions, so a flat index times
        // the element size reaches them: float number 4 starts at byte 16.
        auto* data = static_cast<BYTE*>(array->pvData) + i * array->cbElements;
        if (element == VT_BSTR)
            *reinterpret_cast<BSTR*>(data) = SysAllocString(std::to_wstring(i).c_str());
        else if (element == VT_VARIANT)
            *reinterpret_cast<VARIANT*>(data) = Variant(static_cast<double>(i) / 2);
        else if (element == VT_R4)
            *reinterpret_cast<float*>(data) = static_cast<float>(i) + 0.5f;
        else
            *data = static_cast<BYTE>(i + 1);
    }
    return Variant::FromArray(array);
}

// Compares shape first, then contents. Once the bounds agree, both arrays hold the same number of
// elements, so the count taken from the first is also valid for the second. The caller must have
// checked that both really contain the given element type, since the casts depend on it.
bool SameArray(const SAFEARRAY& a, const SAFEARRAY& b, VARTYPE element) {
    if (SafeArrayGetDim(&a) != SafeArrayGetDim(&b))
        return false;
    for (UINT d = 0; d < a.cDims; ++d) {
        if (a.rgsabound[d].cElements != b.rgsabound[d].cElements ||
            a.rgsabound[d].lLbound != b.rgsabound[d].lLbound)
            return false;
    }
    const std::size_t count = SafeArrayElementCount(&a);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* x = static_cast<const BYTE*>(a.pvData) + i * a.cbElements;
        const auto* y = static_cast<const BYTE*>(b.pvData) + i * b.cbElements;
        // Strings are compared by their text, because the two arrays hold different BSTR pointers
        // and a byte comparison would fail on equal strings.
        if (element == VT_BSTR) {
            if (BstrView(*reinterpret_cast<const BSTR*>(x)) !=
                BstrView(*reinterpret_cast<const BSTR*>(y)))
                return false;
        } else if (element == VT_VARIANT) {
            // Reading dblVal is enough for the variants Array makes, which are doubles; their vt
            // is not compared.
            if (reinterpret_cast<const VARIANT*>(x)->dblVal !=
                reinterpret_cast<const VARIANT*>(y)->dblVal)
                return false;
        } else if (std::memcmp(x, y, a.cbElements) != 0) {
            return false;
        }
    }
    return true;
}

TEST(VariantCodec, ScalarsKeepTypeAndValue) {
    const std::vector<Variant> values = {
        Variant(),
        Variant(std::int8_t{-5}),
        Variant(std::uint8_t{200}),
        Variant(std::int16_t{-30000}),
        Variant(std::uint16_t{65000}),
        Variant(std::int32_t{-2000000000}),
        Variant(std::uint32_t{4000000000u}),
        Variant(std::int64_t{-9000000000000000000}),
        Variant(std::uint64_t{18000000000000000000u}),
        Variant(1.25f),
        Variant(-2.5e300),
        Variant(true),
        Variant(L"Grüße, \x4e16\x754c"),
        Variant(L""),
        Variant::FromDate(45000.75),
        Variant::FromCurrency(CY{.int64 = -123456789}),
        Variant::FromError(DISP_E_OVERFLOW),
    };
    for (const Variant& value : values) {
        SCOPED_TRACE(value.vt);
        const Variant copy = RoundTrip(value);
        EXPECT_EQ(copy.vt, value.vt);
        if (value.vt == VT_BSTR) {
            EXPECT_NE(copy.bstrVal, nullptr);  // empty, not null
            EXPECT_EQ(copy.Text(), value.Text());
        } else {
            // llVal spans the eight bytes of the value, so one comparison covers integers, reals,
            // dates, currency and error codes bit for bit. Strings are handled above because their
            // pointers differ.
            EXPECT_EQ(copy.llVal, value.llVal);  // the unused bytes of both are zero
        }
    }
}

TEST(VariantCodec, ArraysOfOneAndTwoDimensionsKeepBoundsAndElements) {
    struct Case {
        VARTYPE element;
        std::vector<SAFEARRAYBOUND> bounds;
    };
    // Each bound is an element count followed by a lower bound. {{3, -1}, {2, 5}} is therefore six
    // floats, with indexes -1 to 1 in one dimension and 5 to 6 in the other; {{0, 0}} has a
    // dimension but no elements.
    const std::vector<Case> cases = {
        {VT_UI1, {{10, 0}}}, {VT_R4, {{3, -1}, {2, 5}}},  // lower bounds other than 0
        {VT_BSTR, {{4, 1}}}, {VT_VARIANT, {{2, 0}, {3, 0}}}, {VT_I4, {{0, 0}}},  // empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const Variant value = Array(c.element, c.bounds);
        const Variant copy = RoundTrip(value);
        // This has to be an ASSERT: the next line dereferences parray, which is meaningful just
        // when the copy is an array.
        ASSERT_EQ(copy.vt, VT_ARRAY | c.element);
        EXPECT_TRUE(SameArray(*value.parray, *copy.parray, c.element));
    }
}

TEST(VariantCodec, MalformedValuesAreRefused) {
    struct Case {
        const char* why;
        std::function<void(wire::Variant::Builder)> build;
        HRESULT expected;
    };
    // The cases write the wire fields directly, to form combinations of type and value that
    // contradict each other or break a limit.
    const std::vector<Case> cases = {
        {"an integer for a real type",
         [](auto v) {
             v.setType(VT_R8);
             v.getValue().setInteger(1);
         },
         E_INVALIDARG},
        {"text for a number",
         [](auto v) {
             v.setType(VT_I4);
             v.getValue().setText("1");
         },
         E_INVALIDARG},
        {"an object reference",
         [](auto v) {
             v.setType(VT_UNKNOWN);
             v.getValue().setInteger(0);
         },
         E_INVALIDARG},
        {"fewer elements than the bounds say",
         [](auto v) {
             v.setType(VT_ARRAY | VT_I4);
             auto a = v.getValue().initArray();
             a.setElementType(VT_I4);
             a.initBounds(1)[0].setCount(3);
             a.getElements().initIntegers(2);
         },
         E_INVALIDARG},
        {"bounds whose product overflows",
         [](auto v) {
             v.setType(VT_ARRAY | VT_UI1);
             auto a = v.getValue().initArray();
             a.setElementType(VT_UI1);
             auto bounds = a.initBounds(3);
             // Two such counts multiplied still fit in 64 bits; the third takes the product to
             // nearly 2 to the power 96. With no elements supplied, the message itself stays
             // small.
             for (unsigned i = 0; i < 3; ++i)
                 bounds[i].setCount(0xFFFFFFFFu);
             a.getElements().initIntegers(0);
         },
         E_INVALIDARG},
        {"an element type that differs from the variant's",
         [](auto v) {
             v.setType(VT_ARRAY | VT_I4);
             auto a = v.getValue().initArray();
             a.setElementType(VT_I2);
             // Zero elements match a count of zero, which leaves the VT_I2 against VT_I4 mismatch
             // as the reason for refusal.
             a.initBounds(1)[0].setCount(0);
             a.getElements().initIntegers(0);
         },
         E_INVALIDARG},
        {"more dimensions than allowed",
         [](auto v) {
             v.setType(VT_ARRAY | VT_I4);
             auto a = v.getValue().initArray();
             a.setElementType(VT_I4);
             a.initBounds(kMaxArrayDimensions + 1);
             a.getElements().initIntegers(0);
         },
         E_INVALIDARG},
        {"a byref flag",
         [](auto v) {
             v.setType(VT_BYREF | VT_ARRAY | VT_I4);
             v.getValue().setNone();
         },
         DISP_E_BADVARTYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        capnp::MallocMessageBuilder message;
        auto wire = message.initRoot<wire::Variant>();
        c.build(wire);
        Variant copy;
        EXPECT_EQ(DecodeVariant(wire.asReader(), &copy), c.expected);
        // A refusal must also leave the output empty, with no half-decoded value in it.
        EXPECT_EQ(copy.vt, VT_EMPTY);
    }
}

TEST(VariantCodec, VariantArraysNestOnlySoDeep) {
    Variant value(1.0);
    // Both ends of the loop are included, so it wraps the number kMaxVariantDepth + 2 times: with
    // a limit of 2 there would be four arrays around 1.0.
    for (int depth = 0; depth <= kMaxVariantDepth + 1; ++depth) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
        // VariantCopy duplicates a nested array in full. The new array therefore does not depend
        // on the old value, which the next line replaces.
        static_cast<void>(VariantCopy(static_cast<VARIANT*>(array->pvData), &value));
        value = Variant::FromArray(array);
    }
    capnp::MallocMessageBuilder message;
    EXPECT_EQ(EncodeVariant(value, message.initRoot<wire::Variant>()), E_INVALIDARG);
}

// The pointer inside is null, so the type alone causes the refusal. The encoder answers
// DISP_E_BADVARTYPE, whereas the decoder answers E_INVALIDARG to the same type on the wire.
TEST(VariantCodec, ObjectReferencesDoNotCross) {
    VARIANT object{};
    object.vt = VT_UNKNOWN;
    capnp::MallocMessageBuilder message;
    EXPECT_EQ(EncodeVariant(object, message.initRoot<wire::Variant>()), DISP_E_BADVARTYPE);
}

}  // namespace
}  // namespace torvik::remote
