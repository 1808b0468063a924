// Browse and GetProperties: filters, paging, continuation points and properties.
#include <gtest/gtest.h>

#include "tests/web/xmlda_test_project.h"
#include "web/soap/item_properties.h"
#include "web/soap/name_filter.h"

namespace torvik::web::soap {
namespace {

using testing::Envelope;
using testing::Reply;

// A pattern has to cover the whole name, so Pump# takes Pump1 but not Pump12. The long run of a
// has no c at its end, so it fails for every split between the stars; a matcher that tried them
// all one by one would take very long.
TEST(XmlDaNameFilter, PatternRules) {
    const struct {
        std::wstring_view name;
        std::wstring_view pattern;
        bool matches;
    } cases[] = {
        {L"TANK1", L"Tank*", true},  // case is ignored
        {L"tank", L"Tank*", true},   // "*" matches the empty run
        {L"Pump1", L"Pump#", true},
        {L"PumpA", L"Pump#", false},   // "#" is a digit only
        {L"Pump12", L"Pump#", false},  // the whole name must be used up
        {L"abc", L"a?c", true},
        {L"ac", L"a?c", false},  // "?" needs a character
        {L"b1", L"[abc]#", true},
        {L"d1", L"[abc]#", false},
        {L"d1", L"[!abc]#", true},
        {L"a1", L"[!abc]#", false},
        {L"m", L"[a-z]", true},
        {L"M", L"[a-z]", true},  // ranges ignore case too
        {L"-", L"[a-]", true},   // a "-" before "]" is itself
        {L"x.y.z", L"*.*", true},
        {L"xyz", L"*.*", false},
        {L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", L"*a*a*a*a*a*a*a*c", false},  // no blow-up
        {L"[", L"[", false},  // an open list without "]" matches no character
        {L"", L"", true},
        {L"", L"*", true},
        {L"a", L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()) + " ~ " +
                     std::string(c.pattern.begin(), c.pattern.end()));
        EXPECT_EQ(MatchesNameFilter(c.name, c.pattern), c.matches);
    }
}

TEST(XmlDaPropertyNames, PrefixIsCutAtTheLastColonAfterTheFirstCharacter) {
    EXPECT_EQ(PropertyNameWithoutPrefix(L"ns:scanRate"), L"scanRate");
    EXPECT_EQ(PropertyNameWithoutPrefix(L"a:b:value"), L"value");
    // A colon at index 0 has nothing in front of it, so it counts as part of the name and the text
    // stays whole.
    EXPECT_EQ(PropertyNameWithoutPrefix(L":value"), L":value");
    EXPECT_EQ(PropertyNameWithoutPrefix(L"value"), L"value");
    EXPECT_EQ(PropertyNameWithoutPrefix(L"ns:"), L"");
}

// The names of the reply's elements, in order.
std::vector<std::wstring> Names(const Reply& reply) {
    std::vector<std::wstring> names;
    const std::wstring& text = reply.Text();
    for (std::size_t pos = text.find(L"<Elements Name=\""); pos != std::wstring::npos;
         pos = text.find(L"<Elements Name=\"", pos + 1)) {
        // The searched text is 16 characters long, up to and including the opening quote, so start
        // is the first character of the name. The name runs to the next quote and is returned as
        // written in the reply, with entities left as they are.
        const std::size_t start = pos + 16;
        names.push_back(text.substr(start, text.find(L'"', start) - start));
    }
    return names;
}

// One group of six items and a service that is called directly, without HTTP. Read from the head,
// the list is Level, Flow, tank1, TANK2, PumpA, Pump1, the order that the browse tests expect.
// Level alone is given a float value, a description and access rights, which the property tests
// look up.
class XmlDaBrowseTest : public ::testing::Test {
protected:
    XmlDaBrowseTest() {
        group = project.AddGroup(L"G", 250);
        // Records go to the head of their list, so add from last to first.
        for (std::wstring_view name : {L"Pump1", L"PumpA", L"TANK2", L"tank1", L"Flow"}) {
            project.AddItem(group, name, com::Variant(std::int32_t{1}));
        }
        level = project.AddItem(group, L"Level", com::Variant(1.5f));
        // The angle brackets show whether replies escape text.
        level->SetDescription(L"Tank <level>");
        level->SetAccessRights(3);
    }

    // The arguments go into the request as they stand, so they must already be valid XML.
    Reply Browse(std::wstring_view attributes, std::wstring_view children = L"") {
        return Reply(service.Browse(Envelope(L"<Browse " + std::wstring(attributes) + L">" +
                                             std::wstring(children) + L"</Browse>")));
    }
    Reply GetProperties(std::wstring_view attributes, std::wstring_view children) {
        return Reply(
            service.GetProperties(Envelope(L"<GetProperties " + std::wstring(attributes) + L">" +
                                           std::wstring(children) + L"</GetProperties>")));
    }

    // The service is given pointers to the document and the clock, so both are declared before it
    // and destroyed after it.
    testing::TestProject project;
    system::FakeClock clock;
    CVXmlDaService service{{.document = &project.document, .clock = &clock}};
    app::CVGroup* group = nullptr;
    app::CVItem* level = nullptr;
};

TEST_F(XmlDaBrowseTest, FiltersByKindAndIgnoresWhereTheBrowseStarts) {
    // The project has items but no branches, so this filter leaves nothing, while item and an
    // unknown kind both give the full list. ItemName and ItemPath narrow nothing either.
    EXPECT_TRUE(Names(Browse(L"BrowseFilter=\"Branch\"")).empty());
    const std::vector<std::wstring> all = {L"Level", L"Flow",  L"tank1",
                                           L"TANK2", L"PumpA", L"Pump1"};
    EXPECT_EQ(Names(Browse(L"BrowseFilter=\"item\" ItemName=\"Flow\" ItemPath=\"x\"")), all);
    EXPECT_EQ(Names(Browse(L"BrowseFilter=\"other\"")), all);
    const Reply reply = Browse(L"ClientRequestHandle=\"b\"");
    // A continuation point would stand between the element name and xmlns, so finding the two side
    // by side rules it out.
    EXPECT_TRUE(reply.Contains(L"<BrowseResponse xmlns="));  // no continuation point
    EXPECT_TRUE(
        reply.Contains(L"<Elements Name=\"Flow\" ItemPath=\"\" ItemName=\"Flow\" "
                       L"IsItem=\"true\" HasChildren=\"false\"/>"));
    EXPECT_TRUE(reply.Contains(L"ClientRequestHandle=\"b\""));
}

TEST_F(XmlDaBrowseTest, NameFilterIgnoresCase) {
    // The reply keeps each name's own case and the order of the list.
    EXPECT_EQ(Names(Browse(L"ElementNameFilter=\"Tank*\"")),
              (std::vector<std::wstring>{L"tank1", L"TANK2"}));
    EXPECT_EQ(Names(Browse(L"ElementNameFilter=\"Pump#\"")), (std::vector<std::wstring>{L"Pump1"}));
}

// A continuation point names the first item that was not sent, and the next page starts with that
// item. With five items and pages of two, the first page gives Flow and tank1 and points to TANK2,
// the second gives TANK2 and PumpA and points to Pump1, and the third gives Pump1 alone and no
// point, which marks the end.
TEST_F(XmlDaBrowseTest, PagesWithContinuationPoints) {
    // level is gone from the group after this, so the rest of the test must not use it.
    group->DestroyItem(level);  // five items left
    const Reply first = Browse(L"MaxElementsReturned=\"2\"");
    EXPECT_EQ(Names(first), (std::vector<std::wstring>{L"Flow", L"tank1"}));
    EXPECT_TRUE(first.Contains(L"<BrowseResponse ContinuationPoint=\"TANK2\" xmlns="));
    const Reply second = Browse(L"MaxElementsReturned=\"2\" ContinuationPoint=\"TANK2\"");
    EXPECT_EQ(Names(second), (std::vector<std::wstring>{L"TANK2", L"PumpA"}));
    EXPECT_EQ(second.ResponseAttribute(L"ContinuationPoint"), L"Pump1");
    const Reply third = Browse(L"MaxElementsReturned=\"2\" ContinuationPoint=\"Pump1\"");
    EXPECT_EQ(Names(third), (std::vector<std::wstring>{L"Pump1"}));
    EXPECT_FALSE(third.Contains(L"ContinuationPoint="));
    // The point is compared with case; one that names no item ends the browse with an error.
    const Reply invalid = Browse(L"ContinuationPoint=\"tank2\" ReturnErrorText=\"true\"");
    EXPECT_TRUE(Names(invalid).empty());
    EXPECT_TRUE(
        invalid.Contains(L"<Errors ID=\"OPC_E_INVALIDCONTINUATIONPOINT\">\r\n<Text>The "
                         L"continuation point is not valid.</Text>"));
}

TEST(XmlDaBrowse, ContinuationPointIsMatchedWithCaseAcrossGroups) {
    testing::TestProject project;
    // Groups and items go to the head of their lists: the walk reads G1 (x, DUP) then G2
    // (Dup, y).
    app::CVGroup* second = project.AddGroup(L"G2");
    project.AddItem(second, L"y", com::Variant(std::int32_t{1}));
    project.AddItem(second, L"Dup", com::Variant(std::int32_t{1}));
    app::CVGroup* first = project.AddGroup(L"G1");
    project.AddItem(first, L"DUP", com::Variant(std::int32_t{1}));
    project.AddItem(first, L"x", com::Variant(std::int32_t{1}));
    system::FakeClock clock;
    CVXmlDaService service({.document = &project.document, .clock = &clock});
    // No element limit is given, so a valid browse runs from its point to the end of the last
    // group.
    const auto browse = [&](std::wstring_view point) {
        return Reply(service.Browse(
            Envelope(L"<Browse ContinuationPoint=\"" + std::wstring(point) + L"\"/>")));
    };
    // The walk is x, DUP, Dup, y. Dup passes over DUP and starts in G2, DUP starts in G1 and goes
    // on into G2, and dup equals neither, so it is an error.
    EXPECT_EQ(Names(browse(L"Dup")), (std::vector<std::wstring>{L"Dup", L"y"}));
    EXPECT_EQ(Names(browse(L"DUP")), (std::vector<std::wstring>{L"DUP", L"Dup", L"y"}));
    EXPECT_TRUE(browse(L"dup").Contains(L"OPC_E_INVALIDCONTINUATIONPOINT"));
    // Branches have no elements, so a point never names one.
    EXPECT_TRUE(Reply(service.Browse(Envelope(L"<Browse BrowseFilter=\"branch\" "
                                              L"ContinuationPoint=\"x\"/>")))
                    .Contains(L"OPC_E_INVALIDCONTINUATIONPOINT"));
}

TEST_F(XmlDaBrowseTest, BrowsePropertiesWithInvalidIdsCarryTheItem) {
    const Reply reply = Browse(L"ElementNameFilter=\"Level\" ReturnPropertyValues=\"true\"",
                               L"<PropertyNames>ns1x:description</PropertyNames>"
                               L"<propertynames>value</propertynames>"  // Browse is exact here
                               L"<PropertyNames>bogus</PropertyNames>");
    // ns1x:description is found as description once its prefix is cut.
    EXPECT_TRUE(
        reply.Contains(L"<Properties Name=\"description\" Description=\"Item "
                       L"Description\">\r\n<Value xsi:type=\"xsd:string\">Tank "
                       L"&lt;level&gt;</Value>"));
    EXPECT_TRUE(
        reply.Contains(L"<Properties Name=\"bogus\" Description=\"\" ItemPath=\"\" "
                       L"ItemName=\"Level\" ResultID=\"E_INVALIDPID\"/>"));
    // description and bogus make two; a third would mean that the lower-case propertynames element
    // had been read as well.
    EXPECT_EQ(reply.Count(L"<Properties "), 2u);
    EXPECT_FALSE(reply.Contains(L"<Errors"));  // invalid ids are no errors
}

TEST_F(XmlDaBrowseTest, GetPropertiesAllWithValuesForAFloatItem) {
    const Reply reply = GetProperties(L"ReturnAllProperties=\"true\" ReturnPropertyValues=\"true\"",
                                      L"<ItemIDs ItemPath=\"p\" ItemName=\"level\"/>");
    ASSERT_TRUE(reply.Parsed());
    // The item is stored as Level but asked for as level: the look-up ignores case, and the reply
    // repeats the path and name of the request.
    EXPECT_TRUE(reply.Contains(L"<PropertyLists ItemPath=\"p\" ItemName=\"level\">"));
    EXPECT_EQ(reply.Count(L"<Properties "), 7u);
    EXPECT_TRUE(
        reply.Contains(L"<Properties Name=\"dataType\" Description=\"Item Canonical Data "
                       L"Type\">\r\n<Value xsi:type=\"xsd:QName\">xsd:float</Value>"));
    EXPECT_TRUE(reply.Contains(L"<Value xsi:type=\"xsd:float\">1.5</Value>"));
    EXPECT_TRUE(
        reply.Contains(L"<Properties Name=\"quality\" Description=\"Item Quality\">\r\n"
                       L"<Value xsi:type=\"OPCQuality\" xmlns=\"" +
                       std::wstring(kXmlDaNamespace) +
                       L"\" VendorField=\"107\" LimitField=\"none\" "
                       L"QualityField=\"good\"/>"));
    // This and the next value come from the fixture: access rights 3 and the group's rate of 250.
    EXPECT_TRUE(reply.Contains(L"<Value xsi:type=\"xsd:string\">readWritable</Value>"));
    EXPECT_TRUE(reply.Contains(L"<Value xsi:type=\"xsd:unsignedInt\">250</Value>"));
    const std::wstring order[] = {L"dataType",     L"value",    L"quality",    L"timestamp",
                                  L"accessRights", L"scanRate", L"description"};
    // Each name is searched from the start of the text, and its position must lie behind the one
    // before, so the loop fails if two properties swap places. The first passes against 0 because
    // other text stands in front of it.
    std::size_t last = 0;
    for (const std::wstring& name : order) {
        const std::size_t pos = reply.Text().find(L"<Properties Name=\"" + name + L"\"");
        ASSERT_NE(pos, std::wstring::npos) << std::string(name.begin(), name.end());
        EXPECT_GT(pos, last);
        last = pos;
    }
}

TEST_F(XmlDaBrowseTest, GetPropertiesMapQualitiesAndLeaveOutValuesAnItemLacks) {
    // Fresh is configured as VT_R8 but never gets a value, and its dataType then has none either.
    project.AddConfiguredItem(group, L"Fresh", com::VT_R8);
    (void)level->UpdateValue(com::Variant(2.5f), 0x56);  // uncertain, EU exceeded, high limit
    const Reply reply =
        GetProperties(L"ReturnAllProperties=\"true\" ReturnPropertyValues=\"true\"",
                      L"<ItemIDs ItemName=\"Level\"/><ItemIDs ItemName=\"Fresh\"/>");
    // 0x56 is binary 01 0101 10: the first two bits say uncertain, the middle four say EU
    // exceeded, and the last two say high limit.
    EXPECT_TRUE(
        reply.Contains(L"VendorField=\"107\" LimitField=\"high\" "
                       L"QualityField=\"uncertainEUExceeded\"/>"));
    EXPECT_TRUE(
        reply.Contains(L"VendorField=\"107\" LimitField=\"none\" "
                       L"QualityField=\"badOutOfService\"/>"));
    // The item without a value, a timestamp or a type has no Value for those three.
    const std::wstring& text = reply.Text();
    // Level comes first in the reply and has values of its own, so the text is cut where Fresh
    // starts; for that, Fresh must be the last item asked for.
    const std::wstring freshList = text.substr(text.find(L"ItemName=\"Fresh\""));
    EXPECT_EQ(Reply(freshList).Count(L"<Value"), 4u);  // quality, rights, rate, description
    EXPECT_EQ(freshList.find(L"dateTime"), std::wstring::npos);
    EXPECT_EQ(freshList.find(L"Unknown"), std::wstring::npos);
}

TEST_F(XmlDaBrowseTest, GetPropertiesByNameWithPrefixesAndInvalidIds) {
    // Unlike Browse, this call also takes the element name in another case, so PROPERTYNAMES is
    // read and foo is reported. The flag is accepted as TRUE too.
    const Reply reply = GetProperties(L"ReturnPropertyValues=\"TRUE\"",
                                      L"<ItemIDs ItemName=\"Flow\"/><PropertyNames>ns:scanRate"
                                      L"</PropertyNames><PROPERTYNAMES>foo</PROPERTYNAMES>");
    EXPECT_TRUE(
        reply.Contains(L"<Properties Name=\"scanRate\" Description=\"Server Scan "
                       L"Rate\">\r\n<Value xsi:type=\"xsd:unsignedInt\">250</Value>"));
    // An invalid name carries no item here, while Browse adds ItemPath and ItemName to it.
    EXPECT_TRUE(
        reply.Contains(L"<Properties Name=\"foo\" Description=\"\" ResultID=\"E_INVALIDPID\"/>"));
    EXPECT_FALSE(reply.Contains(L"<Errors"));
}

TEST_F(XmlDaBrowseTest, GetPropertiesWithoutValuesAndForUnknownItems) {
    const Reply reply = GetProperties(
        L"ReturnAllProperties=\"true\" ReturnErrorText=\"true\"",
        L"<ItemIDs ItemName=\"Flow\"/><ItemIDs ItemPath=\"p\" ItemName=\"nope\"/><ItemIDs "
        L"ItemName=\"gone\"/>");
    // No values asked for: seven properties without a Value element.
    EXPECT_EQ(reply.Count(L"<Properties "), 7u);
    EXPECT_EQ(reply.Count(L"<Value"), 0u);
    // An unknown item gets an empty path and name back, even when the request gave the path p.
    EXPECT_EQ(reply.Count(L"<PropertyLists ItemPath=\"\" ItemName=\"\" "
                          L"ResultID=\"E_UNKNOWNITEMNAME\"/>"),
              2u);
    // Two items fail with the same code, yet its text is listed once.
    EXPECT_EQ(reply.Count(L"<Errors ID=\"E_UNKNOWNITEMNAME\">"), 1u);
    // An empty request still gets a result element in its reply.
    EXPECT_TRUE(Reply(service.GetProperties(L"")).Contains(L"<GetPropertiesResult "));
}

}  // namespace
}  // namespace torvik::web::soap
