// File: xml/xml_escape.h
//
// Escaping of text for XML, for writers that build their text without a CXmlDocument: the
// same entities CXmlDocument writes. Free-threaded.
//
//   std::wstring tag = L"<e v=\"";
//   AppendEscapedAttribute(tag, L"a<b");   // <e v="a&lt;b
#pragma once

#include <string>
#include <string_view>

namespace torvik::xml {

// Appends `text` with "<", "&" and ">" replaced by their entities.
void AppendEscapedContent(std::wstring& out, std::wstring_view text);

// Appends `text` with "<", "&", ">", '"' and "'" replaced by their entities.
void AppendEscapedAttribute(std::wstring& out, std::wstring_view text);

}  // namespace torvik::xml
