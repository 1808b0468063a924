/*
 * Tests length-prefixed strings at two levels: the Sys functions, where the caller frees what it
 * allocates, and the Bstr owner, which passes such strings on by copy, move, attach and detach. A
 * null string reads as empty throughout, but is not the same as an allocated empty one.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace torvik::com {
namespace {

TEST(Bstr, AllocatedStringCarriesByteLengthAndTerminator) {
    BSTR text = SysAllocString(L"Tag1");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 4u);
    EXPECT_EQ(SysStringByteLen(text), 4 * sizeof(OLECHAR));
    std::uint32_t prefix = 0;
    // The byte count sits directly before the first character and leaves out the terminator.
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - sizeof(prefix), sizeof(prefix));
    EXPECT_EQ(prefix, 4 * sizeof(OLECHAR));
    EXPECT_EQ(text[4], L'\0');
    SysFreeString(text);
}

TEST(Bstr, NullIsEmptyButNotAllocated) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);

    BSTR empty = SysAllocString(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(Bstr, LengthCountsEmbeddedZerosAndNullSourceIsZeroed) {
    // The explicit length of 3 carries the text past its inner zero, where SysAllocString would
    // stop.
    BSTR text = SysAllocStringLen(L"a\0b", 3);
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(BstrView(text), std::wstring_view(L"a\0b", 3));
    SysFreeString(text);

    BSTR blank = SysAllocStringLen(nullptr, 2);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank[0], L'\0');
    EXPECT_EQ(blank[1], L'\0');
    EXPECT_EQ(SysStringLen(blank), 2u);
    SysFreeString(blank);
}

TEST(Bstr, ReAllocReplacesEvenFromItsOwnCharacters) {
    BSTR text = SysAllocString(L"Hello world");
    // Offset 6 skips "Hello ", so the new text must be copied before the old string is freed.
    EXPECT_EQ(SysReAllocString(&text, text + 6), TRUE);  // the source is inside the old string
    EXPECT_EQ(BstrView(text), L"world");
    EXPECT_EQ(SysReAllocStringLen(&text, L"abc", 2), TRUE);
    EXPECT_EQ(BstrView(text), L"ab");
    EXPECT_EQ(SysReAllocString(&text, nullptr), TRUE);
    EXPECT_EQ(text, nullptr);
}

TEST(Bstr, OwnerCopiesMovesAndFillsOutParameters) {
    Bstr name(L"Random.Int4");
    Bstr copy = name;
    EXPECT_NE(copy.Get(), name.Get());
    EXPECT_EQ(copy.View(), L"Random.Int4");

    Bstr moved = std::move(copy);
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(moved.ToString(), L"Random.Int4");

    // Drops the held text first, so that a callee can fill the slot without leaking it.
    BSTR* slot = moved.ReleaseAndGetAddressOf();
    EXPECT_EQ(*slot, nullptr);
    *slot = SysAllocString(L"out");
    EXPECT_EQ(moved.Length(), 3u);

    BSTR raw = moved.Detach();
    EXPECT_EQ(moved.Get(), nullptr);
    // Detach and Attach hand over the same allocation, so nothing here is freed by hand.
    Bstr again = Bstr::Attach(raw);
    EXPECT_EQ(again.View(), L"out");

    EXPECT_NE(Bstr(L"").Get(), nullptr);  // an owned empty text is allocated
}

}  // namespace
}  // namespace torvik::com
