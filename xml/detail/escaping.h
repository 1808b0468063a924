// File: xml/detail/escaping.h
//
// Decoding of entity and character references; escaping is public (xml/xml_escape.h).
#pragma once

#include <string>
#include <string_view>

namespace torvik::xml::detail {

// Appends `text` with references decoded: "&#" decimal ";", "&#x" hexadecimal ";" and the
// named references. An unknown or malformed reference stays as it is, "&" included.
void AppendUnescaped(std::wstring& out, std::wstring_view text);

}  // namespace torvik::xml::detail
