/*
 * Reads attributes straight from the text of one tag and returns offsets into that tag, without
 * copying or decoding. FindAttribute starts behind the tag name and calls NextAttribute
 * repeatedly, passing on the end of the previous span. Nothing is reported as malformed: a missing
 * quote or value simply gives a shorter or longer span.
 */
#include "xml/detail/start_tag.h"

#include "xml/detail/node_scanner.h"

namespace torvik::xml::detail {

namespace {

wchar_t FoldAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
}

std::size_t SkipSpace(std::wstring_view tag, std::size_t pos, std::size_t end) {
    while (pos < end && IsXmlSpace(tag[pos]))
        ++pos;
    return pos;
}

// Reads the value after "=" at `pos`; fills the value fields and `end` of `span`.
void ReadValue(std::wstring_view tag, std::size_t pos, std::size_t end, AttributeSpan& span) {
    span.hasValue = true;
    if (pos < end && (tag[pos] == L'"' || tag[pos] == L'\'')) {
        const std::size_t close = tag.find(tag[pos], pos + 1);
        // A value with no closing quote before the tag's end runs up to that end.
        const std::size_t valueEnd = close == std::wstring_view::npos || close >= end ? end : close;
        span.valueStart = pos + 1;
        span.valueLength = valueEnd - span.valueStart;
        span.end = valueEnd < end ? valueEnd + 1 : end;
        return;
    }
    std::size_t valueEnd = pos;
    // Only white space stops an unquoted value, so "b=x/y" keeps its slash.
    while (valueEnd < end && !IsXmlSpace(tag[valueEnd]))
        ++valueEnd;
    span.valueStart = pos;
    span.valueLength = valueEnd - pos;
    span.end = valueEnd;
}

}  // namespace

bool NamesMatch(std::wstring_view a, std::wstring_view b, bool ignoreCase) {
    if (!ignoreCase)
        return a == b;
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

std::size_t AttributesEnd(std::wstring_view tag) {
    std::size_t end = tag.size();
    if (end > 0 && tag[end - 1] == L'>')
        --end;
    // A "/" before the ">" of a processing instruction belongs to its content, hence the choice by
    // opener. One closing character is dropped: "<a b=c/>" gives "c" as the value.
    const wchar_t closing = tag.starts_with(L"<?") ? L'?' : L'/';
    if (end > 1 && tag[end - 1] == closing)
        --end;
    return end;
}

std::optional<AttributeSpan> NextAttribute(std::wstring_view tag, std::size_t pos) {
    const std::size_t end = AttributesEnd(tag);
    pos = SkipSpace(tag, pos, end);
    if (pos >= end)
        return std::nullopt;
    AttributeSpan span;
    span.nameStart = pos;
    // The name may be empty, as in "<a =1>". The span still moves past the "=", so a loop over
    // attributes always ends.
    while (pos < end && !IsXmlSpace(tag[pos]) && tag[pos] != L'=')
        ++pos;
    span.nameEnd = pos;
    span.end = pos;
    const std::size_t afterName = SkipSpace(tag, pos, end);
    if (afterName < end && tag[afterName] == L'=') {
        // Space after "=" is skipped, so "b= c=3" is one attribute with the value "c=3".
        ReadValue(tag, SkipSpace(tag, afterName + 1, end), end, span);
    }
    return span;
}

std::optional<AttributeSpan> FindAttribute(std::wstring_view tag, std::wstring_view name,
                                           bool ignoreCase) {
    // In "<?xml?>" the name runs to offset 6, past the attribute end at 5, so the smaller one is
    // taken.
    std::size_t pos = std::min(TagNameEnd(tag, 1), AttributesEnd(tag));
    while (const std::optional<AttributeSpan> span = NextAttribute(tag, pos)) {
        if (NamesMatch(tag.substr(span->nameStart, span->nameEnd - span->nameStart), name,
                       ignoreCase)) {
            // The first of several attributes with the same name wins.
            return span;
        }
        pos = span->end;
    }
    return std::nullopt;
}

}  // namespace torvik::xml::detail
