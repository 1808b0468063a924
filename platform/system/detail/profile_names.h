// File: platform/system/detail/profile_names.h
//
// Rules shared by the profile implementations: which names are allowed, how names
// compare and how an integer value is read.
#pragma once

#include <climits>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

namespace torvik::system::detail {

// Section and key names: not empty, and no '/' (the file store's path separator).
inline bool IsValidProfileName(std::wstring_view name) {
    return !name.empty() && name.find(L'/') == std::wstring_view::npos;
}

inline wchar_t FoldAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

inline bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// A whole decimal number with an optional sign, surrounding blanks allowed.
inline std::optional<int> ParseProfileInt(const std::wstring& text) {
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    errno = 0;
    const long long value = std::wcstoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    while (*end == L' ' || *end == L'\t') {
        ++end;
    }
    if (*end != L'\0') {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace torvik::system::detail
