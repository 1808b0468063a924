// The replies of every operation to the table of requests (xmlda_reply_cases.h), byte for
// byte against the golden files in tests/web/golden: what the reply builder writes must not
// change by accident. A deliberate change of a reply rewrites the files it touches, with
// TORVIK_UPDATE_GOLDEN=1 in the environment, in the same commit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text/utf.h"
#include "tests/web/web_test_support.h"
#include "tests/web/xmlda_reply_cases.h"

namespace torvik::web::soap {
namespace {

namespace fs = std::filesystem;
using testing::Envelope;
using testing::Reply;

fs::path GoldenFolder() {
    return fs::path(TORVIK_SOURCE_DIR) / "tests" / "web" / "golden";
}

// "03-read-without-options.xml" for the fourth case "Read without options".
std::string FileName(std::size_t index, std::string_view what) {
    std::string name = (index < 10 ? "0" : "") + std::to_string(index) + "-";
    for (const char c : what) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            name += c;
        } else if (c >= 'A' && c <= 'Z') {
            name += static_cast<char>(c - 'A' + 'a');
        } else if (name.back() != '-') {
            name += '-';
        }
    }
    return name + ".xml";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Reply times are local times; the golden files are written in UTC. Set before the service
// reads its start time.
struct UtcTimeZone {
    UtcTimeZone() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

class XmlDaGoldenTest : public ::testing::Test {
protected:
    // Compares `reply` with its golden file, or writes the file when asked to.
    void Check(std::size_t index, std::string_view what, const std::wstring& reply) {
        const fs::path path = GoldenFolder() / FileName(index, what);
        const std::string bytes = text::WideToUtf8(reply);
        if (std::getenv("TORVIK_UPDATE_GOLDEN") != nullptr) {
            std::ofstream(path, std::ios::binary) << bytes;
            return;
        }
        ASSERT_TRUE(fs::exists(path)) << path << " is missing";
        EXPECT_EQ(bytes, ReadFile(path)) << path;
    }

    UtcTimeZone utc;
    testing::ReplyCaseProject cases;
    system::FakeClock clock;
    testing::RecordingWriter writer;
    CVXmlDaService service{
        {.document = &cases.project.document, .clock = &clock, .writer = &writer}};
};

TEST_F(XmlDaGoldenTest, RepliesOfEveryOperationKeepTheirBytes) {
    const std::wstring subscribed = service.Subscribe(cases.SubscribeRequest());
    Check(0, "Subscribe for the polls", subscribed);
    WebThreadServices forms;
    InstallXmlDaOperations(forms, service);
    std::size_t index = 1;
    for (const testing::ReplyCase& row :
         cases.Cases(Reply(subscribed).ResponseAttribute(L"ServerSubHandle"))) {
        SCOPED_TRACE(row.what);
        Check(index++, row.what,
              forms.operations.operations.at(row.operation)(
                  row.request.empty() ? std::wstring() : Envelope(row.request)));
    }
    service.WaitForWrites();
}

}  // namespace
}  // namespace torvik::web::soap
