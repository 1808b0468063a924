// The replies checked against the published XML-DA 1.0 schema with xmllint, where a copy of
// the schema is at hand (TORVIK_XMLDA_SCHEMA_DIR, else the machine's reference folder); the
// test skips without it or without xmllint.
//
// Replies differ from the schema on purpose in three places, which the requests here avoid:
// an array's ValueTypeQualifier carries " | VT_ARRAY" and its value is the array's text; a
// Write result has an empty ValueTypeQualifier and xsi:type; a property without a value has
// an empty xsi:type. Clients of this service have always received these forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/text/utf.h"
#include "tests/web/web_test_support.h"
#include "tests/web/xmlda_test_project.h"

namespace torvik::web::soap {
namespace {

namespace fs = std::filesystem;
using testing::Envelope;
using testing::Reply;

fs::path SchemaFolder() {
    const char* given = std::getenv("TORVIK_XMLDA_SCHEMA_DIR");
    return given != nullptr ? fs::path(given) : fs::path("/work/shared/reference/xmlda");
}

class XmlDaSchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_envelopeSchema = SchemaFolder() / "soap11-envelope-xmlda.xsd";
        if (!fs::exists(m_envelopeSchema) ||
            std::system("xmllint --version >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "no XML-DA schema or no xmllint here";
        }
        app::CVGroup* group = project.AddGroup(L"G", 250);
        project.AddItem(group, L"Level", com::Variant(1.5f));
        project.AddItem(group, L"Label", com::Variant(L"a & b"), 0x40);
        project.AddItem(group, L"Running", com::Variant(true), 0x1C);
    }

    // Whether xmllint finds `reply` valid; its complaints go to the test's output.
    bool Valid(const std::wstring& reply) {
        const fs::path file = m_folder.path() / "reply.xml";
        std::ofstream(file, std::ios::binary) << text::WideToUtf8(reply);
        const std::string command = "xmllint --noout --schema '" + m_envelopeSchema.string() +
                                    "' '" + file.string() + "' 2>&1";
        return std::system(command.c_str()) == 0;
    }

    testing::TestProject project;
    system::FakeClock clock;
    CVXmlDaService service{{.document = &project.document, .clock = &clock}};
    testing::ScratchFolder m_folder;
    fs::path m_envelopeSchema;
};

TEST_F(XmlDaSchemaTest, RepliesOfEveryOperationValidate) {
    const std::wstring items =
        L"<ItemList><Items ItemName=\"Level\" ClientItemHandle=\"1\"/><Items "
        L"ItemName=\"Label\"/><Items ItemName=\"nope\"/></ItemList>";
    const std::wstring options =
        L"<Options ReturnItemName=\"true\" ReturnItemTime=\"true\" ReturnErrorText=\"true\"/>";
    EXPECT_TRUE(Valid(service.GetStatus(Envelope(L"<GetStatus ClientRequestHandle=\"s\"/>"))));
    EXPECT_TRUE(Valid(service.Read(Envelope(L"<Read>" + options + items + L"</Read>"))));
    const Reply subscribed(service.Subscribe(
        Envelope(L"<Subscribe ReturnValuesOnReply=\"true\">" + options + items + L"</Subscribe>")));
    EXPECT_TRUE(Valid(subscribed.Text()));
    const std::wstring handle = subscribed.ResponseAttribute(L"ServerSubHandle");
    EXPECT_TRUE(Valid(service.SubscriptionPolledRefresh(
        Envelope(L"<SubscriptionPolledRefresh ReturnAllItems=\"true\">" + options +
                 L"<ServerSubHandles>" + handle + L"</ServerSubHandles><ServerSubHandles>9" +
                 L"</ServerSubHandles></SubscriptionPolledRefresh>"))));
    EXPECT_TRUE(Valid(service.SubscriptionCancel(
        Envelope(L"<SubscriptionCancel ServerSubHandle=\"" + handle + L"\"/>"))));
    EXPECT_TRUE(Valid(
        service.Browse(Envelope(L"<Browse MaxElementsReturned=\"2\" ReturnAllProperties=\"true\" "
                                L"ReturnPropertyValues=\"true\"/>"))));
    EXPECT_TRUE(Valid(service.Browse(
        Envelope(L"<Browse ContinuationPoint=\"none\" ReturnErrorText=\"true\"/>"))));
    EXPECT_TRUE(Valid(service.GetProperties(Envelope(
        L"<GetProperties ReturnAllProperties=\"true\" ReturnPropertyValues=\"true\" "
        L"ReturnErrorText=\"true\"><ItemIDs ItemName=\"Level\"/><ItemIDs ItemName=\"nope\"/>"
        L"</GetProperties>"))));
}

}  // namespace
}  // namespace torvik::web::soap
