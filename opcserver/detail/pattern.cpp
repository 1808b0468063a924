/*
 * Tests a text against a wildcard pattern in two passes. MatchPattern first walks the pattern
 * alone to reject an unclosed '[', so a malformed pattern gives nothing whatever the text is. It
 * then runs a matcher that returns to the latest '*' when it gets stuck. Both passes read lists
 * through the same helper and so agree on where a list ends.
 */
#include "opcserver/detail/pattern.h"

#include <cwctype>

namespace torvik::opcserver::detail {

namespace {

// Whether `c` is in the list "[...]" that starts at pattern[open]; sets `close` to the
// position of its ']'. Nothing when there is no ']'.
std::optional<bool> InList(wchar_t c, std::wstring_view pattern, std::size_t open,
                           std::size_t* close) {
    std::size_t i = open + 1;
    const bool negated = i < pattern.size() && pattern[i] == L'!';
    if (negated)
        ++i;
    bool found = false;
    const std::size_t first = i;
    // The first character after '[' or "[!" belongs to the list even if it is ']': "[]]" matches
    // ']', while "[]" counts as unclosed.
    for (; i < pattern.size() && (pattern[i] != L']' || i == first); ++i) {
        // A '-' with the closing ']' right after it is no range: "[a-]" lists 'a' and '-'.
        if (i + 2 < pattern.size() && pattern[i + 1] == L'-' && pattern[i + 2] != L']') {
            found = found || (c >= pattern[i] && c <= pattern[i + 2]);
            i += 2;
        } else {
            found = found || c == pattern[i];
        }
    }
    if (i >= pattern.size())
        return std::nullopt;
    *close = i;
    return found != negated;
}

std::optional<bool> Match(std::wstring_view text, std::wstring_view pattern) {
    std::size_t t = 0;
    std::size_t p = 0;
    // Where to retry after the last '*': its pattern position and the text it has eaten to.
    std::size_t starPattern = std::wstring_view::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        bool step = false;
        std::size_t next = p + 1;
        if (p < pattern.size()) {
            switch (pattern[p]) {
                case L'*':
                    starPattern = p++;
                    starText = t;
                    continue;
                case L'?':
                    step = true;
                    break;
                case L'#':
                    step = std::iswdigit(text[t]) != 0;
                    break;
                case L'[': {
                    std::size_t close = 0;
                    const std::optional<bool> in = InList(text[t], pattern, p, &close);
                    if (!in)
                        return std::nullopt;
                    step = *in;
                    next = close + 1;
                    break;
                }
                default:
                    step = pattern[p] == text[t];
            }
        }
        if (step) {
            ++t;
            p = next;
        } else if (starPattern != std::wstring_view::npos) {
            // Let the last '*' eat one more character and retry. With "*Xc" on "aXbXc" the first
            // 'X' fails at 'b', so the star grows until the second 'X' fits. Earlier stars need no
            // retry, as the last one can take up any extra text.
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars, which may match nothing, can be left over.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

bool IsWellFormed(std::wstring_view pattern) {
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] != L'[')
            continue;
        std::size_t close = 0;
        // Only the end of the list matters here, not the character tested. Going on from there
        // keeps the inner '[' of "[[]" from opening a list.
        if (!InList(L'\0', pattern, p, &close))
            return false;
        p = close;
    }
    return true;
}

}  // namespace

std::optional<bool> MatchPattern(std::wstring_view text, std::wstring_view pattern) {
    if (!IsWellFormed(pattern))
        return std::nullopt;
    return pattern.empty() ? true : Match(text, pattern);
}

}  // namespace torvik::opcserver::detail
