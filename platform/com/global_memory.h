// File: platform/com/global_memory.h
//
// Global-memory blocks: a sized block of bytes passed by handle, as data objects hand their
// data over in a STGMEDIUM. The handle owns the block; GlobalLock gives a pointer to its bytes
// until the matching GlobalUnlock, and GlobalFree releases it. Whoever holds the handle frees
// it (through ReleaseStgMedium when it came in a STGMEDIUM).
//
//   HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
//   auto* bytes = static_cast<BYTE*>(GlobalLock(block));
//   ...fill bytes...
//   GlobalUnlock(block);
//
// A block is used by one thread at a time, as with the system's blocks; passing its handle
// between threads is fine.
#pragma once

#include <cstddef>

#include "platform/com/types.h"

namespace torvik::com {

struct GlobalMemoryBlock;  // our own: size, lock count and the bytes
using HGLOBAL = GlobalMemoryBlock*;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A new block of `bytes` bytes (zeroed with GMEM_ZEROINIT), or null when out of memory.
// Fixed and moveable blocks behave alike here: both are reached through GlobalLock.
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);

// Pointer to the block's bytes, counting one lock; null for a null handle.
void* GlobalLock(HGLOBAL block);

// Counts one lock down. TRUE while the block is still locked, FALSE once it is not.
BOOL GlobalUnlock(HGLOBAL block);

// The block's size in bytes; 0 for a null handle.
std::size_t GlobalSize(HGLOBAL block);

// Releases the block. Returns null on success (as the system does), and the handle back when
// it cannot be freed because it is still locked, which keeps live pointers valid.
HGLOBAL GlobalFree(HGLOBAL block);

// Resizes the block (new bytes zeroed with GMEM_ZEROINIT) and returns its handle, which stays
// the same. Null when out of memory or when the block is locked, since locked bytes may not
// move; the block is unchanged then.
HGLOBAL GlobalReAlloc(HGLOBAL block, std::size_t bytes, UINT flags);

}  // namespace torvik::com
