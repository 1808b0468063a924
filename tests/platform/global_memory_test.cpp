/*
 * Checks the handle-based memory calls through their whole cycle: allocate a block, lock it for a
 * pointer, unlock it, free it. The lock count ties the tests together, because it decides whether
 * a block may be resized or freed and what GlobalUnlock returns. GlobalFree answers success with a
 * null handle and failure with the handle it was given.
 */
#include "platform/com/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace torvik::com {
namespace {

TEST(GlobalMemory, ZeroInitialisedBlockKeepsItsBytesAcrossLocks) {
    HGLOBAL block = GlobalAlloc(GHND, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 16u);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    bytes[3] = 0x5A;
    EXPECT_EQ(GlobalUnlock(block), FALSE);  // no longer locked
    EXPECT_EQ(static_cast<BYTE*>(GlobalLock(block))[3], 0x5A);
    EXPECT_EQ(GlobalUnlock(block), FALSE);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, LockedBlockIsNeitherFreedNorMoved) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    // Two locks bring the count to 2, so the first GlobalUnlock below returns TRUE and the second
    // FALSE.
    ASSERT_NE(GlobalLock(block), nullptr);
    ASSERT_NE(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalReAlloc(block, 64, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalSize(block), 4u);
    EXPECT_EQ(GlobalFree(block), block);   // a live pointer would dangle
    EXPECT_EQ(GlobalUnlock(block), TRUE);  // one lock left
    EXPECT_EQ(GlobalUnlock(block), FALSE);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, ReAllocKeepsContentAndZeroesTheGrowth) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 2);
    std::memcpy(GlobalLock(block), "ab", 2);
    (void)GlobalUnlock(block);
    // Growing from 2 to 6 bytes must leave "ab" at offsets 0 and 1 and clear offsets 2 to 5. The
    // handle must stay the same.
    ASSERT_EQ(GlobalReAlloc(block, 6, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
    ASSERT_EQ(GlobalSize(block), 6u);
    const auto* bytes = static_cast<const char*>(GlobalLock(block));
    EXPECT_EQ(std::memcmp(bytes, "ab\0\0\0\0", 6), 0);
    (void)GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, NullHandleIsHarmless) {
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_EQ(GlobalUnlock(nullptr), FALSE);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_EQ(GlobalFree(empty), nullptr);
}

}  // namespace
}  // namespace torvik::com
