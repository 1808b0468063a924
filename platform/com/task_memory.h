// File: platform/com/task_memory.h
//
// The task allocator: memory that crosses an interface (strings, arrays, result structures)
// is allocated by the callee with CoTaskMemAlloc and released by the caller with
// CoTaskMemFree. Both sides are in one process, so this is the C heap.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>

namespace torvik::com {

inline void* CoTaskMemAlloc(std::size_t bytes) {
    return std::malloc(bytes == 0 ? 1 : bytes);
}
inline void* CoTaskMemRealloc(void* p, std::size_t bytes) {
    return std::realloc(p, bytes == 0 ? 1 : bytes);
}
inline void CoTaskMemFree(void* p) {
    std::free(p);
}

// Allocates `count` elements of T (uninitialised) with the task allocator.
template <class T>
T* CoTaskMemAllocArray(std::size_t count) {
    return static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
}

// A zero-terminated copy of `text` in task memory (an LPWSTR result), or null when out of memory.
inline wchar_t* CoTaskMemStrDup(std::wstring_view text) {
    auto* copy = CoTaskMemAllocArray<wchar_t>(text.size() + 1);
    if (copy != nullptr) {
        std::wmemcpy(copy, text.data(), text.size());
        copy[text.size()] = L'\0';
    }
    return copy;
}

}  // namespace torvik::com
