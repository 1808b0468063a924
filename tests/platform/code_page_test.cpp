/*
 * Converts text between wide strings and code page bytes and compares both directions with literal
 * values. Encoding reports through a flag whether something was replaced by a question mark, while
 * decoding only puts the question mark into the text. The ANSI code page is a changeable setting
 * that the conversions consult, so the test that changes it restores the original.
 */
#include "platform/text/code_page.h"

#include <gtest/gtest.h>

namespace torvik::text {
namespace {

TEST(CodePage, ConvertsBothWays) {
    struct Row {
        unsigned codePage;
        std::wstring text;
        std::string bytes;
    };
    // Rows with zero bytes give std::string an explicit length, since a plain literal would end at
    // the first zero. U+1F600 in little-endian UTF-16 is the pair D83D DE00, stored as 3D D8 00
    // DE.
    const Row rows[] = {
        {1252, L"caf\u00e9 \u20ac", "caf\xE9 \x80"},
        {28591, L"\u00e9\u00ff", "\xE9\xFF"},
        {932, L"\u65e5\u672c", "\x93\xFA\x96\x7B"},
        {936, L"\u4e2d", "\xD6\xD0"},
        {1251, L"\u0416", "\xC6"},
        {20866, L"\u0416", "\xF6"},
        {65001, L"\u20ac", "\xE2\x82\xAC"},
        {1200, L"A\U0001F600", std::string("A\0\x3D\xD8\x00\xDE", 6)},
        {1201, L"A", std::string("\0A", 2)},
        {12000, L"A", std::string("A\0\0\0", 4)},
        {12001, L"\U0001F600", std::string("\0\x01\xF6\x00", 4)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.codePage);
        // Starts as true so that the check below proves a lossless conversion clears the flag.
        bool lossy = true;
        EXPECT_EQ(WideToCodePage(row.text, row.codePage, &lossy), row.bytes);
        EXPECT_FALSE(lossy);
        EXPECT_EQ(CodePageToWide(row.bytes, row.codePage), row.text);
    }
}

TEST(CodePage, Windows1252KeepsEveryByteThroughARoundTrip) {
    std::string all;
    // Zero is left out, so byte b ends up at index b - 1, which the lookups below allow for.
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    const std::wstring text = CodePageToWide(all, 1252);
    ASSERT_EQ(text.size(), all.size());
    EXPECT_EQ(text[0x81 - 1], L'\u0081');
    EXPECT_EQ(text[0x9D - 1], L'\u009D');
    bool lossy = true;
    EXPECT_EQ(WideToCodePage(text, 1252, &lossy), all);
    EXPECT_FALSE(lossy);
}

TEST(CodePage, SubstitutesWhatTheCodePageCannotHold) {
    bool lossy = false;
    EXPECT_EQ(WideToCodePage(L"a\u4e2db\U0001F600c", 1252, &lossy), "a?b?c");
    EXPECT_TRUE(lossy);
    // A stateful code page returns to its initial state around the substitute.
    const std::string jis = WideToCodePage(L"\u65e5\u00e9\u65e5", 50220, &lossy);
    EXPECT_TRUE(lossy);
    // Decoding checks the shift sequences without spelling them out: a question mark written in
    // the two-byte state would be read as half of a character.
    EXPECT_EQ(CodePageToWide(jis, 50220), L"\u65e5?\u65e5");
    // Bytes that do not decode, and a double-byte character cut at the end.
    EXPECT_EQ(CodePageToWide("a\x81", 932), L"a?");
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    EXPECT_EQ(CodePageToWide("\xFF\xFF"
                             "b",
                             936),
              L"??b");
}

TEST(CodePage, AnsiCodePageIsASetting) {
    const unsigned original = GetAnsiCodePage();
    EXPECT_TRUE(IsCodePageAvailable(original));
    SetAnsiCodePage(1251);
    EXPECT_EQ(GetAnsiCodePage(), 1251u);
    EXPECT_EQ(WideToCodePage(L"\u0416", kCodePageAnsi), "\xC6");
    EXPECT_EQ(CodePageToWide("\xC6", 4242), L"\u0416");  // unknown code page reads as ANSI
    SetAnsiCodePage(4242);                               // ignored: not available
    EXPECT_EQ(GetAnsiCodePage(), 1251u);
    SetAnsiCodePage(original);
}

TEST(CodePage, NamesItsIconvConverters) {
    EXPECT_EQ(CodePageIconvName(1252), "CP1252");
    EXPECT_EQ(CodePageIconvName(28605), "ISO-8859-15");
    EXPECT_FALSE(CodePageIconvName(65001).has_value());
    EXPECT_FALSE(CodePageIconvName(720).has_value());
    EXPECT_TRUE(IsCodePageAvailable(65001));
    EXPECT_TRUE(IsCodePageAvailable(949));
    EXPECT_FALSE(IsCodePageAvailable(720));
}

}  // namespace
}  // namespace torvik::text
