// File: xml/detail/start_tag.h
//
// Reading the attributes of one start tag ("<name a="1" b='2' c=3 d>", also "<?xml ...?>").
// Attributes are separated by white space, "=" may have white space around it, a value is
// quoted with '"' or "'" or, unquoted, runs to the next white space or the end of the tag,
// and an attribute without "=" has no value.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace torvik::xml::detail {

struct AttributeSpan {
    std::size_t nameStart = 0;   // offset of the name in the tag
    std::size_t nameEnd = 0;     // offset just after the name in the tag
    bool hasValue = false;       // false for an attribute without "="
    std::size_t valueStart = 0;  // the raw value, quotes excluded
    std::size_t valueLength = 0;
    std::size_t end = 0;  // offset just after the value and its closing quote
};

// The offset where the attribute list of `tag` ends: before the closing ">" or "/>", or "?>"
// of a processing instruction.
std::size_t AttributesEnd(std::wstring_view tag);

// Reads the attribute that starts at or after `pos` in `tag`, before `AttributesEnd(tag)`;
// nullopt when there is none. The next one starts at the span's `end`.
std::optional<AttributeSpan> NextAttribute(std::wstring_view tag, std::size_t pos);

// Finds the attribute `name` in `tag`, comparing names whole, exactly or without regard to
// ASCII case.
std::optional<AttributeSpan> FindAttribute(std::wstring_view tag, std::wstring_view name,
                                           bool ignoreCase);

// True when `a` and `b` are equal, or equal but for ASCII case when `ignoreCase`.
bool NamesMatch(std::wstring_view a, std::wstring_view b, bool ignoreCase);

}  // namespace torvik::xml::detail
