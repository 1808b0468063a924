// The replies checked against the published XML-DA 1.0 schema with xmllint, where a copy of
// the schema is at hand (TORVIK_XMLDA_SCHEMA_DIR, else the machine's reference folder); the
// test skips without it or without xmllint.
//
// The table of requests (xmlda_reply_cases.h) covers every operation, every data type of the
// hub as scalar and as array, items with and without values and timestamps, and the errors
// each operation reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/text/utf.h"
#include "tests/web/web_test_support.h"
#include "tests/web/xmlda_reply_cases.h"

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
    }

    // Whether xmllint finds `reply` valid; its complaints go to the test's output.
    bool Valid(const std::wstring& reply) {
        const fs::path file = m_folder.path() / "reply.xml";
        std::ofstream(file, std::ios::binary) << text::WideToUtf8(reply);
        const std::string command = "xmllint --noout --schema '" + m_envelopeSchema.string() +
                                    "' '" + file.string() + "' 2>&1";
        return std::system(command.c_str()) == 0;
    }

    testing::ReplyCaseProject cases;
    system::FakeClock clock;
    testing::RecordingWriter writer;
    CVXmlDaService service{
        {.document = &cases.project.document, .clock = &clock, .writer = &writer}};
    testing::ScratchFolder m_folder;
    fs::path m_envelopeSchema;
};

TEST_F(XmlDaSchemaTest, RepliesOfEveryOperationValidate) {
    const Reply subscribed(service.Subscribe(cases.SubscribeRequest()));
    EXPECT_TRUE(Valid(subscribed.Text()));
    WebThreadServices forms;
    InstallXmlDaOperations(forms, service);
    for (const testing::ReplyCase& row :
         cases.Cases(subscribed.ResponseAttribute(L"ServerSubHandle"))) {
        SCOPED_TRACE(row.what);
        const std::wstring reply = forms.operations.operations.at(row.operation)(
            row.request.empty() ? std::wstring() : Envelope(row.request));
        EXPECT_TRUE(Valid(reply)) << testing::Narrow(reply);
    }
    service.WaitForWrites();
}

}  // namespace
}  // namespace torvik::web::soap
