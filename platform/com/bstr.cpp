/*
 * Builds each string as one task-memory block: a 32-bit byte count, the characters, then a zero
 * character. Callers hold a pointer to the characters, and HeaderOf steps back to the count, which
 * is also the block's start, to read the length or free it. Every allocation here ends in
 * SysAllocStringLen, so SysFreeString must only get pointers with that layout.
 */
#include "platform/com/bstr.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/com/task_memory.h"

namespace torvik::com {
namespace {

using ByteLength = std::uint32_t;

// The byte length and the terminator must fit beside the characters in a 32-bit size.
constexpr UINT kMaxLength = (0xFFFFFFFFu - sizeof(ByteLength) - sizeof(OLECHAR)) / sizeof(OLECHAR);

ByteLength* HeaderOf(BSTR text) {
    return reinterpret_cast<ByteLength*>(text) - 1;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr)
        return nullptr;
    const std::size_t length = std::wcslen(text);
    // Checked before the cast to UINT, which could cut a larger size_t down to a wrong, short
    // length.
    if (length > kMaxLength)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > kMaxLength)
        return nullptr;
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    // With a 2-byte OLECHAR, two characters give bytes = 4 and a block of 4 + 4 + 2 = 10 bytes;
    // the result points 4 bytes in.
    auto* header =
        static_cast<ByteLength*>(CoTaskMemAlloc(sizeof(ByteLength) + bytes + sizeof(OLECHAR)));
    if (header == nullptr)
        return nullptr;
    *header = static_cast<ByteLength>(bytes);
    BSTR result = reinterpret_cast<BSTR>(header + 1);
    if (text != nullptr)
        std::wmemcpy(result, text, length);
    else
        std::wmemset(result, L'\0', length);
    result[length] = L'\0';
    return result;
}

void SysFreeString(BSTR text) {
    if (text != nullptr)
        CoTaskMemFree(HeaderOf(text));
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

UINT SysStringByteLen(BSTR text) {
    return text == nullptr ? 0 : *HeaderOf(text);
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
    if (text == nullptr) {
        SysFreeString(*target);
        *target = nullptr;
        return TRUE;
    }
    const std::size_t length = std::wcslen(text);
    if (length > kMaxLength)
        return FALSE;
    return SysReAllocStringLen(target, text, static_cast<UINT>(length));
}

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    // Allocate first: `text` may point into the old string.
    BSTR copy = SysAllocStringLen(text, length);
    if (copy == nullptr)
        return FALSE;
    SysFreeString(*target);
    *target = copy;
    return TRUE;
}

Bstr::Bstr(std::wstring_view text) {
    if (text.size() > kMaxLength)
        throw std::bad_alloc();
    // An empty view with null data takes the zero-filling branch with length 0, so copying a null
    // Bstr gives an allocated empty string, not null.
    m_text = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (m_text == nullptr)
        throw std::bad_alloc();
}

}  // namespace torvik::com
