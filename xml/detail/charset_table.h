// File: xml/detail/charset_table.h
//
// The charset names a document may declare, each mapped to its Windows code page.
#pragma once

#include <string_view>

namespace torvik::xml::detail {

// The code page of a charset name already folded to lower case ("windows-1252" -> 1252), or 0
// for a name the table does not hold.
unsigned CharsetCodePage(std::wstring_view foldedName);

}  // namespace torvik::xml::detail
