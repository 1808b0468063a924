// File: xml/detail/char_search.h
//
// The searches for markup characters in a wide text, which are most of what parsing a
// document costs. Sixteen characters are compared at a time: they are narrowed with signed
// saturation, which maps every character above U+007F (and every negative unit) to a byte
// that is not ASCII, so only a real ASCII character can match.
//
//   std::size_t next = FindChar(text, pos, L'<');   // npos when none
//   std::size_t end = FindTagEnd(text, pos + 1);    // the ">" outside quoted values
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvik::xml::detail {

#if defined(__SSE2__)
// Sixteen characters from `data` as bytes, exact for ASCII.
inline __m128i NarrowSixteen(const wchar_t* data) {
    static_assert(sizeof(wchar_t) == 4);
    const auto* block = reinterpret_cast<const __m128i*>(data);
    const __m128i low = _mm_packs_epi32(_mm_loadu_si128(block), _mm_loadu_si128(block + 1));
    const __m128i high = _mm_packs_epi32(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3));
    return _mm_packs_epi16(low, high);
}

// One bit per byte of `bytes` that equals the ASCII character `c`.
inline unsigned MatchMask(__m128i bytes, wchar_t c) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(c)))));
}
#endif

// The position of the ASCII character `c` at or after `from`, or npos.
inline std::size_t FindChar(std::wstring_view text, std::size_t from, wchar_t c) {
    const wchar_t* data = text.data();
    std::size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        if (const unsigned mask = MatchMask(NarrowSixteen(data + i), c); mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < text.size(); ++i) {
        if (data[i] == c)
            return i;
    }
    return std::wstring_view::npos;
}

// The position of the first ">" at or after `from` that is not inside a value quoted with
// double quotes or apostrophes, or npos (also when a quote never closes). Values quoted with
// double quotes are tracked sixteen characters at a time; a block holding an apostrophe, or
// inside a value quoted with apostrophes, is walked one character at a time.
inline std::size_t FindTagEnd(std::wstring_view text, std::size_t from) {
    const wchar_t* data = text.data();
    wchar_t quote = 0;  // the quote of the value being read, 0 outside values
    auto step = [&](std::size_t i) {
        const wchar_t c = data[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == L'>') {
            return true;
        } else if (c == L'"' || c == L'\'') {
            quote = c;
        }
        return false;
    };
    std::size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i bytes = NarrowSixteen(data + i);
        if (quote != L'\'' && MatchMask(bytes, L'\'') == 0) {
            const unsigned quotes = MatchMask(bytes, L'"');
            // Bit k of `inside` tells whether character k lies inside a quoted value.
            unsigned inside = quotes;
            inside ^= inside << 1;
            inside ^= inside << 2;
            inside ^= inside << 4;
            inside ^= inside << 8;
            if (quote != 0)
                inside = ~inside;
            if (const unsigned ends = MatchMask(bytes, L'>') & ~inside & 0xFFFF; ends != 0)
                return i + static_cast<std::size_t>(__builtin_ctz(ends));
            if ((__builtin_popcount(quotes) & 1) != 0)
                quote = quote != 0 ? 0 : L'"';
            continue;
        }
        for (std::size_t k = i; k < i + 16; ++k) {
            if (step(k))
                return k;
        }
    }
#endif
    for (; i < text.size(); ++i) {
        if (step(i))
            return i;
    }
    return std::wstring_view::npos;
}

}  // namespace torvik::xml::detail
