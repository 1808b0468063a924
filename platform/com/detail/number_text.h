// File: platform/com/detail/number_text.h
//
// Numbers as invariant text for the variant conversions: reading "  -1.5e3 " style text
// and writing reals, integers and currency in the "C" form, independent of the process
// locale (which a GUI toolkit may change).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvik::com::detail {

// Wide enough for every integer VARIANT type, with room for range checks.
using WideInteger = __int128;

struct ParsedNumber {
    bool isInteger = false;  // no point, no exponent and within WideInteger
    WideInteger integer = 0;
    double real = 0;  // always set; +-HUGE_VAL when out of the double range
};

// Reads blanks, an optional sign, digits with an optional decimal point (digits on at least
// one side), an optional exponent, blanks; nothing else. Nullopt when the text does not fit.
std::optional<ParsedNumber> ParseNumberText(std::wstring_view text);

// The text with blanks removed at both ends.
std::wstring_view TrimBlanks(std::wstring_view text);

// "%.<precision>G" in the "C" locale: "1.5", "1E+20", "1E-05".
std::wstring FormatGeneral(double value, int precision);

std::wstring FormatInteger(WideInteger value);

// A currency amount (scaled by 10000) with up to four decimals, trailing zeros dropped.
std::wstring FormatCurrency(std::int64_t scaled);

// Rounds half to even ("banker's rounding"), independent of the floating-point mode.
double RoundHalfEven(double value);

}  // namespace torvik::com::detail
