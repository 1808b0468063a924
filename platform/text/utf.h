// File: platform/text/utf.h
//
// Conversions between the program's wide text (std::wstring, one code point per wchar_t
// on Linux) and the UTF-8 and UTF-16 forms used at its boundaries: project files and HTTP
// bodies (UTF-8), the run log and clipboard records (UTF-16LE). Malformed input never
// fails a conversion: each bad sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace torvik::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view bytes);

std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

// UTF-16LE bytes (no byte-order mark) to and from wide text.
std::string WideToUtf16Le(std::wstring_view text);
std::wstring Utf16LeToWide(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

}  // namespace torvik::text
