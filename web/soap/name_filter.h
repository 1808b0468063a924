// File: web/soap/name_filter.h
//
// The element name filter of Browse, in the OPC browse-filter syntax, compared ignoring case:
// "?" any one character, "*" any run (the empty one too), "#" one decimal digit, "[abc]" one
// of the listed characters, "[!abc]" one not listed, "a-z" inside a list a range; any other
// character matches itself, and the whole name must be used up when the pattern ends.
//
//   MatchesNameFilter(L"TANK1", L"tank*");   // true
//   MatchesNameFilter(L"PumpA", L"Pump#");   // false
#pragma once

#include <string_view>

namespace torvik::web::soap {

// Whether `name` matches `pattern`. Runs in time proportional to the product of the lengths
// at worst, however many "*" the pattern holds.
bool MatchesNameFilter(std::wstring_view name, std::wstring_view pattern);

}  // namespace torvik::web::soap
