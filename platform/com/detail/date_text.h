// File: platform/com/detail/date_text.h
//
// DATE as invariant text for the variant conversions. Written as "M/D/YYYY h:mm:ss AM"; the
// date alone when the time is midnight, the time alone on day 0 (1899-12-30, so DATE 0 is
// "12:00:00 AM"). Read: a date "M/D/YYYY" or "YYYY-MM-DD", a time "h:mm" or "h:mm:ss" with
// an optional AM/PM (24-hour without), or a date then a time separated by blanks or "T".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace torvik::com::detail {

// Nullopt for a DATE outside years 100..9999.
std::optional<std::wstring> FormatDateText(DATE value);

// Nullopt for text that is not a date or time in one of the forms above.
std::optional<DATE> ParseDateText(std::wstring_view text);

}  // namespace torvik::com::detail
