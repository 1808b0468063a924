// File: platform/text/format.h
//
// printf-style formatting of resource strings with a type-safe argument list. The
// conversions are those the string table uses: %s (wide text), %d, %i, %u, %x, %X with
// flags, width and precision (so %08X works), %f, %e, %g, %G, %c, %%, and the positional
// forms %1 ... %9 (optionally %1!s! style) used by messages that order their arguments.
// An argument of the wrong kind for its conversion is converted as printf would after a
// cast (an integer for %s prints its decimal text); a missing argument prints nothing.
// Integers print in 32 bits, as on the platform the texts were written for, unless the
// conversion says ll or I64 (h and hh narrow further); numbers always use the "C" locale.
// A text is positional when one of its %1 ... %9 cannot be read as a printf width ("%1)",
// "%2!d!"): then every %N is an argument number and "%2d" means argument 2 and a "d";
// otherwise "%2d" is a width of 2. A width or precision above 4096 is cut to 4096.
//
//   std::wstring t = Format(L"Unable to add group '%s' (HR = %08X)", name, hr);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace torvik::text {

// One argument of a formatted message: a signed or unsigned integer, a double or wide text.
class FormatArg {
public:
    enum class Kind { kSigned, kUnsigned, kDouble, kText };

    // clang-format 14 would join the requires clause and the constructor into one line.
    // clang-format off
    template <class T>
        requires std::is_integral_v<T> || std::is_enum_v<T>
    FormatArg(T value) {
        // clang-format on
        if constexpr (std::is_enum_v<T>) {
            m_kind = Kind::kSigned;
            m_signed = static_cast<std::int64_t>(value);
        } else if constexpr (std::is_signed_v<T>) {
            m_kind = Kind::kSigned;
            m_signed = value;
        } else {
            m_kind = Kind::kUnsigned;
            m_unsigned = value;
        }
    }
    FormatArg(double value) : m_kind(Kind::kDouble), m_double(value) {}
    FormatArg(float value) : m_kind(Kind::kDouble), m_double(value) {}
    // The text must outlive the formatting call (arguments are views).
    FormatArg(std::wstring_view value) : m_kind(Kind::kText), m_text(value) {}
    FormatArg(const std::wstring& value) : m_kind(Kind::kText), m_text(value) {}
    FormatArg(const wchar_t* value)
        : m_kind(Kind::kText), m_text(value != nullptr ? value : L"(null)") {}

    Kind kind() const { return m_kind; }
    std::int64_t AsSigned() const;
    std::uint64_t AsUnsigned() const;
    double AsDouble() const;
    std::wstring AsText() const;

private:
    Kind m_kind;
    union {
        std::int64_t m_signed;
        std::uint64_t m_unsigned;
        double m_double;
    };
    std::wstring_view m_text;
};

// Formats `format` with `args`; never fails (unknown conversions are copied as they stand).
std::wstring FormatText(std::wstring_view format, std::span<const FormatArg> args);

// Whether `format` numbers its arguments (%1 ... %9) rather than taking them in order.
bool UsesNumberedArguments(std::wstring_view format);

// The conversions of `format` in text order, each as written ("%08X", "%s", "%2", "%1!d!");
// "%%" and text that is no conversion are left out.
std::vector<std::wstring> FormatPlaceholders(std::wstring_view format);

// Whether `translation` takes the arguments of `original` alike: the same conversions in the
// same order, or, where the texts number their arguments (%1 ... %9), the same numbered
// conversions in any order, as a translation may reorder them.
bool PlaceholdersAgree(std::wstring_view original, std::wstring_view translation);

template <class... Args>
std::wstring Format(std::wstring_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatText(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace torvik::text
