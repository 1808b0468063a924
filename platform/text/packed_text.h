// File: platform/text/packed_text.h
//
// Wide texts kept in as little memory as their characters allow, for the names and texts that
// a project of many thousand items holds once per item. A text whose characters are all below
// U+0100 takes one byte per character, any other four; its length goes in front (one byte up
// to 63 characters, four beyond). PackedTexts<N> keeps N texts in one heap block behind one
// pointer and allocates nothing while they are all empty; PackedText is a single one.
//
//   PackedText id(L"Line1.Temp");              // 1 + 10 bytes on the heap
//   std::wstring copy = id.Wide();
//   bool same = id == L"Line1.Temp";
//   id.ForEach([&](wchar_t c) { hash = hash * 31 + c; });
//
//   PackedTexts<3> texts;                      // one block for three texts
//   texts.Set(1, L"Line1.Temp");
//   PackedTextView view = texts.Text(1);       // valid until the texts change
//
// Packed texts are values: copies are deep. Like std::wstring, one object may be read by any
// number of threads at once, but not while it is assigned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace torvik::text {

// One text inside a packed block: what a look-up or a comparison needs, without a copy.
class PackedTextView {
public:
    PackedTextView() = default;
    PackedTextView(const char* characters, std::size_t length, bool wide)
        : m_characters(characters), m_length(length), m_wide(wide) {}

    bool empty() const { return m_length == 0; }
    std::size_t size() const { return m_length; }
    wchar_t operator[](std::size_t i) const {
        if (m_wide) {
            wchar_t c;
            std::memcpy(&c, m_characters + i * sizeof(wchar_t), sizeof c);
            return c;
        }
        return static_cast<wchar_t>(static_cast<unsigned char>(m_characters[i]));
    }
    // Calls `visit` with each character in order.
    template <class Visit>
    void ForEach(Visit visit) const {
        if (m_wide) {
            for (std::size_t i = 0; i < m_length; ++i)
                visit((*this)[i]);
        } else {
            for (std::size_t i = 0; i < m_length; ++i)
                visit(static_cast<wchar_t>(static_cast<unsigned char>(m_characters[i])));
        }
    }

    std::wstring Wide() const;
    bool operator==(std::wstring_view text) const;
    bool operator==(const PackedTextView& other) const;

private:
    const char* m_characters = nullptr;
    std::size_t m_length = 0;
    bool m_wide = false;
};

namespace detail {

// The block of packed texts: the headers of all texts, then their characters.
class PackedBlock {
public:
    // A block of `texts`; null when they are all empty.
    static char* Make(const std::wstring_view* texts, std::size_t count);
    static char* Copy(const char* block, std::size_t count);
    static void Free(char* block);
    // Text `index` of a block of `count` texts (an empty view for a null block).
    static PackedTextView Text(const char* block, std::size_t count, std::size_t index);
};

}  // namespace detail

template <std::size_t N>
class PackedTexts {
public:
    PackedTexts() noexcept = default;
    PackedTexts(const PackedTexts& other) : m_block(detail::PackedBlock::Copy(other.m_block, N)) {}
    PackedTexts(PackedTexts&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    PackedTexts& operator=(PackedTexts other) noexcept {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~PackedTexts() { detail::PackedBlock::Free(m_block); }

    PackedTextView Text(std::size_t index) const {
        return detail::PackedBlock::Text(m_block, N, index);
    }
    // Replaces text `index`, keeping the others; builds a new block.
    void Set(std::size_t index, std::wstring_view text) {
        std::array<std::wstring, N> copies;
        std::array<std::wstring_view, N> texts;
        for (std::size_t i = 0; i < N; ++i) {
            if (i == index) {
                texts[i] = text;
            } else {
                copies[i] = Text(i).Wide();
                texts[i] = copies[i];
            }
        }
        char* block = detail::PackedBlock::Make(texts.data(), N);
        detail::PackedBlock::Free(std::exchange(m_block, block));
    }

private:
    char* m_block = nullptr;
};

// A single packed text.
class PackedText {
public:
    PackedText() noexcept = default;
    explicit PackedText(std::wstring_view text) { m_texts.Set(0, text); }

    PackedTextView View() const { return m_texts.Text(0); }
    bool empty() const { return View().empty(); }
    std::size_t size() const { return View().size(); }
    wchar_t operator[](std::size_t i) const { return View()[i]; }
    template <class Visit>
    void ForEach(Visit visit) const {
        View().ForEach(visit);
    }
    std::wstring Wide() const { return View().Wide(); }
    bool operator==(std::wstring_view text) const { return View() == text; }
    bool operator==(const PackedText& other) const { return View() == other.View(); }

private:
    PackedTexts<1> m_texts;
};

}  // namespace torvik::text
