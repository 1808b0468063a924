// File: xml/xml_encoding.h
//
// Encoding names of XML texts: what a text declares, and which Windows code page a name means.
//
//   DeclaredEncoding(L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>")  // L"ISO-8859-1"
//   EncodingCodePage(L"ISO-8859-1")                                           // 28591
#pragma once

#include <string>
#include <string_view>

namespace torvik::xml {

// The encoding a document text declares: the "encoding" of its "<?xml ...?>" declaration, or
// the charset of a Content-Type "meta" tag inside an HTML "head"; empty when it declares none.
std::wstring DeclaredEncoding(std::wstring_view text);

// The Windows code page of an encoding name: 12000 for a name starting with "UTF-32" in
// capitals (12001 for "UTF-32BE"); otherwise the name folded to lower case (A-Z only) is looked
// up in the charset table. 0, the ANSI code page, for unknown names and names of 100
// characters or more.
unsigned EncodingCodePage(std::wstring_view name);

}  // namespace torvik::xml
