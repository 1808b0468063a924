/*
 * Checks who owns what a VARIANT holds, through both the Variant wrapper and the plain VARIANT
 * functions. Values are built, copied, moved, cleared and resolved, and each step is judged by the
 * type tag left behind and by whether pointers are shared or new. Raw VARIANT structures stand in
 * where a case needs a tag or pointer set by hand, since they have no destructor that would act on
 * it. LongArray supplies the array cases and CountingUnknown the reference counts.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"

namespace torvik::com {
namespace {

// Counts references so that copies and clears can be checked.
class CountingUnknown final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // Release never deletes, so the object can live on the stack and its count can still be read
    // at the end.
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// The vector is zero-based and holds VT_I4, so its data is one run of LONGs that can be filled by
// a plain copy.
Variant LongArray(std::initializer_list<LONG> values) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
    std::copy(values.begin(), values.end(), static_cast<LONG*>(array->pvData));
    return Variant::FromArray(array);
}

TEST(Variant, ConstructorsSetTheMatchingType) {
    EXPECT_EQ(Variant(std::int8_t{-3}).vt, VT_I1);
    EXPECT_EQ(Variant(std::uint8_t{3}).vt, VT_UI1);
    EXPECT_EQ(Variant(std::int16_t{3}).vt, VT_I2);
    EXPECT_EQ(Variant(std::uint16_t{3}).vt, VT_UI2);
    EXPECT_EQ(Variant(3).vt, VT_I4);
    EXPECT_EQ(Variant(3u).vt, VT_UI4);
    EXPECT_EQ(Variant(std::int64_t{3}).vt, VT_I8);
    EXPECT_EQ(Variant(std::uint64_t{3}).vt, VT_UI8);
    EXPECT_EQ(Variant(1.5f).vt, VT_R4);
    EXPECT_EQ(Variant(1.5).vt, VT_R8);
    // VARIANT_TRUE is -1, not 1, so a bool copied in as it stands would fail here.
    EXPECT_EQ(Variant(true).boolVal, VARIANT_TRUE);
    EXPECT_EQ(Variant(L"text").Text(), L"text");
    EXPECT_EQ(Variant::FromDate(2.5).vt, VT_DATE);
    EXPECT_EQ(Variant::FromError(E_FAIL).scode, E_FAIL);
    EXPECT_EQ(Variant().vt, VT_EMPTY);
}

TEST(Variant, CopyIsDeepForTextAndArrays) {
    const Variant text(L"Random.Int4");
    const Variant textCopy = text;
    EXPECT_NE(textCopy.bstrVal, text.bstrVal);
    EXPECT_EQ(textCopy.Text(), L"Random.Int4");

    const Variant array = LongArray({1, 2, 3});
    Variant arrayCopy;
    arrayCopy = array;
    ASSERT_EQ(arrayCopy.vt, VT_ARRAY | VT_I4);
    EXPECT_NE(arrayCopy.parray, array.parray);
    EXPECT_NE(arrayCopy.parray->pvData, array.parray->pvData);
    EXPECT_EQ(static_cast<LONG*>(arrayCopy.parray->pvData)[2], 3);
}

TEST(Variant, CopyAndClearCountInterfaceReferences) {
    CountingUnknown object;
    {
        Variant held;
        held.vt = VT_UNKNOWN;
        held.punkVal = &object;
        // The pointer was stored by hand, so its reference is added by hand too. The count runs 1,
        // 2 here, 3 with the copy, 2 after Clear, and 1 once held is destroyed.
        object.AddRef();
        Variant copy(held);
        EXPECT_EQ(object.refs, 3u);
        EXPECT_EQ(copy.Clear(), S_OK);
        EXPECT_EQ(copy.vt, VT_EMPTY);
        EXPECT_EQ(object.refs, 2u);
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST(Variant, MoveLeavesTheSourceEmpty) {
    Variant text(L"moved");
    Variant target(std::move(text));
    EXPECT_EQ(text.vt, VT_EMPTY);
    EXPECT_EQ(target.Text(), L"moved");
    VARIANT raw;
    target.Detach(&raw);
    EXPECT_EQ(target.vt, VT_EMPTY);
    // Detach left raw as the only owner of the text. Attach takes it over and empties raw, so the
    // text is freed once, by back.
    Variant back = Variant::Attach(&raw);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(back.Text(), L"moved");
}

TEST(Variant, ClearRefusesLockedArrayAndBadType) {
    Variant array = LongArray({1});
    ASSERT_EQ(SafeArrayLock(array.parray), S_OK);
    EXPECT_EQ(array.Clear(), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(array.vt, VT_ARRAY | VT_I4);  // left as it was
    // The lock must go before the end of the test, or the destructor could not free the array
    // either.
    ASSERT_EQ(SafeArrayUnlock(array.parray), S_OK);

    VARIANT bad{};
    bad.vt = 15;  // no such type
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    Variant copy;
    EXPECT_EQ(VariantCopy(&copy, &bad), DISP_E_BADVARTYPE);
}

TEST(Variant, ReferencesAreCopiedShallowAndResolvedByCopyInd) {
    LONG number = 42;
    VARIANT ref{};
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &number;

    Variant shallow;
    ASSERT_EQ(VariantCopy(&shallow, &ref), S_OK);
    EXPECT_EQ(shallow.plVal, &number);

    Variant resolved;
    ASSERT_EQ(VariantCopyInd(&resolved, &ref), S_OK);
    EXPECT_EQ(resolved.vt, VT_I4);
    EXPECT_EQ(resolved.lVal, 42);

    Bstr text(L"by reference");
    BSTR slot = text.Get();
    VARIANT textRef{};
    textRef.vt = VT_BYREF | VT_BSTR;
    textRef.pbstrVal = &slot;
    // Source and destination are the same structure, so the pointer must be read before the result
    // overwrites it.
    ASSERT_EQ(VariantCopyInd(&textRef, &textRef), S_OK);  // in place
    Variant owned = Variant::Attach(&textRef);
    EXPECT_EQ(owned.Text(), L"by reference");
    EXPECT_NE(owned.bstrVal, text.Get());

    Variant inner = LongArray({7, 8});
    VARIANT variantRef{};
    variantRef.vt = VT_BYREF | VT_VARIANT;
    variantRef.pvarVal = &inner;
    Variant fromVariant;
    ASSERT_EQ(VariantCopyInd(&fromVariant, &variantRef), S_OK);
    EXPECT_EQ(fromVariant.vt, VT_ARRAY | VT_I4);
    EXPECT_NE(fromVariant.parray, inner.parray);

    VARIANT nested{};
    nested.vt = VT_BYREF | VT_VARIANT;
    nested.pvarVal = &ref;  // a reference to a reference
    Variant none;
    // Only one level is followed: nested leads to ref, which is itself VT_BYREF.
    EXPECT_EQ(VariantCopyInd(&none, &nested), E_INVALIDARG);
}

}  // namespace
}  // namespace torvik::com
