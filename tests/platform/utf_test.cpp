#include "platform/text/utf.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace torvik::text {
namespace {

TEST(Utf, RoundTripsEveryPlane) {
    const std::wstring text = L"A\u00e9\u20ac\U0001F600z";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    EXPECT_EQ(Utf16ToWide(WideToUtf16(text)), text);
    EXPECT_EQ(Utf16LeToWide(WideToUtf16Le(text)), text);
    EXPECT_EQ(WideToUtf8(L"\u20ac"), "\xE2\x82\xAC");
    EXPECT_EQ(WideToUtf16Le(L"A\U0001F600"), std::string("A\0\x3D\xD8\x00\xDE", 6));
}

// The conversions take whole runs of ASCII at a time: a character of every length must come
// out right wherever it falls in such a run, also across the steps of the conversion.
TEST(Utf, ConvertsEveryLengthAtEveryOffsetOfAnAsciiRun) {
    struct Piece {
        std::string bytes;
        std::wstring wide;
    };
    const Piece pieces[] = {
        {"\xC3\xA9", L"\u00e9"},
        {"\xE2\x82\xAC", L"\u20ac"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"\x80", L"\uFFFD"},  // malformed: decoded, not widened as ASCII
    };
    std::string bytes;
    std::wstring wide;
    for (int round = 0; round < 700; ++round) {
        for (int run = 0; run < 40; ++run) {
            const char c = static_cast<char>('a' + (run + round) % 26);
            bytes += c;
            wide += static_cast<wchar_t>(c);
        }
        const Piece& piece = pieces[round % 4];
        bytes += piece.bytes;
        wide += piece.wide;
        bytes.append(static_cast<std::size_t>(round % 37), 'x');
        wide.append(static_cast<std::size_t>(round % 37), L'x');
    }
    EXPECT_EQ(Utf8ToWide(bytes), wide);
    std::wstring valid = wide;
    std::replace(valid.begin(), valid.end(), L'\uFFFD', L'\u00e9');
    EXPECT_EQ(Utf8ToWide(WideToUtf8(valid)), valid);
}

TEST(Utf, MalformedUtf8BecomesReplacementCharacters) {
    struct Row {
        const char* name;
        std::string bytes;
        std::wstring expected;
    };
    const Row rows[] = {
        {"lone continuation byte", "a\x80z", L"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD"},
        {"cut at the end", "ab\xE2\x82", L"ab\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Utf8ToWide(row.bytes), row.expected);
        EXPECT_FALSE(IsValidUtf8(row.bytes));
    }
    EXPECT_TRUE(IsValidUtf8("plain \xE2\x82\xAC"));
    // Long runs of ASCII are skipped a word at a time; what follows them is still checked.
    EXPECT_TRUE(IsValidUtf8(std::string(61, 'a') + "\xE2\x82\xAC" + std::string(9, 'b')));
    EXPECT_FALSE(IsValidUtf8(std::string(21, 'a') + "\xC0\xAF" + std::string(16, 'b')));
    EXPECT_FALSE(IsValidUtf8(std::string(16, 'a') + "\xE2\x82"));
}

TEST(Utf, UnpairedSurrogatesAndOddBytesAreReplaced) {
    EXPECT_EQ(Utf16ToWide(u"a\xD800z"), L"a\uFFFDz");
    EXPECT_EQ(Utf16LeToWide(std::string("A\0B", 3)), L"A\uFFFD");
}

}  // namespace
}  // namespace torvik::text
