/*
 * Converts between wide text and UTF-8 or UTF-16, and checks UTF-8 for validity. The UTF-8
 * conversions fill a fixed stack buffer chunk by chunk, alternating a fast copy of an ASCII run
 * (sixteen characters at a time with SSE2) with one character through the scalar encoder or
 * decoder. The UTF-16LE byte functions only split or join bytes and leave surrogate handling to
 * the 16-bit conversions. Whatever is no Unicode scalar value becomes kReplacementChar in either
 * direction, so converted output is well-formed. State lives in locals only, so calls on different
 * threads do not interfere.
 */
#include "platform/text/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/text/large_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvik::text {

namespace {

// Surrogates (D800 to DFFF) are halves of UTF-16 pairs, not characters. The encoders and the UTF-8
// decoder both ask here, so none of them lets one through.
bool IsScalarValue(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Decodes one UTF-8 sequence at `pos`; advances `pos` past it (or past one bad byte) and
// returns the code point, or nothing for a malformed sequence.
bool DecodeUtf8(std::string_view s, std::size_t& pos, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        out = b0;
        ++pos;
        return true;
    }
    int length;
    char32_t c;
    // The smallest code point that needs this length; a lower result is an overlong form. C0 80
    // decodes to 0, below 0x80, and is refused.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte without a lead (80 to BF) or a byte from F8 up is skipped alone.
        ++pos;
        return false;
    }
    for (int i = 1; i < length; ++i) {
        if (pos + i >= s.size()) {
            // The text ends inside the sequence: `pos` lands exactly on s.size(), so the cut-off
            // rest counts as one error.
            pos += i;
            return false;
        }
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            // The offending byte is not consumed, since it may begin the next character: E2 41
            // gives one error and then "A".
            pos += i;
            return false;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    // Advancing before the range check makes a complete but forbidden sequence a single error: ED
    // A0 80 yields D800 and is refused as a whole.
    pos += length;
    if (c < min || !IsScalarValue(c))
        return false;
    out = c;
    return true;
}

// Units converted per step into a buffer on the stack before they are appended.
constexpr std::size_t kChunkUnits = 2048;

// Writes one to four bytes and returns the position after them, so `dest` needs room for four.
// U+00E9 becomes C3 A9.
char* EncodeUtf8(char* dest, char32_t c) {
    if (!IsScalarValue(c))
        c = kReplacementChar;
    if (c < 0x80) {
        *dest++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *dest++ = static_cast<char>(0xC0 | (c >> 6));
        *dest++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *dest++ = static_cast<char>(0xE0 | (c >> 12));
        *dest++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *dest++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *dest++ = static_cast<char>(0xF0 | (c >> 18));
        *dest++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *dest++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *dest++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return dest;
}

// Narrows the leading characters of `text` below U+0080 into `dest`; returns how many there
// were.
std::size_t NarrowAscii(std::wstring_view text, char* dest) {
    const wchar_t* data = text.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    static_assert(sizeof(wchar_t) == 4);
    // Has every bit set above the low seven. OR-ing the four vectors first lets one comparison
    // test sixteen characters; if any of them fails, the block is left to the scalar loop, which
    // finds the exact stopping place.
    const __m128i nonAscii = _mm_set1_epi32(~0x7F);
    for (; i + 16 <= text.size(); i += 16) {
        const auto* in = reinterpret_cast<const __m128i*>(data + i);
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        const __m128i d = _mm_loadu_si128(in + 3);
        const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, nonAscii), _mm_setzero_si128())) !=
            0xFFFF)
            break;
        // Every unit is below 0x80, so the saturating packs keep them as they are.
        const __m128i low = _mm_packs_epi32(a, b);
        const __m128i high = _mm_packs_epi32(c, d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_packus_epi16(low, high));
    }
#endif
    // The unsigned cast matters where wchar_t is signed: a negative unit would otherwise pass as
    // below 0x80.
    for (; i < text.size() && static_cast<std::uint32_t>(data[i]) < 0x80; ++i)
        dest[i] = static_cast<char>(data[i]);
    return i;
}

// Widens the leading ASCII bytes of `bytes` into `dest`; returns how many there were.
std::size_t WidenAscii(std::string_view bytes, wchar_t* dest) {
    const char* data = bytes.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // The mask gathers the top bit of each byte, so nonzero means a non-ASCII byte somewhere
        // in the block.
        if (_mm_movemask_epi8(block) != 0)
            break;
        // Interleaving with zeros twice widens 8 bits to 16 and then to 32: 0x41 becomes the bytes
        // 41 00 00 00, a little-endian wchar_t.
        const __m128i low = _mm_unpacklo_epi8(block, zero);
        const __m128i high = _mm_unpackhi_epi8(block, zero);
        auto* out = reinterpret_cast<__m128i*>(dest + i);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
    }
#endif
    for (; i < bytes.size() && static_cast<unsigned char>(data[i]) < 0x80; ++i)
        dest[i] = static_cast<wchar_t>(data[i]);
    return i;
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (!IsScalarValue(c))
        c = kReplacementChar;
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The remaining 20 bits split into two halves of ten: U+1F600 leaves 0xF600, giving D83D
        // and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    // One byte per character is the least the result can need; non-ASCII text makes the string
    // grow further.
    ReserveLargeText(out, text.size());
    // Four bytes per character is the longest encoding, so a full chunk cannot overrun the buffer.
    char chunk[kChunkUnits * 4];
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Encode into a small buffer and append it, so the result is written once and never
        // zero-filled first.
        char* dest = chunk;
        const std::size_t end = std::min(text.size(), pos + kChunkUnits);
        while (pos < end) {
            const std::size_t ascii = NarrowAscii(text.substr(pos, end - pos), dest);
            dest += ascii;
            pos += ascii;
            // The run stopped short of the chunk's end, so the character at `pos` is known to be
            // non-ASCII.
            if (pos < end)
                dest = EncodeUtf8(dest, static_cast<char32_t>(text[pos++]));
        }
        out.append(chunk, static_cast<std::size_t>(dest - chunk));
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view bytes) {
    std::wstring out;
    ReserveLargeText(out, bytes.size());  // never more characters than bytes
    wchar_t chunk[kChunkUnits];
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Decode into a small buffer and append it: a presized string would be zero-filled
        // and then written again.
        wchar_t* dest = chunk;
        const std::size_t end = std::min(bytes.size(), pos + kChunkUnits);
        while (pos < end) {
            // Markup is mostly ASCII: widen whole runs of it without the decoder.
            const std::size_t ascii = WidenAscii(bytes.substr(pos, end - pos), dest);
            dest += ascii;
            pos += ascii;
            // The decoder gets all of `bytes`, not just the chunk, so a sequence crossing `end` is
            // read whole; `pos` may then pass `end`, and the next chunk starts there. The buffer
            // still suffices, because each character written has used up at least one byte.
            if (pos < end) {
                char32_t c;
                *dest++ = static_cast<wchar_t>(DecodeUtf8(bytes, pos, c) ? c : kReplacementChar);
            }
        }
        out.append(chunk, static_cast<std::size_t>(dest - chunk));
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // ASCII needs no decoding: skip whole words of it.
        std::uint64_t word;
        if (pos + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            // The constant selects the top bit of all eight bytes, so byte order does not matter.
            // A word with any non-ASCII byte advances by one decoded character and is then tried
            // again from there.
            if ((word & 0x8080808080808080ull) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        char32_t c;
        if (!DecodeUtf8(bytes, pos, c))
            return false;
    }
    return true;
}

std::u16string WideToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        AppendUtf16(out, static_cast<char32_t>(c));
    return out;
}

std::wstring Utf16ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A pair counts only when a low surrogate directly follows: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Only the lone surrogate is consumed, so the unit after it is judged on its own: D83D
            // 0041 reads as U+FFFD and "A".
            out += static_cast<wchar_t>(kReplacementChar);
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return out;
}

std::string WideToUtf16Le(std::wstring_view text) {
    const std::u16string units = WideToUtf16(text);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        // Low byte first, whatever the host's order: 0x20AC is written as AC 20.
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

std::wstring Utf16LeToWide(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Going through unsigned char prevents sign extension, which would set the high bits for
        // bytes from 0x80 up.
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    std::wstring out = Utf16ToWide(units);
    // An odd last byte is half a unit; the loop leaves it out and it reads as one U+FFFD.
    if (bytes.size() % 2 != 0)
        out += static_cast<wchar_t>(kReplacementChar);
    return out;
}

}  // namespace torvik::text
