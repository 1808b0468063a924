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

// Exercises the text rules the XML-DA operations share, then the classes that walk a request and
// write a reply. The rules are plain functions, tested through tables of input and expected text.
// The request reader and reply writer both keep a current position: the reader moves it through
// nested callbacks, the writer through Enter and Leave, so their tests depend on the order of the
// calls. The error list links the two halves, as a failed item is marked and its error collected
// in one call, and the writer later turns the list into Errors elements.
TEST(XmlDaConventions, BooleansAreTrueOnlyForTheWordTrue) {
    EXPECT_TRUE(ReadBoolean(L"true"));
    EXPECT_TRUE(ReadBoolean(L"TRUE"));
    EXPECT_TRUE(ReadBoolean(L"True"));
    EXPECT_FALSE(ReadBoolean(L"1"));  // numbers are not booleans here
    EXPECT_FALSE(ReadBoolean(L" true"));
    EXPECT_FALSE(ReadBoolean(L""));
}

TEST(XmlDaConventions, WholeNumbersReadLikeTheCRuntime) {
    // The lowest 32-bit value is spelled -2147483647 - 1 because the minus sign is applied after
    // the literal is read, and 2147483648 does not fit a 32-bit int.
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
        // Copying wide characters one by one into a narrow string is enough here, as the texts in
        // the table are ASCII.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(ReadWholeNumber(c.text), c.expected);
    }
}

// The low two bits choose the limit, the next four the sub-status and the top two of the low byte
// the major quality. 0xDB is 11 0110 11 in binary: good, local override, constant. 0x55 is 01 0101
// 01: uncertain, units exceeded, low. A sub-status without a name falls back to its major quality,
// so 0x48 reads as plain uncertain.
TEST(XmlDaConventions, QualitiesMapToTheirQualityAndLimitFields) {
    const struct {
        com::WORD quality;
        std::wstring_view field;
        std::wstring_view limit;
    } cases[] = {
        {0xC0, L"good", L"none"},
        {0x40, L"uncertain", L"none"},
        {0x00, L"bad", L"none"},
        // Good data with a limit or a sub-status stays good.
        {0xC1, L"good", L"low"},
        {0xC2, L"good", L"high"},
        {0xC3, L"good", L"constant"},
        {0xD8, L"goodLocalOverride", L"none"},
        {0xDB, L"goodLocalOverride", L"constant"},
        {0xC4, L"good", L"none"},  // a good sub-status the schema has no name for
        // Each sub-status the schema names.
        {0x04, L"badConfigurationError", L"none"},
        {0x08, L"badNotConnected", L"none"},
        {0x0C, L"badDeviceFailure", L"none"},
        {0x10, L"badSensorFailure", L"none"},
        {0x14, L"badLastKnownValue", L"none"},
        {0x18, L"badCommFailure", L"none"},
        {0x1C, L"badOutOfService", L"none"},
        {0x1F, L"badOutOfService", L"constant"},
        {0x20, L"badWaitingForInitialData", L"none"},
        {0x44, L"uncertainLastUsableValue", L"none"},
        {0x50, L"uncertainSensorNotAccurate", L"none"},
        {0x55, L"uncertainEUExceeded", L"low"},
        {0x58, L"uncertainSubNormal", L"none"},
        {0x48, L"uncertain", L"none"},  // an uncertain sub-status without a name
        {0x80, L"bad", L"none"},        // not a major quality at all
        {0x01C0, L"good", L"none"},     // the vendor byte is not looked at
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(QualityFieldText(c.quality), c.field);
        EXPECT_EQ(LimitFieldText(c.quality), c.limit);
    }
}

// The array form matters only once VT_ARRAY is set: VT_R4 alone gives the same qualifier in both
// forms. An empty qualifier is a real result, not an error, and makes the reply writer leave the
// attribute out.
TEST(XmlDaConventions, ValueTypeQualifiers) {
    const struct {
        com::VARTYPE type;
        ArrayForm form;
        std::wstring_view qualifier;
    } cases[] = {
        {com::VT_R4, ArrayForm::kSchemaTypes, L"VT_R4"},
        {com::VT_R4, ArrayForm::kBracketText, L"VT_R4"},
        // The schema's QName has no room for " | VT_ARRAY"; the array type tells it instead.
        {static_cast<com::VARTYPE>(com::VT_R4 | com::VT_ARRAY), ArrayForm::kSchemaTypes, L""},
        {static_cast<com::VARTYPE>(com::VT_R4 | com::VT_ARRAY), ArrayForm::kBracketText,
         L"VT_R4 | VT_ARRAY"},
        {com::VT_DATE, ArrayForm::kSchemaTypes, L"Native"},  // outside the hub's table
        {com::VT_EMPTY, ArrayForm::kSchemaTypes, L"Native"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ValueTypeQualifier(c.type, c.form), c.qualifier);
    }
}

// Four errors go in and two entries come out, because an entry is found by its id without regard
// to case. The first spelling of an id is the one that stays, so the lower-case addition leaves
// E_UNKNOWNITEMNAME as it was.
TEST(XmlDaConventions, ErrorListSharesOneEntryPerIdIgnoringCase) {
    // False means the client did not ask for error texts, so the entries keep an empty text even
    // though the constants carry one.
    CVErrorList errors(false);
    CVItemValue first;
    CVItemValue second;
    // One call does two jobs: it marks the item with the error's id and the requested name, and it
    // adds the error to the list.
    errors.AddItemFailure(first, L"a", kErrorUnknownItemName);
    // The poll constant has the same id as the plain one and differs in its text, which is why
    // this second failure opens no new entry.
    errors.AddItemFailure(second, L"b", kErrorUnknownItemNamePoll);
    errors.Add({L"e_unknownitemname", L"other"});
    errors.Add(kErrorInvalidContinuationPoint);
    // An assertion that ends the test, since the lines below index both entries.
    ASSERT_EQ(errors.Entries().size(), 2u);
    EXPECT_EQ(errors.Entries()[0].id, L"E_UNKNOWNITEMNAME");
    EXPECT_EQ(errors.Entries()[0].text, L"");  // texts only when asked for
    EXPECT_EQ(errors.Entries()[1].id, L"OPC_E_INVALIDCONTINUATIONPOINT");
    EXPECT_EQ(first.resultId, L"E_UNKNOWNITEMNAME");
    EXPECT_EQ(second.itemName, L"b");
}

// These texts go out to clients as they stand, so their whitespace is part of the reply. Tidying
// the tabs in the constants would change what clients receive, and the counts here catch that.
TEST(XmlDaConventions, UnknownItemTextsCarryTheirTabRuns) {
    const auto tabs = [](std::wstring_view text) {
        return std::count(text.begin(), text.end(), L'\t');
    };
    EXPECT_EQ(tabs(kErrorUnknownItemName.text), 10);
    EXPECT_EQ(tabs(kErrorUnknownItemNamePoll.text), 12);
    // The tab run has one space before it and two after it. The two searches pin those edges,
    // which a count of tabs alone would not notice.
    EXPECT_NE(kErrorUnknownItemName.text.find(L"space \t"), std::wstring_view::npos);
    EXPECT_NE(kErrorUnknownItemName.text.find(L"\t  or no longer"), std::wstring_view::npos);
}

TEST(XmlDaRequestReader, WalksEnvelopeBodyAndItemsInOrder) {
    // The request mixes spellings on purpose. The lower-case returnitemname="x" stands first and
    // must not hide the real ReturnItemName. Options and ItemList are compared by the callback
    // without regard to case, while ForEachItem accepts Items only in that exact spelling, so the
    // lower-case items element is passed over.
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
    // The callback runs while the reader stands on the child it names, so ReadOptions and
    // ForEachItem take no element argument and make sense only inside it.
    request.ForEachChild([&](std::wstring_view name) {
        // The name arrives as a view, so the text is copied to keep it past the callback.
        seen.emplace_back(name);
        if (NamesEqualIgnoringCase(name, L"Options")) {
            options = request.ReadOptions();
        } else if (NamesEqualIgnoringCase(name, L"ItemList")) {
            request.ForEachItem([&] {
                // Read in either order: a Value before DiagnosticInfo is still found.
                const std::wstring diagnostic = request.ItemChildText(L"DiagnosticInfo");
                // A child element that is absent reads as empty text. Item b has neither Value nor
                // DiagnosticInfo and is recorded as "b=/", where item a gives "a=1/d".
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

// The reader matches the prefix soap and the operation name as literal text. The first request
// fails on its env prefix, the second on the lower-case read, and the last two have no envelope at
// all.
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
        // Walking a request that was not found has to be a harmless no-op, so that an operation
        // can go on to build its reply without testing Found first.
        request.ForEachChild([&](std::wstring_view) { visited = true; });
        EXPECT_FALSE(visited);
    }
}

TEST(XmlDaReplyWriter, WritesHeaderItemsAndErrorsInTheirForms) {
    // The name and value pair becomes an attribute of the response element, written ahead of the
    // namespace.
    CVReplyWriter reply(L"Read", {{L"Extra", L"1"}});
    reply.AddResult(CVReplyBase(com::FILETIME{}, L""));
    reply.AddElement(L"RItemList");
    // Elements added from here on go inside RItemList until Leave steps back out. Without that
    // Leave, the Errors element would end up within the item list.
    reply.Enter();
    CVItemValue found;
    found.value = ScalarContent(L"xsd:string", L"a < b");
    // 0x41 is uncertain with the low limit, so both quality attributes appear. The valueless
    // item's 0x08 has no limit, and its LimitField is left out instead of being written as "none".
    found.quality = 0x41;
    found.valueTypeQualifier = L"VT_BSTR";
    reply.AddElement(L"Items");
    reply.WriteItemValue(found);
    CVItemValue array;
    // An array names its type and its entry element and lists the entries, leaving the single text
    // empty. The item gets no qualifier, so its Items element has no attributes.
    array.value = ValueContent{L"ArrayOfInt", L"", L"int", {L"1", L"-2"}};
    array.quality = 0xC0;
    reply.AddElement(L"Items");
    reply.WriteItemValue(array);
    CVItemValue valueless;
    valueless.valueTypeQualifier = L"VT_R8";
    valueless.quality = 0x08;
    reply.AddElement(L"Items");
    reply.WriteItemValue(valueless);
    CVItemValue unknown;
    unknown.clientItemHandle = L"c";
    // With a result id set, the item is written with attributes alone, without Value or Quality.
    // The id goes out in the spelling given, and ItemName appears even when it is empty.
    unknown.resultId = L"e_unknownitemname";
    reply.AddElement(L"Items");
    reply.WriteItemValue(unknown);
    reply.Leave();
    // True asks for texts, so the entry added next keeps its text and the reply gains a Text
    // element.
    CVErrorList errors(true);
    errors.Add(kErrorInvalidContinuationPoint);
    reply.AddErrors(errors);
    const testing::Reply text(reply.Finish());
    ASSERT_TRUE(text.Parsed());
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the reply begins with the XML declaration.
    EXPECT_EQ(text.Text().rfind(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    EXPECT_TRUE(text.Contains(L"<ReadResponse Extra=\"1\" xmlns=\"" +
                              std::wstring(kXmlDaNamespace) + L"\">"));
    // All five header attributes, empty ones included, in their order.
    EXPECT_TRUE(
        text.Contains(L"ClientRequestHandle=\"\" RevisedLocaleID=\"en-us\" "
                      L"ServerState=\"running\"/>"));
    EXPECT_TRUE(text.Contains(L"<Items ValueTypeQualifier=\"VT_BSTR\">"));
    EXPECT_TRUE(text.Contains(L"<Value xsi:type=\"xsd:string\">a &lt; b</Value>"));
    EXPECT_TRUE(text.Contains(L"<Quality QualityField=\"uncertain\" LimitField=\"low\"/>"));
    // An array has one element per entry; a result without a value has no Value element, and
    // one without a qualifier leaves the attribute out.
    EXPECT_TRUE(
        text.Contains(L"<Items>\r\n<Value xsi:type=\"ArrayOfInt\">\r\n<int>1</int>\r\n"
                      L"<int>-2</int>\r\n</Value>"));
    EXPECT_TRUE(
        text.Contains(L"<Items ValueTypeQualifier=\"VT_R8\">\r\n<Quality "
                      L"QualityField=\"badNotConnected\"/>"));
    EXPECT_TRUE(text.Contains(
        L"<Items ClientItemHandle=\"c\" ResultID=\"e_unknownitemname\" ItemName=\"\"/>"));
    EXPECT_TRUE(text.Contains(L"<Errors ID=\"OPC_E_INVALIDCONTINUATIONPOINT\">"));
    EXPECT_TRUE(text.Contains(L"<Text>The continuation point is not valid.</Text>"));
}

}  // namespace
}  // namespace torvik::web::soap
