#include "web/soap/name_filter.h"

#include <cwctype>

namespace torvik::web::soap {

namespace {

wchar_t Upper(wchar_t c) {
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

// Whether the one-character atom at `pattern[pos]` matches `c`; `pos` moves past the atom.
// Only "*" is not such an atom. A list without its "]" runs to the end of the pattern.
bool AtomMatches(std::wstring_view pattern, std::size_t& pos, wchar_t c) {
    const wchar_t p = pattern[pos++];
    if (p == L'?') {
        return true;
    }
    if (p == L'#') {
        return c >= L'0' && c <= L'9';
    }
    if (p != L'[') {
        return Upper(p) == Upper(c);
    }
    bool negated = false;
    if (pos < pattern.size() && pattern[pos] == L'!') {
        negated = true;
        ++pos;
    }
    bool inList = false;
    while (pos < pattern.size() && pattern[pos] != L']') {
        const wchar_t low = Upper(pattern[pos++]);
        wchar_t high = low;
        if (pos + 1 < pattern.size() && pattern[pos] == L'-' && pattern[pos + 1] != L']') {
            high = Upper(pattern[pos + 1]);
            pos += 2;
        }
        const wchar_t upper = Upper(c);
        inList |= upper >= low && upper <= high;
    }
    if (pos < pattern.size()) {
        ++pos;  // the "]"
    }
    return inList != negated;
}

}  // namespace

bool MatchesNameFilter(std::wstring_view name, std::wstring_view pattern) {
    // Greedy with one way back: when an atom fails, the last "*" takes one character more.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::wstring_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starPattern = ++p;
            starName = n;
            continue;
        }
        std::size_t next = p;
        if (p < pattern.size() && AtomMatches(pattern, next, name[n])) {
            p = next;
            ++n;
            continue;
        }
        if (starPattern == std::wstring_view::npos) {
            return false;
        }
        p = starPattern;
        n = ++starName;
    }
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace torvik::web::soap
