#include "platform/text/utf.h"

#include <gtest/gtest.h>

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
}

TEST(Utf, UnpairedSurrogatesAndOddBytesAreReplaced) {
    EXPECT_EQ(Utf16ToWide(u"a\xD800z"), L"a\uFFFDz");
    EXPECT_EQ(Utf16LeToWide(std::string("A\0B", 3)), L"A\uFFFD");
}

}  // namespace
}  // namespace torvik::text
