// What one request may cost: requests past the limits are refused with an XML-DA fault.
#include <gtest/gtest.h>

#include "platform/system/profile.h"
#include "platform/text/utf.h"
#include "tests/web/xmlda_test_project.h"
#include "web/soap/web_limits.h"
#include "web/web_host.h"

namespace torvik::web::soap {
namespace {

using testing::Envelope;

// Calls the operations directly, without a host, on a service whose limits are small enough to
// pass with a few items. A refusal therefore reaches the test as a SoapFault exception rather than
// as an error reply.
class XmlDaLimitsTest : public ::testing::Test {
protected:
    XmlDaLimitsTest() {
        app::CVGroup* group = project.AddGroup(L"G");
        // Three items are one more than a request may name here.
        for (const wchar_t* name : {L"A", L"B", L"C"}) {
            project.AddItem(group, name, com::Variant(std::int32_t{1}));
        }
        InstallXmlDaOperations(services, service);
    }
    // An operation name that was not installed makes at() throw std::out_of_range, which no test
    // here mistakes for a refusal.
    std::wstring Call(const std::string& operation, std::wstring_view body) {
        return services.operations.operations.at(operation)(Envelope(std::wstring(body)));
    }

    testing::TestProject project;
    system::FakeClock clock;
    CVXmlDaService service{
        {.document = &project.document,
         .clock = &clock,
         .requestLimits = {
             .maxItemsPerRequest = 2, .maxPropertiesPerRequest = 12, .maxReplyCharacters = 2000}}};
    WebThreadServices services;
};

TEST_F(XmlDaLimitsTest, RequestsPastALimitAreRefusedWithAFault) {
    // The ItemList is left open so that a third item can be appended; each row closes it.
    const std::wstring twoItems = L"<ItemList><Items ItemName=\"A\"/><Items ItemName=\"B\"/>";
    const std::wstring threeItems = twoItems + L"<Items ItemName=\"C\"/>";
    struct Case {
        const char* operation;
        std::wstring body;
        bool refused;
    };
    // The item limit is inclusive: two pass and three are refused, for reads, writes and
    // subscriptions alike. The property limit counts over the whole request, so one item's
    // properties fit within 12 and those of two do not.
    const Case cases[] = {
        {"Read", L"<Read>" + twoItems + L"</ItemList></Read>", false},
        {"Read", L"<Read>" + threeItems + L"</ItemList></Read>", true},
        {"Write", L"<Write>" + threeItems + L"</ItemList></Write>", true},
        {"Subscribe", L"<Subscribe>" + threeItems + L"</ItemList></Subscribe>", true},
        {"GetProperties",
         L"<GetProperties ReturnAllProperties=\"true\"><ItemIDs ItemName=\"A\"/></GetProperties>",
         false},
        // Two items of all their properties pass the property limit.
        {"GetProperties",
         L"<GetProperties ReturnAllProperties=\"true\" ReturnPropertyValues=\"true\">"
         L"<ItemIDs ItemName=\"A\"/><ItemIDs ItemName=\"B\"/></GetProperties>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + text::WideToUtf8(c.body));
        if (c.refused) {
            // Caught by hand because the fault's code is checked too. An exception of another type
            // escapes and fails the test.
            try {
                (void)Call(c.operation, c.body);
                ADD_FAILURE() << "accepted";
            } catch (const SoapFault& fault) {
                EXPECT_EQ(fault.code, L"E_OUTOFMEMORY");
            }
        } else {
            EXPECT_NO_THROW((void)Call(c.operation, c.body));
        }
    }
    // The only Subscribe in the table is refused, and it must not leave a subscription behind.
    EXPECT_EQ(service.Subscriptions().Size(), 0u);
}

TEST_F(XmlDaLimitsTest, AReplyPastItsSizeIsRefused) {
    // A browse of everything with every property is larger than this service's replies may be.
    EXPECT_THROW((void)Call("Browse",
                            L"<Browse ReturnAllProperties=\"true\" "
                            L"ReturnPropertyValues=\"true\"/>"),
                 SoapFault);
    // The limit applies to each reply by itself, so the same service still answers a short one
    // after a refusal.
    EXPECT_NO_THROW((void)Call("GetStatus", L"<GetStatus/>"));
}

TEST(WebLimits, TheProfileReplacesADefaultOnlyWithAPositiveNumber) {
    system::MemoryProfile profile;
    profile.WriteInt(L"OPC", L"MaxConnectionsPerPeer", 4);
    profile.WriteInt(L"OPC", L"RequestTimeout", 2500);
    profile.WriteInt(L"OPC", L"SocketThreads", 3);
    // Zero and the negative number below must leave the defaults in place, just like the
    // connection limit, which is not written at all.
    profile.WriteInt(L"OPC", L"MaxSubscriptions", 0);
    profile.WriteInt(L"OPC", L"MaxRequestItems", -3);
    profile.WriteInt(L"OPC", L"MaxReplySize", 1000);
    const WebLimits limits = ReadWebLimits(profile);
    EXPECT_EQ(limits.http.maxConnectionsPerPeer, 4u);
    // The profile's number is taken as milliseconds.
    EXPECT_EQ(limits.http.readTimeout, std::chrono::milliseconds(2500));
    EXPECT_EQ(limits.http.socketLoops, 3u);
    // Compares with a default-constructed object, so changing a default does not break the test.
    EXPECT_EQ(limits.http.maxConnections, HttpServerOptions{}.maxConnections);
    EXPECT_EQ(limits.subscriptions.maxSubscriptions, SubscriptionLimits{}.maxSubscriptions);
    EXPECT_EQ(limits.requests.maxItemsPerRequest, RequestLimits{}.maxItemsPerRequest);
    EXPECT_EQ(limits.requests.maxReplyCharacters, 1000u);
}

}  // namespace
}  // namespace torvik::web::soap
