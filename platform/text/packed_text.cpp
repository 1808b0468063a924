#include "platform/text/packed_text.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace torvik::text {

namespace {

bool FitsInBytes(std::wstring_view text) {
    for (const wchar_t c : text) {
        if (static_cast<std::uint32_t>(c) > 0xFF)
            return false;
    }
    return true;
}

char* Allocate(std::size_t bytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return static_cast<char*>(block);
}

}  // namespace

PackedText::PackedText(std::wstring_view text) {
    if (text.empty())
        return;
    if (text.size() > kLengthMask)
        throw std::length_error("PackedText");
    const bool narrow = FitsInBytes(text);
    const std::size_t unit = narrow ? 1 : sizeof(wchar_t);
    m_block = Allocate(sizeof(std::uint32_t) + text.size() * unit);
    const std::uint32_t header = static_cast<std::uint32_t>(text.size()) | (narrow ? 0 : kWide);
    std::memcpy(m_block, &header, sizeof header);
    char* characters = m_block + sizeof header;
    if (narrow) {
        for (std::size_t i = 0; i < text.size(); ++i)
            characters[i] = static_cast<char>(static_cast<unsigned char>(text[i]));
    } else {
        std::memcpy(characters, text.data(), text.size() * sizeof(wchar_t));
    }
}

PackedText::PackedText(const PackedText& other) {
    if (other.m_block == nullptr)
        return;
    m_block = Allocate(other.BlockBytes());
    std::memcpy(m_block, other.m_block, other.BlockBytes());
}

PackedText& PackedText::operator=(const PackedText& other) {
    if (this != &other)
        *this = PackedText(other);
    return *this;
}

PackedText& PackedText::operator=(PackedText&& other) noexcept {
    std::swap(m_block, other.m_block);
    return *this;
}

PackedText::~PackedText() {
    std::free(m_block);
}

std::size_t PackedText::BlockBytes() const {
    return sizeof(std::uint32_t) + size() * (IsWide() ? sizeof(wchar_t) : 1);
}

std::wstring PackedText::Wide() const {
    std::wstring text;
    text.reserve(size());
    ForEach([&](wchar_t c) { text += c; });
    return text;
}

bool PackedText::operator==(std::wstring_view text) const {
    if (text.size() != size())
        return false;
    std::size_t i = 0;
    bool equal = true;
    ForEach([&](wchar_t c) { equal = equal && c == text[i++]; });
    return equal;
}

bool PackedText::operator==(const PackedText& other) const {
    return BlockBytes() == other.BlockBytes() &&
           (m_block == nullptr || std::memcmp(m_block, other.m_block, BlockBytes()) == 0);
}

}  // namespace torvik::text
