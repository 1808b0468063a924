// File: opcserver/detail/pattern.h
//
// The OPC browse filter syntax: '?' any one character, '*' any run of characters (also none),
// '#' one decimal digit, "[abc]" or "[a-z]" one character of the list, "[!abc]" one character
// not in it; any other character matches itself (case matters). "[[]", "[?]", "[*]" and
// "[#]" match the special characters themselves. An empty pattern matches everything.
#pragma once

#include <optional>
#include <string_view>

namespace torvik::opcserver::detail {

// Whether `text` matches `pattern`; nothing when the pattern is malformed (an unclosed '[').
std::optional<bool> MatchPattern(std::wstring_view text, std::wstring_view pattern);

}  // namespace torvik::opcserver::detail
