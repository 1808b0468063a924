/*
 * Checks the two steps that turn the start of a document into a code page: finding the encoding
 * name written in the text, and looking such a name up as a number. Both tests are tables of input
 * and expected result, where an empty name or 0 stands for nothing found, so a new case is a new
 * row. The functions are tested apart: neither test feeds the result of one to the other.
 */
#include "xml/xml_encoding.h"

#include <gtest/gtest.h>

namespace torvik::xml {
namespace {

TEST(XmlEncoding, DeclaredEncodingOfTheDeclarationOrTheHtmlHead) {
    struct Row {
        const wchar_t* text;
        const wchar_t* encoding;
    };
    // In XML an encoding counts in the declaration, which may come after a comment or another
    // processing instruction. An attribute of that name on an element does not count: the third
    // row has one on its root and expects an empty name.
    const Row rows[] = {
        {L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", L"ISO-8859-1"},
        {L"<?xml version='1.0' encoding = 'windows-1252' ?>\r\n<a/>", L"windows-1252"},
        {L"\r\n  <?xml version=\"1.0\"?><a encoding=\"x\"/>", L""},
        {L"<!-- c --><?other encoding=\"x\"?><?xml encoding=\"utf-8\"?>", L"utf-8"},
        {L"<a/>", L""},
        {L"", L""},
        {L"<html><head><title>t</title>"
         L"<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html; charset=Shift_JIS\"></head>",
         L"Shift_JIS"},
        {L"<html><head><meta http-equiv='Content-Type' content='text/html;charset = koi8-r'>",
         L"koi8-r"},
        // a meta tag outside the head, and one after it
        {L"<html><meta http-equiv='Content-Type' content='text/html; charset=big5'>", L""},
        {L"<head></head><meta http-equiv='Content-Type' content='text/html; charset=big5'>", L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.text)));
        EXPECT_EQ(DeclaredEncoding(row.text), row.encoding);
    }
}

TEST(XmlEncoding, EncodingCodePageFromTheCharsetTable) {
    struct Row {
        // A string and not a pointer, because the last row joins its name at run time. One
        // trailing space is accepted, as in the cp1256 row, while 95 of them give 0.
        std::wstring name;
        unsigned codePage;
    };
    const Row rows[] = {
        {L"UTF-8", 65001},
        {L"utf8", 65001},
        {L"Windows-1252", 1252},
        {L"ISO-8859-1", 28591},
        {L"iso_8859-1:1987", 28591},
        {L"latin9", 28605},
        {L"Shift_JIS", 932},
        {L"shifft_jis", 932},
        {L"GB2312", 936},
        {L"ks_c_5601-1987", 949},
        {L"big5", 950},
        {L"KOI8-R", 20866},
        {L"us-ascii", 20127},
        {L"UTF-16", 1200},
        {L"utf-16be", 1201},
        {L"cp1256 ", 1256},  // with its trailing space
        {L"cp154", 154},
        {L"x-mac-ce", 10029},
        {L"_iso-2022-jp$sio", 50222},
        {L"x-iscii-pa", 57011},
        {L"gb18030", 54936},
        {L"UTF-32", 12000},
        {L"UTF-32BE", 12001},
        {L"UTF-32LE-whatever", 12000},  // "UTF-32" in capitals is a prefix rule
        {L"utf-32be", 12001},           // lower case goes through the table
        {L"utf-32x", 0},
        {L"no-such-charset", 0},
        {L"", 0},
        {L"utf-8" + std::wstring(95, L' '), 0},  // 100 characters
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.name));
        EXPECT_EQ(EncodingCodePage(row.name), row.codePage);
    }
}

}  // namespace
}  // namespace torvik::xml
