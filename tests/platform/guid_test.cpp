/*
 * Checks the conversion between a GUID and its braced text in both directions, through a parser
 * that returns the GUID and one that fills an out parameter and reports an HRESULT. Output is in
 * upper case, but lower case is also read.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

namespace torvik::com {
namespace {

TEST(Guid, FormatsAndParsesTheBracedForm) {
    // The eight trailing bytes print in array order, split after the second: B31D, then
    // 00DD010662DA.
    const GUID g{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
    EXPECT_EQ(GuidToString(g), L"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    EXPECT_EQ(GuidFromString(L"{6b29fc40-ca47-1067-b31d-00dd010662da}"), g);
    CLSID parsed;
    EXPECT_EQ(CLSIDFromString(L"{6B29FC40-CA47-1067-B31D-00DD010662DA}", &parsed), S_OK);
    EXPECT_EQ(parsed, g);
}

TEST(Guid, RejectsMalformedText) {
    const wchar_t* bad[] = {
        L"",                                        // empty
        L"6B29FC40-CA47-1067-B31D-00DD010662DA",    // no braces
        L"{6B29FC40-CA47-1067-B31D-00DD010662D}",   // one digit short
        L"{6B29FC40-CA47-1067-B31D-00DD010662DX}",  // not a hex digit
        L"{6B29FC40ACA47-1067-B31D-00DD010662DA}",  // separator missing
    };
    for (const wchar_t* text : bad) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
        CLSID clsid;
        EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
    }
}

}  // namespace
}  // namespace torvik::com
