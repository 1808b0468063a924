#include "xml/xml_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace torvik::xml {
namespace {

// Texts are checked a few characters at a time: an entity must come out right wherever its
// character stands, in texts shorter and longer than one such step.
TEST(XmlEscape, EscapesEachMarkupCharacterAtEveryOffset) {
    struct Row {
        wchar_t c;
        const wchar_t* attribute;
        const wchar_t* content;  // null: written as it is
    };
    const Row rows[] = {
        {L'<', L"&lt;", L"&lt;"},   {L'>', L"&gt;", L"&gt;"},    {L'&', L"&amp;", L"&amp;"},
        {L'"', L"&quot;", nullptr}, {L'\'', L"&apos;", nullptr},
    };
    for (const Row& row : rows) {
        for (std::size_t length = 1; length <= 13; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::wstring text(length, L'a');
                text[at] = row.c;
                const std::wstring before(at, L'a');
                const std::wstring after(length - at - 1, L'a');
                std::wstring attribute = L"=";
                AppendEscapedAttribute(attribute, text);
                EXPECT_EQ(attribute, L"=" + before + row.attribute + after);
                std::wstring content = L"=";
                AppendEscapedContent(content, text);
                EXPECT_EQ(content,
                          L"=" + before + (row.content ? row.content : text.substr(at, 1)) + after);
            }
        }
    }
}

TEST(XmlEscape, LeavesOtherCharactersAsTheyAre) {
    // Units that only share their low bits with a markup character are not it.
    const std::wstring text = {L'x',
                               static_cast<wchar_t>(0x1003C),
                               static_cast<wchar_t>(0x8000003E),
                               L'\u00e9',
                               L'1',
                               L'2',
                               L'3',
                               L'4',
                               static_cast<wchar_t>(0x126)};
    std::wstring out;
    AppendEscapedAttribute(out, text);
    AppendEscapedContent(out, text);
    EXPECT_EQ(out, text + text);
}

}  // namespace
}  // namespace torvik::xml
