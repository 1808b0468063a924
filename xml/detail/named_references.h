// File: xml/detail/named_references.h
//
// The named character references a document may use: the 252 of HTML 4.01 and "apos".
#pragma once

#include <string_view>

namespace torvik::xml::detail {

// The code point of a reference name ("copy" -> 169), or 0 for an unknown name. The exact
// spelling is tried first; failing that, the name is compared without regard to ASCII case and
// the capital form wins ("ALPHA" -> 913, while "alpha" -> 945).
char32_t NamedReferenceCodePoint(std::wstring_view name);

}  // namespace torvik::xml::detail
