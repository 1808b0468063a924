/*
 * Walks the string, object and GUID enumerators through Next, Skip, Reset and Clone. Next returns
 * S_OK only when it delivers the full number asked for, and S_FALSE when the list runs out,
 * possibly after delivering some items. What it delivers belongs to the caller: strings are freed
 * with CoTaskMemFree and objects are released. Position is kept per enumerator, so a clone moves
 * on its own.
 */
#include "platform/com/enumerators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvik::com {
namespace {

// Takes the strings Next handed out and frees them.
std::vector<std::wstring> TakeStrings(const LPWSTR* items, ULONG count) {
    std::vector<std::wstring> taken;
    for (ULONG i = 0; i < count; ++i) {
        // The text is copied before the next line frees the original.
        taken.emplace_back(items[i]);
        CoTaskMemFree(items[i]);
    }
    return taken;
}

TEST(StringEnumerator, NextAnswersSFalseWhenFewerThanAskedAreLeft) {
    ComPtr<IEnumString> names = MakeStringEnumerator({L"Alpha", L"Beta", L"Gamma"});
    LPWSTR out[4] = {};
    // Starts at 99 so that a count left unwritten would be noticed.
    ULONG fetched = 99;
    ASSERT_EQ(names->Next(2, out, &fetched), S_OK);
    EXPECT_EQ(TakeStrings(out, fetched), (std::vector<std::wstring>{L"Alpha", L"Beta"}));
    // Four are asked for and one is left. S_FALSE is not a failure here: Gamma was delivered and
    // still has to be freed.
    ASSERT_EQ(names->Next(4, out, &fetched), S_FALSE);
    EXPECT_EQ(TakeStrings(out, fetched), (std::vector<std::wstring>{L"Gamma"}));
    EXPECT_EQ(names->Next(1, out, nullptr), S_FALSE);
    EXPECT_EQ(names->Next(3, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

TEST(StringEnumerator, RejectsMissingFetchedCountForMoreThanOne) {
    ComPtr<IEnumString> names = MakeStringEnumerator({L"Alpha", L"Beta"});
    LPWSTR out[2] = {};
    // When more than one item is asked for, S_FALSE alone would not say how many arrived, so a
    // missing count pointer is refused.
    EXPECT_EQ(names->Next(2, out, nullptr), E_INVALIDARG);
    EXPECT_EQ(names->Next(1, nullptr, nullptr), E_INVALIDARG);
    ASSERT_EQ(names->Next(1, out, nullptr), S_OK);  // nothing was consumed by the bad calls
    EXPECT_EQ(TakeStrings(out, 1), std::vector<std::wstring>{L"Alpha"});
}

TEST(StringEnumerator, SkipResetAndCloneKeepTheirOwnPositions) {
    ComPtr<IEnumString> names = MakeStringEnumerator({L"A", L"B", L"C"});
    ASSERT_EQ(names->Skip(1), S_OK);
    ComPtr<IEnumString> clone;
    // Cloned at position 1, so the clone starts at B. The Skip below moves only the original to
    // its end, and the clone still delivers B and C.
    ASSERT_EQ(names->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(names->Skip(5), S_FALSE);  // ran off the end

    LPWSTR out[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(clone->Next(3, out, &fetched), S_FALSE);
    EXPECT_EQ(TakeStrings(out, fetched), (std::vector<std::wstring>{L"B", L"C"}));

    EXPECT_EQ(names->Next(1, out, nullptr), S_FALSE);
    ASSERT_EQ(names->Reset(), S_OK);
    ASSERT_EQ(names->Next(1, out, nullptr), S_OK);
    EXPECT_EQ(TakeStrings(out, 1), std::vector<std::wstring>{L"A"});
}

TEST(StringEnumerator, EmptyListEndsAtOnce) {
    ComPtr<IEnumString> names = MakeStringEnumerator({});
    LPWSTR out = nullptr;
    ULONG fetched = 7;
    EXPECT_EQ(names->Next(1, &out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // Skipping nothing succeeds even at the end, because no requested item is missing.
    EXPECT_EQ(names->Skip(0), S_OK);
}

// An object that counts its references, to see what the enumerator hands out.
class CountedObject final : public IUnknown {
public:
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IUnknown>(this, iid, object);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

TEST(UnknownEnumerator, HandsOutReferencesAndReleasesItsSnapshot) {
    CountedObject object;
    {
        // The temporary pointer passed in is gone after this statement, so the count of 2 is the
        // test's own hold plus the enumerator's.
        ComPtr<IEnumUnknown> objects = MakeUnknownEnumerator({ComPtr<IUnknown>(&object)});
        EXPECT_EQ(object.refs, 2u);
        IUnknown* out = nullptr;
        ASSERT_EQ(objects->Next(1, &out, nullptr), S_OK);
        EXPECT_EQ(out, &object);
        EXPECT_EQ(object.refs, 3u);
        // Gives back the caller's reference, from 3 to 2; leaving the block then destroys the
        // enumerator and brings the count to 1.
        out->Release();
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST(GuidEnumerator, QueryInterfaceAnswersItsOwnInterfaceOnly) {
    const GUID first{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    ComPtr<IEnumGUID> ids = MakeGuidEnumerator({first});
    // COM uses IEnumCLSID as another name for IEnumGUID, so this query must succeed, while the one
    // for strings must not.
    ComPtr<IEnumCLSID> same;
    EXPECT_EQ(ids.As(&same), S_OK);
    ComPtr<IEnumString> other;
    EXPECT_EQ(ids.As(&other), E_NOINTERFACE);
    GUID out;
    ULONG fetched = 0;
    ASSERT_EQ(same->Next(1, &out, &fetched), S_OK);
    EXPECT_EQ(out, first);
}

}  // namespace
}  // namespace torvik::com
