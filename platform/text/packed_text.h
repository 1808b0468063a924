// File: platform/text/packed_text.h
//
// A wide text kept in as little memory as its characters allow, for the names and texts that
// a project of many thousand items holds once per item. A text whose characters are all below
// U+0100 takes one byte per character, any other four; the length goes in front, and an empty
// text allocates nothing, so a PackedText is one pointer wide.
//
//   PackedText id(L"Line1.Temp");        // 4 + 10 bytes on the heap
//   std::wstring copy = id.Wide();
//   bool same = id == L"Line1.Temp";
//   id.ForEach([&](wchar_t c) { hash = hash * 31 + c; });
//
// A PackedText is a value: copies are deep. Like std::wstring, one object may be read by any
// number of threads at once, but not while it is assigned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace torvik::text {

class PackedText {
public:
    PackedText() noexcept = default;
    explicit PackedText(std::wstring_view text);
    PackedText(const PackedText& other);
    PackedText(PackedText&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    PackedText& operator=(const PackedText& other);
    PackedText& operator=(PackedText&& other) noexcept;
    ~PackedText();

    bool empty() const { return m_block == nullptr; }
    std::size_t size() const { return m_block == nullptr ? 0 : Header() & kLengthMask; }
    wchar_t operator[](std::size_t i) const {
        if (IsWide()) {
            wchar_t c;
            std::memcpy(&c, Characters() + i * sizeof(wchar_t), sizeof c);
            return c;
        }
        return static_cast<wchar_t>(static_cast<unsigned char>(Characters()[i]));
    }

    std::wstring Wide() const;
    bool operator==(std::wstring_view text) const;
    bool operator==(const PackedText& other) const;

    // Calls `visit` with each character in order.
    template <class Visit>
    void ForEach(Visit visit) const {
        const std::size_t length = size();
        if (IsWide()) {
            for (std::size_t i = 0; i < length; ++i)
                visit((*this)[i]);
        } else {
            const char* characters = Characters();
            for (std::size_t i = 0; i < length; ++i)
                visit(static_cast<wchar_t>(static_cast<unsigned char>(characters[i])));
        }
    }

private:
    static constexpr std::uint32_t kWide = 0x80000000u;
    static constexpr std::uint32_t kLengthMask = ~kWide;

    std::uint32_t Header() const {
        std::uint32_t header;
        std::memcpy(&header, m_block, sizeof header);
        return header;
    }
    bool IsWide() const { return m_block != nullptr && (Header() & kWide) != 0; }
    const char* Characters() const { return m_block + sizeof(std::uint32_t); }
    std::size_t BlockBytes() const;

    char* m_block = nullptr;  // the header (length, wide bit) and the characters
};

}  // namespace torvik::text
