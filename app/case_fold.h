// File: app/case_fold.h
//
// Comparison of identifiers without regard to case, as item IDs and group names are compared.
// The folding uses the Unicode case mapping of the C.UTF-8 locale, never the process locale,
// so that a key folded once stays valid when the process locale changes. Free-threaded.
#pragma once

#include <string>
#include <string_view>

namespace torvik::app {

// `c` mapped to lower case.
wchar_t FoldCaseChar(wchar_t c);

// `text` with every character mapped to lower case.
std::wstring FoldCase(std::wstring_view text);

// Whether `a` and `b` are equal without regard to case.
bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b);

}  // namespace torvik::app
