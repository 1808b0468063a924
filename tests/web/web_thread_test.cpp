/*
 * Runs a CVWebThread through start, serving and stop, and talks to it over real loopback
 * connections. The fixture gives each test a scratch program folder with the shipped description
 * and a start page, and operations that echo their request. A test that needs a port sets it
 * before Start, waits in WaitForStartup and only then reads ListeningPort, since the thread may
 * listen on another port than the configured one.
 */
#include "web/web_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "http_test_client.h"
#include "web/http_replies.h"
#include "web_test_support.h"

namespace torvik::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kStartupLimit{10};

std::string ReadFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

// A port that was free a moment ago, for tests that must configure a real port number.
int FreePort() {
    // The probe lives only until the return, so the caller can listen on the number afterwards.
    // The caller checks for 0, which stands for no open port.
    HttpServer probe([](const HttpRequest&) { return HttpResponse{}; }, {});
    return probe.Listen(0, 0);
}

class WebThreadTest : public ::testing::Test {
protected:
    WebThreadTest() {
        fs::create_directories(m_folder.path() / "www");
        fs::copy_file(fs::path(TORVIK_SOURCE_DIR) / "www" / "OpcXML-Da.wsdl", wsdlFile());
        m_folder.Write("www/index.html", "<html>start</html>");
    }
    fs::path wsdlFile() const { return m_folder.path() / "www" / "OpcXML-Da.wsdl"; }

    // The operations point back into m_echo, so the fixture must outlive the web thread. An empty
    // identity stands for a host that cannot be found.
    WebThreadServices Services(std::optional<HostIdentity> identity) {
        WebThreadServices services;
        services.programFolder = m_folder.path();
        services.operations = m_echo.Make();
        services.lookUpHost = [identity] { return identity; };
        return services;
    }

    testing::ScratchFolder m_folder;
    testing::EchoOperations m_echo;
};

TEST_F(WebThreadTest, CreateGivesPort80AndNoThread) {
    CVWebThread web(Services(std::nullopt));
    EXPECT_EQ(web.GetPort(), 80);
    EXPECT_EQ(web.State(), WebThreadState::kNotStarted);
    EXPECT_TRUE(web.Stop());
}

TEST_F(WebThreadTest, ServesTheWebRootAndRewrittenDescription) {
    const std::string shipped = ReadFile(wsdlFile());
    const int port = FreePort();
    ASSERT_NE(port, 0);
    CVWebThread web(Services(HostIdentity{"hub.example", {10, 1, 2, 3}}));
    web.SetPort(port);
    web.SetDefaultPage("index.html");
    ASSERT_TRUE(web.Start());
    // A second Start is refused and leaves the running thread alone, which goes on to serve below.
    EXPECT_FALSE(web.Start());
    ASSERT_EQ(web.WaitForStartup(kStartupLimit), WebThreadState::kServing);
    ASSERT_EQ(web.ListeningPort(), port);

    const std::string address = "http://10.1.2.3:" + std::to_string(port) + "/soap";
    const std::string wsdl = testing::Exchange(port, testing::GetRequest("/OpcXML-Da.wsdl"));
    EXPECT_EQ(testing::StatusLine(wsdl), "HTTP/1.0 200 OK");
    EXPECT_NE(wsdl.find("location=\"" + address + "\""), std::string::npos);
    // Served from memory: the program folder keeps the file it shipped with.
    EXPECT_EQ(ReadFile(wsdlFile()), shipped);
    // Two entries, the start page and the description; a third would be a rewritten copy left on
    // disk.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.path() / "www"), {}), 2);

    // The request has no Host header, so the redirect takes the name from the host identity, while
    // the description uses its numeric address.
    const std::string redirect = testing::Exchange(port, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(redirect.find("\r\nLocation: http://hub.example:" + std::to_string(port) +
                            "/index.html\r\n"),
              std::string::npos);
    // The body is not well-formed, yet the configuration comes back: GetConfig does not depend on
    // what was posted.
    EXPECT_EQ(testing::Exchange(port, testing::PostRequest("/goform/GetConfig", "<junk")),
              testing::Closing(XmlReply(L"<Project/>").bytes));
    EXPECT_EQ(testing::Exchange(port, testing::PostRequest("/soap/Read", "<x/>")),
              testing::Closing(XmlReply(L"<Read><x/></Read>").bytes));

    EXPECT_TRUE(web.Stop());
    EXPECT_EQ(web.State(), WebThreadState::kEnded);
    EXPECT_EQ(web.ExitCode(), 1);
    EXPECT_FALSE(testing::TestConnection(port).connected());
}

// The port listened on, wherever it came from, is the one the description and the redirect
// without a Host header name.
TEST_F(WebThreadTest, NamesThePortListenedOnWhenTheSystemOrAFallBackChoseIt) {
    HttpServer holder([](const HttpRequest&) { return HttpResponse{}; }, {});
    // holder keeps this port taken for the whole loop. The first round, with 0, lets the system
    // choose, and the second has to fall back to another port.
    const int taken = holder.Listen(0, 0);
    ASSERT_NE(taken, 0);
    for (const int configured : {0, taken}) {
        SCOPED_TRACE(configured);
        CVWebThread web(Services(HostIdentity{"hub.example", {127, 0, 0, 1}}));
        web.SetPort(configured);
        ASSERT_TRUE(web.Start());
        ASSERT_EQ(web.WaitForStartup(kStartupLimit), WebThreadState::kServing);
        const int port = web.ListeningPort();
        ASSERT_NE(port, 0);
        ASSERT_NE(port, taken);
        const std::string wsdl = testing::Exchange(port, testing::GetRequest("/OpcXML-Da.wsdl"));
        EXPECT_NE(wsdl.find("location=\"http://127.0.0.1:" + std::to_string(port) + "/soap\""),
                  std::string::npos);
        // No default page was set here, so index.html is the built-in one.
        const std::string redirect = testing::Exchange(port, "GET / HTTP/1.0\r\n\r\n");
        EXPECT_NE(redirect.find("\r\nLocation: http://hub.example:" + std::to_string(port) +
                                "/index.html\r\n"),
                  std::string::npos)
            << redirect;
        EXPECT_TRUE(web.Stop());
    }
}

// Start reports only that the thread was launched. The failed host look-up then ends it with exit
// code 0, no port open and the description untouched, and Stop still succeeds on the ended thread.
TEST_F(WebThreadTest, EndsAtStartWhenTheHostIsUnknown) {
    const std::string before = ReadFile(wsdlFile());
    CVWebThread web(Services(std::nullopt));
    ASSERT_TRUE(web.Start());
    EXPECT_EQ(web.WaitForStartup(kStartupLimit), WebThreadState::kEnded);
    EXPECT_EQ(web.ExitCode(), 0);
    EXPECT_EQ(web.ListeningPort(), 0);
    EXPECT_EQ(ReadFile(wsdlFile()), before);
    EXPECT_TRUE(web.Stop());
}

TEST_F(WebThreadTest, KeepsRunningWithoutAListenerWhenNoPortOpens) {
    // The highest port has no further ports to try; hold it (if someone else does, fine).
    HttpServer holder([](const HttpRequest&) { return HttpResponse{}; }, {});
    (void)holder.Listen(65535, 0);

    CVWebThread web(Services(HostIdentity{"hub", {127, 0, 0, 1}}));
    web.SetPort(65535);
    ASSERT_TRUE(web.Start());
    // kServing means that startup is over, not that a port is open; ListeningPort tells the
    // difference.
    ASSERT_EQ(web.WaitForStartup(kStartupLimit), WebThreadState::kServing);
    EXPECT_EQ(web.ListeningPort(), 0);
    EXPECT_TRUE(web.Stop());
    EXPECT_EQ(web.ExitCode(), 1);
}

TEST_F(WebThreadTest, RunsTheUpkeepTickWhileIdle) {
    WebThreadServices services = Services(HostIdentity{"hub", {127, 0, 0, 1}});
    std::atomic<int> ticks{0};
    // The lambda refers to ticks, which is declared before web and so outlives it.
    services.operations.tick = [&] { ++ticks; };
    CVWebThread web(std::move(services));
    web.SetPort(0);
    ASSERT_TRUE(web.Start());
    ASSERT_EQ(web.WaitForStartup(kStartupLimit), WebThreadState::kServing);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Two ticks show that the upkeep repeats, with no request sent to cause it. The deadline turns
    // a missing tick into a failed check instead of a hang.
    while (ticks.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(ticks.load(), 2);
    EXPECT_TRUE(web.Stop());
}

}  // namespace
}  // namespace torvik::web
