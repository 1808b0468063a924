/*
 * Checks the SAFEARRAY functions against the layout and ownership rules callers depend on, partly
 * by looking straight into the descriptor. The tests with numbers cover bounds, index order, sizes
 * and locks. Those with strings, interfaces and variants check that putting, getting and copying
 * an element each make a copy or reference of their own, which destroying the array gives back.
 * ArrayOwner destroys its array at the end of a scope and expects S_OK, so every lock must be
 * released by then.
 */
#include "platform/com/safearray.h"

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace torvik::com {
namespace {

// Counts references so that copies and destruction can be checked.
class CountingUnknown final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // Release never deletes, because the tests keep the object on the stack. The count starts at 1
    // for the test itself and must return to 1 once the arrays are gone.
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// Destroys the array at the end of a test; the test checks the result where it matters.
struct ArrayOwner {
    SAFEARRAY* array;
    // A null array also gives S_OK, so a failed creation is not reported a second time here.
    ~ArrayOwner() { EXPECT_EQ(SafeArrayDestroy(array), S_OK); }
};

TEST(SafeArray, TwoDimensionsStoreBoundsReversedAndFirstIndexFastest) {
    // Three elements per run (first dimension, lower bound 1), two runs (lower bound 10).
    const SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 10}};
    ArrayOwner owner{SafeArrayCreate(VT_I2, 2, bounds)};
    SAFEARRAY* array = owner.array;
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(array), 2u);
    // Bounds are stored back to front: dimension d sits at index cDims - d, so dimension 1 of 2 is
    // at index 1. The bound functions below count dimensions from 1 in the caller's order.
    const SAFEARRAYBOUND* stored = array->rgsabound;
    EXPECT_EQ(stored[1].cElements, 3u);  // the run length sits last
    EXPECT_EQ(stored[0].cElements, 2u);
    EXPECT_TRUE(array->fFeatures & FADF_HAVEVARTYPE);

    // The upper bound is inclusive, lower + count - 1: 1 + 3 - 1 = 3 for the first dimension and
    // 10 + 2 - 1 = 11 for the second.
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), S_OK);
    EXPECT_EQ(lower, 10);
    EXPECT_EQ(upper, 11);
    EXPECT_EQ(SafeArrayGetLBound(array, 0, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(array, 3, &upper), DISP_E_BADINDEX);

    // Values 1 to 6 are put with the first index running fastest, so element {i, run} lies at (i -
    // 1) + 3 * (run - 10). For {3, 11} that is position 5, which holds 6.
    SHORT value = 1;
    for (LONG run = 10; run <= 11; ++run) {
        for (LONG i = 1; i <= 3; ++i, ++value) {
            const LONG index[2] = {i, run};
            ASSERT_EQ(SafeArrayPutElement(array, index, &value), S_OK);
        }
    }
    void* data = nullptr;
    // Access locks the array, so it has to be paired with the unaccess call below or the owner
    // could not destroy it.
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    const auto* elements = static_cast<const SHORT*>(data);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(elements[i], i + 1) << i;
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);

    const LONG last[2] = {3, 11};
    SHORT read = 0;
    EXPECT_EQ(SafeArrayGetElement(array, last, &read), S_OK);
    EXPECT_EQ(read, 6);
}

TEST(SafeArray, IndexOutsideBoundsIsRejected) {
    ArrayOwner owner{SafeArrayCreateVector(VT_R8, -2, 4)};  // indices -2 .. 1
    // These are the nearest indices outside either end of the range.
    const LONG cases[] = {-3, 2};
    for (LONG index : cases) {
        SCOPED_TRACE(index);
        void* element = nullptr;
        double value = 0;
        EXPECT_EQ(SafeArrayPtrOfIndex(owner.array, &index, &element), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetElement(owner.array, &index, &value), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPutElement(owner.array, &index, &value), DISP_E_BADINDEX);
    }
    const LONG first = -2;
    void* element = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(owner.array, &first, &element), S_OK);
    // The lower bound is subtracted first, so index -2 is the start of the data.
    EXPECT_EQ(element, owner.array->pvData);
}

TEST(SafeArray, InvalidCreationGivesNull) {
    const SAFEARRAYBOUND bound{1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &bound), nullptr);  // no element type
    EXPECT_EQ(SafeArrayCreate(VT_NULL, 1, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);  // no dimensions
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
    // More bytes than memory can address: refused before any allocation.
    const SAFEARRAYBOUND huge[3] = {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}};
    // The element count alone is near 2^96, beyond 64 bits. A product that wrapped around could
    // pass for a small size.
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);
}

TEST(SafeArray, LockedArrayIsNotDestroyed) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    // The access above holds one lock and this makes two. The next two calls bring the count to
    // zero, so a further unlock has nothing to release.
    EXPECT_EQ(SafeArrayLock(array), S_OK);
    EXPECT_EQ(SafeArrayUnlock(array), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);  // no lock left
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, RecordsItsElementType) {
    const VARTYPE types[] = {VT_I1, VT_UI2, VT_R4, VT_BOOL, VT_BSTR, VT_VARIANT, VT_UNKNOWN};
    for (VARTYPE type : types) {
        SCOPED_TRACE(type);
        ArrayOwner owner{SafeArrayCreateVector(type, 0, 1)};
        VARTYPE recorded = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(owner.array, &recorded), S_OK);
        EXPECT_EQ(recorded, type);
        EXPECT_EQ(SafeArrayGetElemsize(owner.array), SafeArrayElementSize(type));
    }
}

TEST(SafeArray, BstrElementsAreCopiedInAndOutAndCopiedDeeply) {
    ArrayOwner owner{SafeArrayCreateVector(VT_BSTR, 0, 2)};
    Bstr text(L"alpha");
    const LONG first = 0;
    // For strings the argument is the BSTR itself, not its address as for numbers. Interface
    // pointers are passed the same way.
    ASSERT_EQ(SafeArrayPutElement(owner.array, &first, text.Get()), S_OK);
    ASSERT_EQ(SafeArrayPutElement(owner.array, &first, text.Get()), S_OK);  // replaces, no leak
    BSTR stored = static_cast<BSTR*>(owner.array->pvData)[0];
    EXPECT_NE(stored, text.Get());
    EXPECT_EQ(BstrView(stored), L"alpha");

    Bstr out;
    // Reading gives the caller another copy to free, which Bstr does here.
    ASSERT_EQ(SafeArrayGetElement(owner.array, &first, out.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(out.View(), L"alpha");
    EXPECT_NE(out.Get(), stored);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(owner.array, &copy), S_OK);
    ArrayOwner copyOwner{copy};
    BSTR copied = static_cast<BSTR*>(copy->pvData)[0];
    EXPECT_NE(copied, stored);
    EXPECT_EQ(BstrView(copied), L"alpha");
    EXPECT_EQ(static_cast<BSTR*>(copy->pvData)[1], nullptr);  // null stays null
}

TEST(SafeArray, InterfaceAndVariantElementsAreOwned) {
    CountingUnknown object;
    {
        ArrayOwner owner{SafeArrayCreateVector(VT_UNKNOWN, 0, 1)};
        const LONG first = 0;
        ASSERT_EQ(SafeArrayPutElement(owner.array, &first, static_cast<IUnknown*>(&object)), S_OK);
        // One reference is the test's and one the array's. The copy adds a third, destroying it
        // leaves two, and the end of this scope destroys the array and leaves one.
        EXPECT_EQ(object.refs, 2u);
        SAFEARRAY* copy = nullptr;
        ASSERT_EQ(SafeArrayCopy(owner.array, &copy), S_OK);
        EXPECT_EQ(object.refs, 3u);
        EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
        EXPECT_EQ(object.refs, 2u);
    }
    EXPECT_EQ(object.refs, 1u);

    ArrayOwner owner{SafeArrayCreateVector(VT_VARIANT, 0, 1)};
    const Variant text(L"inside");
    const LONG first = 0;
    ASSERT_EQ(SafeArrayPutElement(owner.array, &first, &text), S_OK);
    VARIANT out;
    ASSERT_EQ(SafeArrayGetElement(owner.array, &first, &out), S_OK);
    // The element read is a copy that the caller must free. Attach hands it to held, which does
    // so.
    Variant held = Variant::Attach(&out);
    EXPECT_EQ(held.Text(), L"inside");
    EXPECT_NE(held.bstrVal, static_cast<VARIANT*>(owner.array->pvData)->bstrVal);
}

TEST(SafeArray, CopyOfNumbersKeepsShapeAndData) {
    const SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 5}};
    ArrayOwner owner{SafeArrayCreate(VT_I4, 2, bounds)};
    auto* data = static_cast<LONG*>(owner.array->pvData);
    for (LONG i = 0; i < 4; ++i)
        data[i] = i * 10;
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(owner.array, &copy), S_OK);
    ArrayOwner copyOwner{copy};
    ASSERT_NE(copy->pvData, owner.array->pvData);
    EXPECT_EQ(copy->cDims, 2u);
    // The second dimension's lower bound comes first in the copy too, as bounds are stored in
    // reverse.
    EXPECT_EQ(copy->rgsabound[0].lLbound, 5);
    EXPECT_EQ(copy->cLocks, 0u);
    for (LONG i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<LONG*>(copy->pvData)[i], i * 10);

    // This made-up pointer is never followed. It shows that copying a null array sets the output
    // to null and does not leave it untouched.
    SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);
}

TEST(SafeArray, EmptyDimensionGivesNoElements) {
    // A count of zero is valid and gives an array, not null. Its upper bound is 0 + 0 - 1 = -1, so
    // a loop from lower to upper does not run.
    ArrayOwner owner{SafeArrayCreateVector(VT_I4, 0, 0)};
    ASSERT_NE(owner.array, nullptr);
    EXPECT_EQ(SafeArrayElementCount(owner.array), 0u);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(owner.array, 1, &upper), S_OK);
    EXPECT_EQ(upper, -1);
}

}  // namespace
}  // namespace torvik::com
