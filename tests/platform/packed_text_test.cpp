#include "platform/text/packed_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvik::text {
namespace {

// Every text comes back as it went in, whichever width it is kept in.
TEST(PackedText, KeepsEveryTextWhateverItsCharacters) {
    const std::vector<std::wstring> texts = {
        L"",
        L"Line1.Temp",
        L"caf\u00e9 \u00ff",               // the top of one byte
        L"\u0100",                         // the first that needs four
        L"Temp \u20ac \U0001F600 \u6e29",  // mixed widths in one text
        std::wstring(1, static_cast<wchar_t>(-1)),
        std::wstring(L"a\0b", 3),  // embedded zero
        std::wstring(63, L'x'),    // the longest with a one-byte length
        std::wstring(64, L'x'),
        std::wstring(70000, L'\u20ac'),
    };
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const PackedText packed(text);
        EXPECT_EQ(packed.Wide(), text);
        EXPECT_EQ(packed.size(), text.size());
        EXPECT_EQ(packed.empty(), text.empty());
        EXPECT_TRUE(packed == text);
        std::wstring visited;
        packed.ForEach([&](wchar_t c) { visited += c; });
        EXPECT_EQ(visited, text);
        for (std::size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(packed[i], text[i]);

        PackedText copy = packed;
        EXPECT_TRUE(copy == packed);
        PackedText moved = std::move(copy);
        EXPECT_EQ(moved.Wide(), text);
        copy = moved;  // assignable again after the move
        EXPECT_EQ(copy.Wide(), text);
    }
}

TEST(PackedText, ComparesCharactersNotStorage) {
    const PackedText narrow(L"ab\u00e9");
    EXPECT_FALSE(narrow == L"ab\u0100");  // same length, one wider character
    EXPECT_FALSE(narrow == L"abe");
    EXPECT_FALSE(narrow == L"ab");
    EXPECT_FALSE(narrow == PackedText(L"ab\u0100"));
    EXPECT_TRUE(PackedText() == PackedText(L""));
    EXPECT_FALSE(PackedText() == narrow);
}

// Several texts share one block: setting one keeps the others, whatever their widths.
TEST(PackedTexts, SetsOneTextAndKeepsTheOthers) {
    PackedTexts<3> texts;
    EXPECT_TRUE(texts.Text(0).empty() && texts.Text(2).empty());
    texts.Set(1, L"Line1.Temp");
    texts.Set(2, L"Temp \u20ac");
    texts.Set(0, std::wstring(100, L'p'));
    EXPECT_EQ(texts.Text(0).Wide(), std::wstring(100, L'p'));
    EXPECT_TRUE(texts.Text(1) == L"Line1.Temp");
    EXPECT_EQ(texts.Text(2).Wide(), L"Temp \u20ac");
    texts.Set(1, L"");
    EXPECT_TRUE(texts.Text(1).empty());
    EXPECT_EQ(texts.Text(2).Wide(), L"Temp \u20ac");

    PackedTexts<3> copy = texts;
    texts.Set(2, L"changed");
    EXPECT_EQ(copy.Text(2).Wide(), L"Temp \u20ac");
    EXPECT_EQ(copy.Text(0).Wide(), std::wstring(100, L'p'));
    for (std::size_t i = 0; i < 3; ++i)
        copy.Set(i, L"");
    EXPECT_TRUE(copy.Text(0).empty() && copy.Text(1).empty() && copy.Text(2).empty());
}

}  // namespace
}  // namespace torvik::text
