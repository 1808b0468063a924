/*
 * Packs several texts into one malloc block, all headers first and then all characters without
 * gaps, and reads them back through views that point into it. Building measures every text before
 * allocating and writing; copying and look-up walk the headers again, because the block stores
 * neither its total size nor any offsets. The caller must therefore pass the same count the block
 * was made with. A null block stands for texts that are all empty.
 */
#include "platform/text/packed_text.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace torvik::text {

namespace {

// A text's header: its length above two flag bits. A short header is one byte.
constexpr std::uint32_t kWide = 0x1;
constexpr std::uint32_t kLongHeader = 0x2;
constexpr std::size_t kFlagBits = 2;
// Six bits remain in a one-byte header, hence 63 characters; the four-byte form leaves 30 bits.
constexpr std::size_t kMaxShortLength = 0xFF >> kFlagBits;
constexpr std::size_t kMaxLength = 0xFFFFFFFFu >> kFlagBits;

struct Header {
    std::size_t length = 0;
    bool wide = false;
    std::size_t bytes = 0;  // of the header itself

    std::size_t CharacterBytes() const { return length * (wide ? sizeof(wchar_t) : 1); }
};

// The first byte alone tells the header's size, which relies on the low byte being stored first. A
// narrow text of 100 characters has the value 100 * 4 + 2 = 0x192, stored as 92 01 00 00, and 0x92
// carries the long flag. memcpy is used because headers are not aligned.
Header ReadHeader(const char* at) {
    const auto first = static_cast<std::uint32_t>(static_cast<unsigned char>(*at));
    if ((first & kLongHeader) == 0)
        return {first >> kFlagBits, (first & kWide) != 0, 1};
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return {value >> kFlagBits, (value & kWide) != 0, sizeof value};
}

Header HeaderFor(std::wstring_view text) {
    if (text.size() > kMaxLength)
        throw std::length_error("packed text");
    Header header;
    header.length = text.size();
    for (const wchar_t c : text) {
        // One character above 0xFF makes the whole text wide. The unsigned cast makes a negative
        // wchar_t count as large too.
        if (static_cast<std::uint32_t>(c) > 0xFF) {
            header.wide = true;
            break;
        }
    }
    header.bytes = text.size() <= kMaxShortLength ? 1 : sizeof(std::uint32_t);
    return header;
}

char* WriteHeader(char* at, const Header& header) {
    const std::uint32_t value = static_cast<std::uint32_t>(header.length << kFlagBits) |
                                (header.wide ? kWide : 0) | (header.bytes == 1 ? 0 : kLongHeader);
    if (header.bytes == 1) {
        *at = static_cast<char>(value);
    } else {
        std::memcpy(at, &value, sizeof value);
    }
    return at + header.bytes;
}

char* Allocate(std::size_t bytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return static_cast<char*>(block);
}

// `at` moves over headers only, since these lie together, while `bytes` also adds the characters
// they describe.
std::size_t BlockBytes(const char* block, std::size_t count) {
    std::size_t bytes = 0;
    const char* at = block;
    for (std::size_t i = 0; i < count; ++i) {
        const Header header = ReadHeader(at);
        at += header.bytes;
        bytes += header.bytes + header.CharacterBytes();
    }
    return bytes;
}

}  // namespace

std::wstring PackedTextView::Wide() const {
    std::wstring text;
    text.reserve(m_length);
    ForEach([&](wchar_t c) { text += c; });
    return text;
}

bool PackedTextView::operator==(std::wstring_view text) const {
    if (text.size() != m_length)
        return false;
    for (std::size_t i = 0; i < m_length; ++i) {
        if ((*this)[i] != text[i])
            return false;
    }
    return true;
}

// The length test keeps memcmp from being called with the null pointer of a default view.
bool PackedTextView::operator==(const PackedTextView& other) const {
    // A text is always kept in the narrowest form, so equal texts have equal bytes.
    return m_length == other.m_length && m_wide == other.m_wide &&
           (m_length == 0 || std::memcmp(m_characters, other.m_characters,
                                         m_length * (m_wide ? sizeof(wchar_t) : 1)) == 0);
}

namespace detail {

char* PackedBlock::Make(const std::wstring_view* texts, std::size_t count) {
    bool allEmpty = true;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Header header = HeaderFor(texts[i]);
        bytes += header.bytes + header.CharacterBytes();
        allEmpty = allEmpty && texts[i].empty();
    }
    // A non-empty text anywhere forces a block, in which the empty ones still take a header byte
    // each.
    if (allEmpty)
        return nullptr;
    char* block = Allocate(bytes);
    char* at = block;
    for (std::size_t i = 0; i < count; ++i)
        at = WriteHeader(at, HeaderFor(texts[i]));
    for (std::size_t i = 0; i < count; ++i) {
        const std::wstring_view text = texts[i];
        if (HeaderFor(text).wide) {
            // Wide characters may start at any byte offset, so they are copied as bytes and never
            // accessed as wchar_t in place.
            std::memcpy(at, text.data(), text.size() * sizeof(wchar_t));
            at += text.size() * sizeof(wchar_t);
        } else {
            for (const wchar_t c : text)
                *at++ = static_cast<char>(static_cast<unsigned char>(c));
        }
    }
    return block;
}

char* PackedBlock::Copy(const char* block, std::size_t count) {
    if (block == nullptr)
        return nullptr;
    const std::size_t bytes = BlockBytes(block, count);
    char* copy = Allocate(bytes);
    std::memcpy(copy, block, bytes);
    return copy;
}

void PackedBlock::Free(char* block) {
    std::free(block);
}

PackedTextView PackedBlock::Text(const char* block, std::size_t count, std::size_t index) {
    if (block == nullptr)
        return {};
    const char* at = block;
    std::size_t skipped = 0;  // character bytes of the texts before `index`
    Header wanted;
    // The loop goes on past `index` because the characters begin only after the last header. For
    // "ab", "c" and "d", text 2 lies at 3 header bytes plus 3 skipped, offset 6. An index beyond
    // the count leaves `wanted` empty and gives an empty view.
    for (std::size_t i = 0; i < count; ++i) {
        const Header header = ReadHeader(at);
        at += header.bytes;
        if (i < index)
            skipped += header.CharacterBytes();
        if (i == index)
            wanted = header;
    }
    return PackedTextView(at + skipped, wanted.length, wanted.wide);
}

}  // namespace detail

}  // namespace torvik::text
