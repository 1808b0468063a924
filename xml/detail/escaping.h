// File: xml/detail/escaping.h
//
// Escaping of text for XML content and attribute values, and decoding of entity and
// character references.
#pragma once

#include <string>
#include <string_view>

namespace torvik::xml::detail {

// Appends `text` with "<", "&" and ">" replaced by their entities.
void AppendEscapedContent(std::wstring& out, std::wstring_view text);

// Appends `text` with "<", "&", ">", '"' and "'" replaced by their entities.
void AppendEscapedAttribute(std::wstring& out, std::wstring_view text);

// Appends `text` with references decoded: "&#" decimal ";", "&#x" hexadecimal ";" and the
// named references. An unknown or malformed reference stays as it is, "&" included.
void AppendUnescaped(std::wstring& out, std::wstring_view text);

}  // namespace torvik::xml::detail
