/*
 * Reads a number by checking its form by hand and only then calling std::from_chars, which
 * therefore never meets a blank, a leading sign or a stray character. Whole numbers are also
 * gathered in 128 bits, to keep digits that a double would round off. The writers use
 * std::to_chars or repeated division and put in the decimal point themselves or take it from
 * to_chars, so no locale setting changes it.
 */
#include "platform/com/detail/number_text.h"

#include <charconv>
#include <cmath>
#include <cwctype>
#include <system_error>

namespace torvik::com::detail {
namespace {

// Digits that always fit in a WideInteger (its range is about 1.7e38).
constexpr std::size_t kMaxExactDigits = 38;
// Longest text kept for reading a real; longer mantissas add nothing a double can hold.
constexpr std::size_t kMaxNumberChars = 400;

// Accepts ASCII digits only, which lets ParseNumberText narrow the checked text to char without
// loss.
bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

std::size_t SkipDigits(std::wstring_view text, std::size_t pos) {
    while (pos < text.size() && IsDigit(text[pos]))
        ++pos;
    return pos;
}

// The value of an out-of-range real: infinite when the decimal exponent is positive.
double OutOfRangeValue(std::string_view ascii, bool negative) {
    const std::size_t exponentAt = ascii.find_first_of("eE");
    const std::string_view mantissa = ascii.substr(0, exponentAt);
    long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view digits = ascii.substr(exponentAt + 1);
        if (!digits.empty() && digits[0] == '+')
            digits.remove_prefix(1);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec ==
            std::errc::result_out_of_range)
            exponent = digits.starts_with('-') ? -1 : 1;
    }
    const bool large = exponent > 0 && mantissa.find_first_of("123456789") != std::string::npos;
    return large ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
}

}  // namespace

// Returns a view into the caller's characters, so it is valid only as long as they are. Text made
// up of blanks gives an empty view.
std::wstring_view TrimBlanks(std::wstring_view text) {
    while (!text.empty() && std::iswspace(static_cast<wint_t>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::iswspace(static_cast<wint_t>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::optional<ParsedNumber> ParseNumberText(std::wstring_view text) {
    text = TrimBlanks(text);
    bool negative = false;
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) {
        negative = text[pos] == L'-';
        ++pos;
    }
    const std::size_t intStart = pos;
    pos = SkipDigits(text, pos);
    const std::size_t intDigits = pos - intStart;
    std::size_t fracDigits = 0;
    bool hasPoint = false;
    if (pos < text.size() && text[pos] == L'.') {
        hasPoint = true;
        const std::size_t fracStart = ++pos;
        pos = SkipDigits(text, pos);
        fracDigits = pos - fracStart;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" fail.
    if (intDigits + fracDigits == 0)
        return std::nullopt;
    bool hasExponent = false;
    if (pos < text.size() && (text[pos] == L'e' || text[pos] == L'E')) {
        hasExponent = true;
        ++pos;
        if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-'))
            ++pos;
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        const std::size_t expStart = pos;
        pos = SkipDigits(text, pos);
        if (pos == expStart)
            return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    // Every character is ASCII now; from_chars reads the part after the sign.
    const std::wstring_view body = text.substr(intStart);
    if (body.size() > kMaxNumberChars)
        return std::nullopt;
    std::string ascii(body.begin(), body.end());
    ParsedNumber number;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), number.real);
    if (ec == std::errc::result_out_of_range)
        number.real = OutOfRangeValue(ascii, negative);
    else if (negative)
        number.real = -number.real;
    // Leading zeros count toward the digit limit. Longer whole numbers are returned as a real
    // only.
    if (!hasPoint && !hasExponent && intDigits <= kMaxExactDigits) {
        number.isInteger = true;
        for (char c : ascii)
            number.integer = number.integer * 10 + (c - '0');
        if (negative)
            number.integer = -number.integer;
    }
    return number;
}

std::wstring FormatGeneral(double value, int precision) {
    char buffer[64];
    // The 64 characters easily hold the 7 or 15 digits that ToText asks for, plus sign, point and
    // exponent.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value,
                                      std::chars_format::general, precision);
    std::wstring text;
    for (const char* p = buffer; p != result.ptr; ++p)
        text.push_back(static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(*p))));
    return text;
}

std::wstring FormatInteger(WideInteger value) {
    const bool negative = value < 0;
    // Work on the negative side so that the most negative value needs no special case.
    WideInteger rest = negative ? value : -value;
    std::wstring digits;
    do {
        // `rest` is zero or negative, so its last digit is 0 to -9 and subtracting it gives the
        // character: -12 yields '2', then '1'. The loop runs once even for 0, which writes "0".
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' - static_cast<int>(rest % 10)));
        rest /= 10;
    } while (rest != 0);
    if (negative)
        digits.insert(digits.begin(), L'-');
    return digits;
}

std::wstring FormatCurrency(std::int64_t scaled) {
    constexpr std::int64_t kScale = 10000;
    std::wstring text = FormatInteger(scaled / kScale);
    auto fraction = static_cast<int>(scaled % kScale);
    if (fraction == 0)
        return text;
    // The remainder carries the sign of the amount. For -15000 the integer part already reads
    // "-1", but for -5000 it reads "0" and the sign has to be added.
    if (fraction < 0) {
        fraction = -fraction;
        if (scaled > -kScale)
            text.insert(text.begin(), L'-');  // "-0.5": the integer part is 0
    }
    // Adding 10000 keeps the leading zeros: for 10500 the fraction 500 becomes "10500", is cut to
    // "0500" and trimmed to "05", giving "1.05". The fraction is not 0 here, so the trimming stops
    // at a digit.
    std::wstring decimals = std::to_wstring(fraction + kScale).substr(1);
    while (decimals.back() == L'0')
        decimals.pop_back();
    return text + L"." + decimals;
}

double RoundHalfEven(double value) {
    // Rounding down keeps the difference between 0 and 1 for negative values as well: -2.5 gives
    // -3 and 0.5, and since -3 is odd the result is -2.
    const double lower = std::floor(value);
    const double difference = value - lower;
    if (difference > 0.5)
        return lower + 1.0;
    if (difference < 0.5)
        return lower;
    // Exact halves get here, and so do NaN and the infinities, whose difference is NaN. Those come
    // out unchanged, and ToWideInteger refuses them.
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

}  // namespace torvik::com::detail
