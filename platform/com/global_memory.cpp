/*
 * Keeps sized memory blocks on the malloc heap, where a handle is a pointer to a small record of
 * size, lock count and bytes. The lock count ties the functions together: while it is above zero,
 * freeing and resizing are refused, so a pointer from GlobalLock stays valid. Each function that
 * takes a handle accepts null.
 */
#include "platform/com/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace torvik::com {

struct GlobalMemoryBlock {
    std::size_t size = 0;
    int locks = 0;
    BYTE* bytes = nullptr;  // malloc'ed, at least one byte so that a lock never yields null
};

namespace {

BYTE* AllocateBytes(std::size_t bytes) {
    return static_cast<BYTE*>(std::malloc(bytes == 0 ? 1 : bytes));
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
    auto* block = new (std::nothrow) GlobalMemoryBlock;
    if (block == nullptr)
        return nullptr;
    block->bytes = AllocateBytes(bytes);
    if (block->bytes == nullptr) {
        delete block;
        return nullptr;
    }
    block->size = bytes;
    if ((flags & GMEM_ZEROINIT) != 0)
        std::memset(block->bytes, 0, bytes);
    return block;
}

void* GlobalLock(HGLOBAL block) {
    if (block == nullptr)
        return nullptr;
    ++block->locks;
    return block->bytes;
}

BOOL GlobalUnlock(HGLOBAL block) {
    if (block == nullptr || block->locks == 0)
        return FALSE;
    // After two locks the first unlock returns TRUE and the second FALSE.
    --block->locks;
    return block->locks > 0 ? TRUE : FALSE;
}

std::size_t GlobalSize(HGLOBAL block) {
    return block == nullptr ? 0 : block->size;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block == nullptr)
        return nullptr;
    if (block->locks > 0)
        return block;
    std::free(block->bytes);
    delete block;
    return nullptr;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, std::size_t bytes, UINT flags) {
    if (block == nullptr || block->locks > 0)
        return nullptr;
    // On failure realloc leaves the old bytes in place, so the record is updated only after the
    // null check.
    auto* resized = static_cast<BYTE*>(std::realloc(block->bytes, bytes == 0 ? 1 : bytes));
    if (resized == nullptr)
        return nullptr;
    if ((flags & GMEM_ZEROINIT) != 0 && bytes > block->size) {
        // Clears only the grown tail, which needs the old size: going from 10 to 16 bytes zeroes 6
        // bytes from offset 10.
        std::memset(resized + block->size, 0, bytes - block->size);
    }
    block->bytes = resized;
    block->size = bytes;
    return block;
}

}  // namespace torvik::com
