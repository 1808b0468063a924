// The text rules every XML-DA operation shares, and the walking and writing of messages.
#include "web/soap/xmlda_conventions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/variant_types.h"
#include "tests/web/xmlda_messages.h"
#include "web/soap/xmlda_message.h"

namespace torvik::web::soap {
namespace {

using testing::Envelope;

TEST(XmlDaConventions, BooleansAreTrueOnlyForTheWordTrue) {
    EXPECT_TRUE(ReadBoolean(L"true"));
    EXPECT_TRUE(ReadBoolean(L"TRUE"));
    EXPECT_TRUE(ReadBoolean(L"True"));
    EXPECT_FALSE(ReadBoolean(L"1"));  // numbers are not booleans here
    EXPECT_FALSE(ReadBoolean(L" true"));
    EXPECT_FALSE(ReadBoolean(L""));
}

TEST(XmlDaConventions, WholeNumbersReadLikeTheCRuntime) {
    const struct {
        std::wstring_view text;
        std::int32_t expected;
    } cases[] = {
        {L"10000", 10000},
        {L"  -42", -42},
        {L"+7x", 7},
        {L"12.9", 12},  // digits up to the first other character
        {L"abc", 0},    // no leading digits
        {L"", 0},
        {L"99999999999", 2147483647},  // saturates rather than wrapping
        {L"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(ReadWholeNumber(c.text), c.expected);
    }
}

TEST(XmlDaConventions, OnlyExactGoodAndUncertainQualitiesAreNotBad) {
    const struct {
        com::WORD quality;
        std::wstring_view text;
    } cases[] = {
        {0xC0, L"good"},  {0x40, L"uncertain"},
        {0xC4, L"bad"},  // good with a sub-status
        {0xC1, L"bad"},  // good with a limit bit
        {0x44, L"bad"},   {0x1C, L"bad"},
        {0x01C0, L"bad"},  // a vendor byte makes it another word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(QualityFieldTextOf(c.quality), c.text);
    }
    EXPECT_EQ(QualityCode(0xC0), kQualityCodeGood);
    EXPECT_EQ(QualityCode(0x40), kQualityCodeUncertain);
    EXPECT_EQ(QualityCode(0xC4), kQualityCodeBad);
}

TEST(XmlDaConventions, TypeNamesOfArraysAndUnknownTypes) {
    const struct {
        com::VARTYPE type;
        std::wstring_view qualifier;
        std::wstring_view schema;
    } cases[] = {
        {com::VT_R4, L"VT_R4", L"xsd:float"},
        {static_cast<com::VARTYPE>(com::VT_R4 | com::VT_ARRAY), L"VT_R4 | VT_ARRAY", L"xsd:float"},
        {com::VT_I1, L"VT_I1", L"xsd:byte"},
        {com::VT_UI1, L"VT_UI1", L"xsd:unsignedByte"},
        {com::VT_DATE, L"Native", L""},  // outside the hub's table
        {com::VT_EMPTY, L"Native", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::wstring qualifier = L"stale";
        std::wstring schema = L"stale";
        ItemValueTypeNames(c.type, qualifier, schema);
        EXPECT_EQ(qualifier, c.qualifier);
        EXPECT_EQ(schema, c.schema);
    }
}

TEST(XmlDaConventions, ErrorListSharesOneEntryPerIdIgnoringCase) {
    CVErrorList errors(false);
    CVItemValue first;
    CVItemValue second;
    errors.AddItemFailure(first, L"a", kErrorUnknownItemName);
    errors.AddItemFailure(second, L"b", kErrorUnknownItemNamePoll);
    errors.Add({L"e_unknownitemname", L"other"});
    errors.Add(kErrorInvalidContinuationPoint);
    ASSERT_EQ(errors.Entries().size(), 2u);
    EXPECT_EQ(errors.Entries()[0].id, L"E_UNKNOWNITEMNAME");
    EXPECT_EQ(errors.Entries()[0].text, L"");  // texts only when asked for
    EXPECT_EQ(errors.Entries()[1].id, L"OPC_E_INVALIDCONTINUATIONPOINT");
    EXPECT_EQ(first.resultId, L"E_UNKNOWNITEMNAME");
    EXPECT_EQ(second.itemName, L"b");
}

TEST(XmlDaConventions, UnknownItemTextsCarryTheirTabRuns) {
    const auto tabs = [](std::wstring_view text) {
        return std::count(text.begin(), text.end(), L'\t');
    };
    EXPECT_EQ(tabs(kErrorUnknownItemName.text), 10);
    EXPECT_EQ(tabs(kErrorUnknownItemNamePoll.text), 12);
    EXPECT_NE(kErrorUnknownItemName.text.find(L"space \t"), std::wstring_view::npos);
    EXPECT_NE(kErrorUnknownItemName.text.find(L"\t  or no longer"), std::wstring_view::npos);
}

TEST(XmlDaRequestReader, WalksEnvelopeBodyAndItemsInOrder) {
    CVRequestReader request(
        Envelope(L"<Write><options returnitemname=\"x\" ReturnItemName=\"TRUE\" "
                 L"ClientRequestHandle=\"h\"/><Other/><ITEMLIST><Items ItemName=\"a\">"
                 L"<Value>1</Value><DiagnosticInfo>d</DiagnosticInfo></Items><items "
                 L"ItemName=\"skipped: not exactly Items\"/><Items ItemName=\"b\"/></ITEMLIST>"
                 L"</Write>"),
        L"Write");
    ASSERT_TRUE(request.Found());
    std::vector<std::wstring> seen;
    CVRequestOptions options;
    request.ForEachChild([&](std::wstring_view name) {
        seen.emplace_back(name);
        if (NamesEqualIgnoringCase(name, L"Options")) {
            options = request.ReadOptions();
        } else if (NamesEqualIgnoringCase(name, L"ItemList")) {
            request.ForEachItem([&] {
                // Read in either order: a Value before DiagnosticInfo is still found.
                const std::wstring diagnostic = request.ItemChildText(L"DiagnosticInfo");
                seen.push_back(request.ItemAttribute(L"ItemName") + L"=" +
                               request.ItemChildText(L"Value") + L"/" + diagnostic);
            });
        }
    });
    EXPECT_EQ(seen,
              (std::vector<std::wstring>{L"options", L"Other", L"ITEMLIST", L"a=1/d", L"b=/"}));
    EXPECT_TRUE(options.returnItemName);
    EXPECT_EQ(options.clientRequestHandle, L"h");
}

TEST(XmlDaRequestReader, OtherEnvelopePrefixesFindNothing) {
    const std::wstring requests[] = {
        L"<env:Envelope xmlns:env=\"x\"><env:Body><Read/></env:Body></env:Envelope>",
        L"<soap:Envelope><soap:Body><read/></soap:Body></soap:Envelope>",  // names are exact
        L"",
        L"<<<not xml",
    };
    for (const std::wstring& text : requests) {
        CVRequestReader request(text, L"Read");
        EXPECT_FALSE(request.Found());
        bool visited = false;
        request.ForEachChild([&](std::wstring_view) { visited = true; });
        EXPECT_FALSE(visited);
    }
}

TEST(XmlDaReplyWriter, WritesHeaderItemsAndErrorsInTheirForms) {
    CVReplyWriter reply(L"Read", {{L"Extra", L"1"}});
    reply.AddResult(CVReplyBase(com::FILETIME{}, L""));
    reply.AddElement(L"RItemList");
    reply.Enter();
    CVItemValue found;
    found.value = L"a < b";
    found.qualityCode = kQualityCodeUncertain;
    found.valueTypeQualifier = L"VT_BSTR";
    found.type = L"xsd:string";
    reply.AddElement(L"Items");
    reply.WriteItemValue(found);
    CVItemValue unknown;
    unknown.clientItemHandle = L"c";
    unknown.resultId = L"e_unknownitemname";
    reply.AddElement(L"Items");
    reply.WriteItemValue(unknown);
    reply.Leave();
    CVErrorList errors(true);
    errors.Add(kErrorInvalidContinuationPoint);
    reply.AddErrors(errors);
    const testing::Reply text(reply.Finish());
    ASSERT_TRUE(text.Parsed());
    EXPECT_EQ(text.Text().rfind(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    EXPECT_TRUE(text.Contains(L"<ReadResponse Extra=\"1\" xmlns=\"" +
                              std::wstring(kXmlDaNamespace) + L"\">"));
    // All five header attributes, empty ones included, in their order.
    EXPECT_TRUE(
        text.Contains(L"ClientRequestHandle=\"\" RevisedLocaleID=\"en-us\" "
                      L"ServerState=\"running\"/>"));
    EXPECT_TRUE(text.Contains(L"<Items ValueTypeQualifier=\"VT_BSTR\">"));
    EXPECT_TRUE(text.Contains(L"<Value xsi:type=\"xsd:string\">a &lt; b</Value>"));
    EXPECT_TRUE(text.Contains(L"<Quality QualityField=\"uncertain\"/>"));
    EXPECT_TRUE(text.Contains(
        L"<Items ClientItemHandle=\"c\" ResultID=\"e_unknownitemname\" ItemName=\"\"/>"));
    EXPECT_TRUE(text.Contains(L"<Errors ID=\"OPC_E_INVALIDCONTINUATIONPOINT\">"));
    EXPECT_TRUE(text.Contains(L"<Text>The continuation point is not valid.</Text>"));
}

}  // namespace
}  // namespace torvik::web::soap
