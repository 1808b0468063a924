// File: platform/com/detail/case_fold.h
//
// Case-insensitive keys for the registry's names (ProgIDs, clipboard formats, host names),
// which the system compares without regard to case.
#pragma once

#include <cwctype>
#include <string>
#include <string_view>

namespace torvik::com::detail {

// `text` with every character lowered, for use as a map key.
inline std::wstring FoldCase(std::wstring_view text) {
    std::wstring folded(text);
    for (wchar_t& c : folded)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return folded;
}

inline bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && FoldCase(a) == FoldCase(b);
}

}  // namespace torvik::com::detail
