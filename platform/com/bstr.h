// File: platform/com/bstr.h
//
// BSTR allocation. A BSTR points at its first character; the 32-bit byte length
// (characters * sizeof(OLECHAR)) sits in the four bytes before it and a zero character
// follows the last one, so a BSTR also reads as a zero-terminated string (it may hold zeros
// of its own, which only the length tells). A null BSTR is a valid empty string: it has
// length 0 and is not allocated; SysAllocString(L"") gives an allocated empty one.
//
// `Bstr` owns one BSTR:
//
//   Bstr name(L"Random.Int4");
//   HRESULT hr = item->GetName(name.ReleaseAndGetAddressOf());
//   std::wstring_view text = name.View();
//
// All functions are free-threaded; a BSTR itself is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/types.h"
#include "platform/com/variant_types.h"

namespace torvik::com {

// A new BSTR holding the zero-terminated `text`; null for null text or when out of memory.
BSTR SysAllocString(const OLECHAR* text);

// A new BSTR of `length` characters copied from `text` (zeroed when `text` is null); null
// when out of memory or when the length cannot be represented.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);

// Releases a BSTR; null is allowed.
void SysFreeString(BSTR text);

// Characters in the BSTR; 0 for null.
UINT SysStringLen(BSTR text);

// Bytes in the BSTR, without the terminator; 0 for null.
UINT SysStringByteLen(BSTR text);

// Replaces *target with a new copy of the zero-terminated `text` (null text gives a null
// BSTR) and frees the old one. TRUE on success; FALSE when out of memory, *target unchanged.
INT SysReAllocString(BSTR* target, const OLECHAR* text);

// As SysReAllocString with `length` characters of `text` (zeroed when `text` is null).
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);

// The characters of a BSTR as a view (empty for null).
inline std::wstring_view BstrView(BSTR text) {
    return {text, SysStringLen(text)};
}

// Owns one BSTR; copying allocates a new one, destruction frees it.
class Bstr {
public:
    Bstr() = default;
    // Copies `text`; throws std::bad_alloc when out of memory.
    explicit Bstr(std::wstring_view text);
    Bstr(const Bstr& other) : Bstr(other.View()) {}
    Bstr(Bstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    ~Bstr() { SysFreeString(m_text); }

    Bstr& operator=(const Bstr& other) {
        Bstr(other).Swap(*this);
        return *this;
    }
    Bstr& operator=(Bstr&& other) noexcept {
        Bstr(std::move(other)).Swap(*this);
        return *this;
    }

    // Takes ownership of a BSTR the caller was given (an out-parameter result).
    static Bstr Attach(BSTR text) {
        Bstr result;
        result.m_text = text;
        return result;
    }
    // Gives up ownership; the caller frees the result.
    BSTR Detach() { return std::exchange(m_text, nullptr); }
    // Frees what is held and returns the slot for an out-parameter.
    BSTR* ReleaseAndGetAddressOf() {
        Reset();
        return &m_text;
    }
    void Reset() { SysFreeString(std::exchange(m_text, nullptr)); }
    void Swap(Bstr& other) noexcept { std::swap(m_text, other.m_text); }

    BSTR Get() const { return m_text; }
    UINT Length() const { return SysStringLen(m_text); }
    std::wstring_view View() const { return BstrView(m_text); }
    std::wstring ToString() const { return std::wstring(View()); }

private:
    BSTR m_text = nullptr;
};

}  // namespace torvik::com
