#include "xml/detail/escaping.h"

#include <array>
#include <cstdint>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xml/detail/named_references.h"
#include "xml/xml_escape.h"

namespace torvik::xml::detail {

namespace {

// "&" followed by up to this many ASCII characters and ";" is read as a reference.
constexpr std::size_t kMaxReferenceLength = 9;

// The entity of an ASCII character that content (and, with `forAttribute`, attribute values)
// must escape, or empty.
constexpr std::wstring_view EntityOf(wchar_t c, bool forAttribute) {
    switch (c) {
        case L'<':
            return L"&lt;";
        case L'&':
            return L"&amp;";
        case L'>':
            return L"&gt;";
        case L'"':
            return forAttribute ? L"&quot;" : L"";
        case L'\'':
            return forAttribute ? L"&apos;" : L"";
        default:
            return L"";
    }
}

// Whether each ASCII character needs an entity; the test is one table look-up.
template <bool kForAttribute>
constexpr std::array<bool, 128> kNeedsEntity = [] {
    std::array<bool, 128> escaped{};
    for (std::size_t c = 0; c < escaped.size(); ++c)
        escaped[c] = !EntityOf(static_cast<wchar_t>(c), kForAttribute).empty();
    return escaped;
}();

// Whether any character of `text` needs an entity. Nearly every text needs none, and most
// are short (names, numbers), so four characters are compared at a time without branches.
template <bool kForAttribute>
bool NeedsEntity(std::wstring_view text) {
    const wchar_t* data = text.data();
    std::size_t i = 0;
    bool found = false;
#if defined(__SSE2__)
    static_assert(sizeof(wchar_t) == 4);
    __m128i hits = _mm_setzero_si128();
    const auto match = [](__m128i block, wchar_t c) {
        return _mm_cmpeq_epi32(block, _mm_set1_epi32(static_cast<int>(c)));
    };
    for (; i + 4 <= text.size(); i += 4) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        hits = _mm_or_si128(hits, _mm_or_si128(match(block, L'<'), match(block, L'>')));
        hits = _mm_or_si128(hits, match(block, L'&'));
        if constexpr (kForAttribute) {
            hits = _mm_or_si128(hits, _mm_or_si128(match(block, L'"'), match(block, L'\'')));
        }
    }
    found = _mm_movemask_epi8(hits) != 0;
#endif
    constexpr auto& kEscaped = kNeedsEntity<kForAttribute>;
    for (; i < text.size(); ++i) {
        const auto code = static_cast<std::uint32_t>(data[i]);
        found |= (code < kEscaped.size()) & kEscaped[code % kEscaped.size()];
    }
    return found;
}

template <bool kForAttribute>
void AppendEscaped(std::wstring& out, std::wstring_view text) {
    // Characters that need no entity are copied in runs.
    constexpr auto& kEscaped = kNeedsEntity<kForAttribute>;
    if (!NeedsEntity<kForAttribute>(text)) {
        out.append(text);
        return;
    }
    out.reserve(out.size() + text.size());
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c >= kEscaped.size() || !kEscaped[c])
            continue;
        out.append(text.substr(runStart, i - runStart));
        out.append(EntityOf(text[i], kForAttribute));
        runStart = i + 1;
    }
    out.append(text.substr(runStart));
}

bool IsValidCodePoint(std::uint64_t value) {
    // Zero is refused because it also signals failure, and surrogates because they are not
    // characters on their own.
    return value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// Decodes "#123", "#x7B" or a name; returns 0 when `body` is none of them.
char32_t DecodeReference(std::wstring_view body) {
    if (body.empty())
        return 0;
    if (body[0] != L'#')
        return NamedReferenceCodePoint(body);
    const bool hex = body.size() > 1 && (body[1] == L'x' || body[1] == L'X');
    const std::wstring_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty())
        return 0;
    std::uint64_t value = 0;
    for (wchar_t c : digits) {
        unsigned digit;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<unsigned>(c - L'0');
        } else if (hex && c >= L'a' && c <= L'f') {
            digit = static_cast<unsigned>(c - L'a' + 10);
        } else if (hex && c >= L'A' && c <= L'F') {
            digit = static_cast<unsigned>(c - L'A' + 10);
        } else {
            return 0;
        }
        // Cannot overflow: the caller limits the body to nine characters, so at most eight digits
        // follow "#". For "#x7B" the value goes 7, then 7 * 16 + 11 = 123.
        value = value * (hex ? 16 : 10) + digit;
    }
    return IsValidCodePoint(value) ? static_cast<char32_t>(value) : 0;
}

// Length of the reference body after "&" up to ";" (exclusive), or npos when `rest` does not
// start a reference.
std::size_t ReferenceBodyLength(std::wstring_view rest) {
    // One more than the longest body, so that the ";" after nine characters is still seen.
    const std::size_t limit = std::min(rest.size(), kMaxReferenceLength + 1);
    for (std::size_t i = 0; i < limit; ++i) {
        const wchar_t c = rest[i];
        if (c == L';')
            return i;
        // Stopping at another "&" leaves that one to be tried as the start of its own reference.
        if (c <= L' ' || c > 0x7E || c == L'&')
            return std::wstring_view::npos;
    }
    return std::wstring_view::npos;
}

}  // namespace

void AppendUnescaped(std::wstring& out, std::wstring_view text) {
    out.reserve(out.size() + text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const wchar_t* amp = std::wmemchr(text.data() + pos, L'&', text.size() - pos);
        if (amp == nullptr)
            break;
        const std::size_t at = static_cast<std::size_t>(amp - text.data());
        out.append(text.substr(pos, at - pos));
        const std::wstring_view rest = text.substr(at + 1);
        const std::size_t length = ReferenceBodyLength(rest);
        const char32_t code =
            length == std::wstring_view::npos ? 0 : DecodeReference(rest.substr(0, length));
        // Only the "&" is consumed here, so the text after it is scanned again: "&&#65;" becomes
        // "&A".
        if (code == 0) {
            out += L'&';
            pos = at + 1;
        } else {
            out += static_cast<wchar_t>(code);
            // Skips the body and its ";". Decoded output is not read again, so "&#38;lt;" yields
            // "&lt;" and not "<".
            pos = at + 1 + length + 1;
        }
    }
    out.append(text.substr(pos));
}

}  // namespace torvik::xml::detail

namespace torvik::xml {

void AppendEscapedContent(std::wstring& out, std::wstring_view text) {
    detail::AppendEscaped<false>(out, text);
}

void AppendEscapedAttribute(std::wstring& out, std::wstring_view text) {
    detail::AppendEscaped<true>(out, text);
}

}  // namespace torvik::xml
