/*
 * Expands a format text into a wide string by scanning for '%', parsing what follows into a small
 * record and appending the matching argument in the form its letter asks for. One scan of the
 * whole text first decides whether arguments are taken by number or in order, and formatting,
 * placeholder listing and the comparison of translations share that decision and the same parser,
 * so they split a text alike. Integers and doubles end in snprintf under a temporary "C" locale,
 * while texts and characters are padded by hand. No state is kept between calls except one cached
 * locale object.
 */
#include "platform/text/format.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace torvik::text {
namespace {

// A format text comes from the string table and, through language modules, from files we
// do not control: a huge width must not make us allocate without bound.
constexpr int kMaxFieldWidth = 4096;

// Highest positional argument number (%1 ... %9).
constexpr int kMaxPosition = 9;

// The size an integer argument is cut to before printing: 32 bits for kDefault, 8 for kChar, 16
// for kShort and 64 for kLong64.
enum class Length { kDefault, kChar, kShort, kLong64 };

// One parsed printf conversion: everything between the '%' and the conversion letter.
struct Conversion {
    bool leftAlign = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zeroPad = false;
    // For width and precision, -1 means not given. That differs from 0: "%.0f" asks for no
    // decimals, while "%f" leaves the choice to printf.
    int width = -1;
    int precision = -1;
    Length length = Length::kDefault;
    wchar_t conversion = 0;
};

bool IsConversion(wchar_t c) {
    return std::wstring_view(L"diuxXocCsSfFeEgGaA").find(c) != std::wstring_view::npos;
}

// Reads digits from `pos` on and leaves `pos` at the first other character. With no digit the
// result is 0, so "%.s" has precision 0, as in printf.
int ReadNumber(std::wstring_view text, std::size_t& pos) {
    long value = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
        // Clamping after each digit, not at the end, keeps the product small however many digits
        // follow: 99999 goes 9, 99, 999, 4096, 4096.
        value = std::min<long>(value * 10 + (text[pos] - L'0'), kMaxFieldWidth);
        ++pos;
    }
    return static_cast<int>(value);
}

// Skips a length modifier, if there is one, and records only those that change the integer size.
// Longer prefixes are tested before their first letter alone, or "hh" would be taken as "h" and
// leave an "h" where the conversion letter is expected.
void ReadLength(std::wstring_view text, std::size_t& pos, Conversion& conv) {
    const auto startsWith = [&](std::wstring_view prefix) {
        return text.substr(pos, prefix.size()) == prefix;
    };
    if (startsWith(L"I64") || startsWith(L"ll")) {
        conv.length = Length::kLong64;
        pos += startsWith(L"ll") ? 2 : 3;
    } else if (startsWith(L"I32")) {
        // I32 asks for what kDefault already does, so it is only stepped over.
        pos += 3;
    } else if (startsWith(L"hh")) {
        conv.length = Length::kChar;
        pos += 2;
    } else if (startsWith(L"h")) {
        conv.length = Length::kShort;
        pos += 1;
    } else if (pos < text.size() &&
               std::wstring_view(L"ljztqLw").find(text[pos]) != std::wstring_view::npos) {
        // Windows' long is 32 bits; the others only matter for pointers or long double.
        if (text[pos] == L'j' || text[pos] == L'q') {
            conv.length = Length::kLong64;
        }
        ++pos;
    }
}

// Parses a conversion starting just after '%'. On success `pos` is past the conversion
// letter; on failure `pos` is unchanged.
std::optional<Conversion> ParseConversion(std::wstring_view text, std::size_t& pos) {
    Conversion conv;
    // All reading moves this copy; `pos` is written once the conversion letter is known to be
    // valid, which lets callers try another reading from the same place.
    std::size_t at = pos;
    for (; at < text.size(); ++at) {
        const wchar_t c = text[at];
        if (c == L'-') {
            conv.leftAlign = true;
        } else if (c == L'+') {
            conv.plus = true;
        } else if (c == L' ') {
            conv.space = true;
        } else if (c == L'#') {
            conv.alternate = true;
        } else if (c == L'0') {
            conv.zeroPad = true;
        } else {
            break;
        }
    }
    // Leading zeros were consumed as flags above, so a width starts with 1 to 9: "%08X" gives
    // zeroPad and width 8. A "*" is not accepted and makes the whole conversion unknown.
    if (at < text.size() && text[at] >= L'1' && text[at] <= L'9') {
        conv.width = ReadNumber(text, at);
    }
    if (at < text.size() && text[at] == L'.') {
        ++at;
        conv.precision = ReadNumber(text, at);
    }
    ReadLength(text, at, conv);
    if (at >= text.size() || !IsConversion(text[at])) {
        return std::nullopt;
    }
    conv.conversion = text[at];
    pos = at + 1;
    return conv;
}

// The narrow printf format for a numeric conversion, length modifier of our choosing.
std::string NarrowConversion(const Conversion& conv, const char* length) {
    std::string out = "%";
    if (conv.leftAlign)
        out += '-';
    if (conv.plus)
        out += '+';
    if (conv.space)
        out += ' ';
    if (conv.alternate)
        out += '#';
    if (conv.zeroPad)
        out += '0';
    if (conv.width >= 0)
        out += std::to_string(conv.width);
    if (conv.precision >= 0)
        out += '.' + std::to_string(conv.precision);
    out += length;
    out += static_cast<char>(conv.conversion);
    return out;
}

// Number output must not follow a locale the program may have set (a comma as decimal
// point would change texts that peers parse), so it is printed in the "C" locale.
class CLocaleScope {
public:
    CLocaleScope() : m_previous(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t CLocale() {
        // Created on first use and kept for the life of the process, because threads may be using
        // it at any time.
        static const locale_t s_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        return s_locale;
    }
    locale_t m_previous;
};

// `value` must have exactly the type that `format` names, as snprintf cannot check it: a long long
// for "ll", a double for no modifier. Output that fits the stack buffer needs no heap allocation.
template <class T>
void AppendPrintf(std::wstring& out, const std::string& format, T value) {
    CLocaleScope scope;
    char small[128];
    const int needed = std::snprintf(small, sizeof small, format.c_str(), value);
    if (needed < 0) {
        return;
    }
    // snprintf returns the length without the final NUL, so 127 characters still fit and 128 do
    // not. The longer case prints again into a buffer of exactly the needed size plus one.
    if (static_cast<std::size_t>(needed) < sizeof small) {
        out.append(small, small + needed);
        return;
    }
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::snprintf(large.data(), large.size(), format.c_str(), value);
    out.append(large.data(), large.data() + needed);
}

// Pads with spaces up to the width and never cuts: "ab" in width 5 gets three spaces, in front or,
// with '-', behind. The '0' flag has no effect here.
void AppendPadded(std::wstring& out, const Conversion& conv, std::wstring_view text) {
    const std::size_t width = conv.width > 0 ? static_cast<std::size_t>(conv.width) : 0;
    const std::size_t padding = width > text.size() ? width - text.size() : 0;
    if (!conv.leftAlign) {
        out.append(padding, L' ');
    }
    out.append(text);
    if (conv.leftAlign) {
        out.append(padding, L' ');
    }
}

void AppendSigned(std::wstring& out, const Conversion& conv, const FormatArg& arg) {
    // The value is cut to the requested size first and then widened to long long, so one printf
    // format serves all sizes. An unsigned 4294967295 under "%d" becomes -1 in 32 bits and prints
    // as "-1".
    const std::int64_t value = arg.AsSigned();
    long long narrowed = 0;
    switch (conv.length) {
        case Length::kChar:
            narrowed = static_cast<signed char>(value);
            break;
        case Length::kShort:
            narrowed = static_cast<short>(value);
            break;
        case Length::kDefault:
            narrowed = static_cast<std::int32_t>(value);
            break;
        case Length::kLong64:
            narrowed = value;
            break;
    }
    Conversion numeric = conv;
    numeric.conversion = L'd';
    AppendPrintf(out, NarrowConversion(numeric, "ll"), narrowed);
}

void AppendUnsigned(std::wstring& out, const Conversion& conv, const FormatArg& arg) {
    // The cut matters most for negative values, which are sign-extended to 64 bits: -2147467259
    // under "%08X" prints 80004005 instead of FFFFFFFF80004005.
    const std::uint64_t value = arg.AsUnsigned();
    unsigned long long narrowed = 0;
    switch (conv.length) {
        case Length::kChar:
            narrowed = static_cast<unsigned char>(value);
            break;
        case Length::kShort:
            narrowed = static_cast<unsigned short>(value);
            break;
        case Length::kDefault:
            narrowed = static_cast<std::uint32_t>(value);
            break;
        case Length::kLong64:
            narrowed = value;
            break;
    }
    AppendPrintf(out, NarrowConversion(conv, "ll"), narrowed);
}

void AppendText(std::wstring& out, const Conversion& conv, const FormatArg& arg) {
    std::wstring text = arg.AsText();
    // Precision is the maximum number of characters, applied before padding: "%5.2s" with "abc"
    // gives three spaces and "ab". Numbers passed to %s are cut the same way, as they are text by
    // now.
    if (conv.precision >= 0 && text.size() > static_cast<std::size_t>(conv.precision)) {
        text.resize(static_cast<std::size_t>(conv.precision));
    }
    AppendPadded(out, conv, text);
}

void AppendCharacter(std::wstring& out, const Conversion& conv, const FormatArg& arg) {
    const auto code = static_cast<wchar_t>(static_cast<std::uint32_t>(arg.AsUnsigned()));
    // A NUL would end the text for every C-string consumer downstream; leave it out.
    AppendPadded(out, conv, code == 0 ? std::wstring_view() : std::wstring_view(&code, 1));
}

void AppendConversion(std::wstring& out, const Conversion& conv, const FormatArg& arg) {
    switch (conv.conversion) {
        case L'd':
        case L'i':
            AppendSigned(out, conv, arg);
            break;
        case L'u':
        case L'x':
        case L'X':
        case L'o':
            AppendUnsigned(out, conv, arg);
            break;
        case L'c':
        case L'C':
            AppendCharacter(out, conv, arg);
            break;
        case L's':
        case L'S':
            AppendText(out, conv, arg);
            break;
        default:
            // What is left are the floating-point letters, because ParseConversion lets no other
            // letter through. Integer and text arguments are turned into a double first.
            AppendPrintf(out, NarrowConversion(conv, ""), arg.AsDouble());
            break;
    }
}

// Whether `format` orders its arguments by number (%1 ... %9): it does when some %N cannot
// be read as a printf conversion with a width ("%1)" or "%2!d!"), while "%2d" stays printf.
bool UsesPositions(std::wstring_view format) {
    // Stopping one short of the end keeps format[pos + 1] in range; a lone '%' at the end decides
    // nothing.
    for (std::size_t pos = 0; pos + 1 < format.size(); ++pos) {
        if (format[pos] != L'%') {
            continue;
        }
        if (format[pos + 1] == L'%') {
            // Steps over both signs of "%%", so that "%%1)" is not mistaken for a numbered
            // argument.
            ++pos;
            continue;
        }
        std::size_t after = pos + 1;
        // In "%1)" the 1 reads as a width but ')' is no conversion letter, so parsing fails and
        // the text is positional. One such place switches the whole text.
        if (format[after] >= L'1' && format[after] <= L'9' && !ParseConversion(format, after)) {
            return true;
        }
    }
    return false;
}

// Formats %N or %N!conv! at `pos` (just after the '%'); false when `pos` holds neither.
bool AppendPositional(std::wstring& out, std::wstring_view format, std::size_t& pos,
                      std::span<const FormatArg> args) {
    if (pos >= format.size() || format[pos] < L'1' || format[pos] > L'9') {
        return false;
    }
    // A single digit is the whole number, so in a positional text "%12" is argument 1 followed by
    // a literal "2".
    const auto index = static_cast<std::size_t>(format[pos] - L'1');
    static_assert(kMaxPosition == 9, "positions are one digit");
    std::size_t at = pos + 1;
    Conversion conv;
    // A bare %N prints as %s would, whatever the kind of the argument.
    conv.conversion = L's';
    if (at < format.size() && format[at] == L'!') {
        std::size_t inner = at + 1;
        const std::optional<Conversion> parsed = ParseConversion(format, inner);
        // The form in exclamation marks counts only when complete. In "%1!d!" the inner position
        // stops on the second '!' and moves past it; in "%1!" followed by other text, only "%1" is
        // consumed and the '!' stays as text.
        if (parsed && inner < format.size() && format[inner] == L'!') {
            conv = *parsed;
            at = inner + 1;
        }
    }
    // A number beyond the list prints nothing but is still consumed, which FormatPlaceholders
    // relies on when it passes no arguments.
    if (index < args.size()) {
        AppendConversion(out, conv, args[index]);
    }
    pos = at;
    return true;
}

}  // namespace

std::int64_t FormatArg::AsSigned() const {
    switch (m_kind) {
        case Kind::kSigned:
            return m_signed;
        case Kind::kUnsigned:
            return static_cast<std::int64_t>(m_unsigned);
        case Kind::kDouble: {
            // Out-of-range conversion is undefined in C++; printf callers get 0 instead.
            constexpr double kLimit = 9.2233720368547758e18;
            // The limit is 2^63, the first double too large for the type. NaN and infinity fail
            // the isfinite test; other values lose their fraction, so -3.7 gives -3.
            return std::isfinite(m_double) && std::fabs(m_double) < kLimit
                       ? static_cast<std::int64_t>(m_double)
                       : 0;
        }
        case Kind::kText:
            // The copy supplies the terminating NUL that wcstoll needs and a view may lack. Text
            // without a leading number gives 0, and "12abc" gives 12.
            return std::wcstoll(std::wstring(m_text).c_str(), nullptr, 10);
    }
    return 0;
}

std::uint64_t FormatArg::AsUnsigned() const {
    if (m_kind == Kind::kUnsigned) {
        return m_unsigned;
    }
    // Doubles from 2^63 up to 2^64 are handled here because AsSigned would turn them into 0.
    // Negative ones go through AsSigned and wrap, so -1.0 becomes the largest 64-bit value.
    if (m_kind == Kind::kDouble && m_double >= 0 && m_double < 1.8446744073709552e19) {
        return static_cast<std::uint64_t>(m_double);
    }
    return static_cast<std::uint64_t>(AsSigned());
}

double FormatArg::AsDouble() const {
    switch (m_kind) {
        case Kind::kSigned:
            return static_cast<double>(m_signed);
        case Kind::kUnsigned:
            return static_cast<double>(m_unsigned);
        case Kind::kDouble:
            return m_double;
        case Kind::kText:
            return std::wcstod(std::wstring(m_text).c_str(), nullptr);
    }
    return 0;
}

std::wstring FormatArg::AsText() const {
    switch (m_kind) {
        case Kind::kSigned:
            return std::to_wstring(m_signed);
        case Kind::kUnsigned:
            return std::to_wstring(m_unsigned);
        case Kind::kDouble: {
            std::wstring out;
            // %G keeps six significant digits: 0.5 gives "0.5" and 1234567.0 gives "1.23457E+06".
            AppendPrintf(out, "%G", m_double);
            return out;
        }
        case Kind::kText:
            return std::wstring(m_text);
    }
    return {};
}

std::wstring FormatText(std::wstring_view format, std::span<const FormatArg> args) {
    const bool positional = UsesPositions(format);
    std::wstring out;
    // Only an estimate to save reallocations; the text may grow beyond it.
    out.reserve(format.size() + 16 * args.size());
    std::size_t nextArg = 0;
    std::size_t pos = 0;
    while (pos < format.size()) {
        const std::size_t percent = format.find(L'%', pos);
        if (percent == std::wstring_view::npos) {
            out.append(format.substr(pos));
            break;
        }
        out.append(format.substr(pos, percent - pos));
        pos = percent + 1;
        if (pos < format.size() && format[pos] == L'%') {
            out += L'%';
            ++pos;
            continue;
        }
        // The numbered reading comes first, so in a positional text "%2d" is argument 2 and a "d".
        // When it fails it leaves `pos` alone, and a plain "%s" in such a text still takes the
        // next argument in order, counted apart from the numbered ones.
        if (positional && AppendPositional(out, format, pos, args)) {
            continue;
        }
        std::size_t after = pos;
        const std::optional<Conversion> conv = ParseConversion(format, after);
        if (!conv) {
            out += L'%';  // unknown conversions are copied as they stand
            // `pos` is already past the '%', so the next round copies the rest as ordinary text
            // and the loop always advances.
            continue;
        }
        if (nextArg < args.size()) {
            AppendConversion(out, *conv, args[nextArg]);
        }
        // Counted even when the argument is missing, so the position in the list follows the
        // conversions in the text.
        ++nextArg;
        pos = after;
    }
    return out;
}

bool UsesNumberedArguments(std::wstring_view format) {
    return UsesPositions(format);
}

std::vector<std::wstring> FormatPlaceholders(std::wstring_view format) {
    const bool positional = UsesPositions(format);
    std::vector<std::wstring> placeholders;
    std::size_t pos = 0;
    while ((pos = format.find(L'%', pos)) != std::wstring_view::npos) {
        const std::size_t start = pos++;
        if (pos < format.size() && format[pos] == L'%') {
            ++pos;
            continue;
        }
        std::wstring ignored;
        std::size_t after = pos;
        // Tries the readings in the same order as FormatText. With an empty argument list the
        // positional call writes nothing and serves only to move `after` to the end of the
        // placeholder.
        if ((positional && AppendPositional(ignored, format, after, {})) ||
            ParseConversion(format, after)) {
            placeholders.emplace_back(format.substr(start, after - start));
            pos = after;
        }
    }
    return placeholders;
}

bool PlaceholdersAgree(std::wstring_view original, std::wstring_view translation) {
    const bool positional = UsesPositions(original);
    // A text with numbers and one without take their arguments differently, even if their
    // placeholders happen to look alike.
    if (positional != UsesPositions(translation)) {
        return false;
    }
    std::vector<std::wstring> expected = FormatPlaceholders(original);
    std::vector<std::wstring> actual = FormatPlaceholders(translation);
    if (positional) {
        // Sorting makes the order irrelevant but keeps repeats: "%2 %1" agrees with "%1 %2", while
        // "%1 %1 %2" does not. The comparison is by spelling, so "%1" and "%1!s!" count as
        // different.
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
    }
    return expected == actual;
}

}  // namespace torvik::text
