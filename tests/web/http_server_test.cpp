// The host over real HTTP on loopback: what clients see on the wire, and how the server
// copes with clients that send too much, too slowly or nonsense.
#include "web/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "http_test_client.h"
#include "platform/text/utf.h"
#include "web/http_replies.h"
#include "web_test_support.h"

namespace torvik::web {
namespace {

using testing::Body;
using testing::Exchange;
using testing::GetRequest;
using testing::PostRequest;
using testing::StatusLine;
using testing::TestConnection;

// A whole header line including its CR LF, since PostRequest takes extra headers that each end
// that way. The operation is the part after the last slash, here Read, once the closing quote is
// gone.
constexpr std::string_view kReadAction =
    "SOAPAction: \"http://opcfoundation.org/webservices/XMLDA/1.0/Read\"\r\n";

using testing::Closing;

// The echo of Read for body "<x/>", as a client asking to close receives it.
std::string ClosingReadEcho() {
    // PostRequest sends "Connection: close", so replies fetched through Exchange are compared in
    // this form. Tests that write their own HTTP/1.1 request without that header compare with the
    // plain XmlReply bytes instead.
    return Closing(XmlReply(L"<Read><x/></Read>").bytes);
}

// Gives each test a host with echoing operations behind a running server. The member order
// matters: the server's handler reaches m_host through `this`, and members are destroyed in
// reverse, so the server goes first while the host, the echo and the folder still exist.
class HttpServerTest : public ::testing::Test {
protected:
    explicit HttpServerTest(HttpServerOptions options = {}) {
        // Lies one level above the www folder handed to the host, so a path that climbs out of www
        // has a real file to hit and its text "outside" would show up in the reply.
        m_folder.Write("secret.txt", "outside");
        m_folder.Write("www/index.html", "<html>start</html>");
        // The host and the server are optionals so that they can be built here, after the files
        // are written and in this order. The 80 is only a setting of the host and is not tied to
        // port().
        m_host.emplace(WebHostSettings{m_folder.path() / "www", "", "hub", 80}, m_echo.Make());
        m_server.emplace([this](const HttpRequest& r) { return m_host->Handle(r); }, options);
    }
    int port() const { return m_server->port(); }

    testing::ScratchFolder m_folder;
    testing::EchoOperations m_echo;
    std::optional<CVWebHost> m_host;
    std::optional<testing::ServerThread> m_server;
};

TEST_F(HttpServerTest, DispatchesOverHttp) {
    // Port 0 means that nothing listens, so the test stops here instead of failing in each
    // exchange.
    ASSERT_NE(port(), 0);
    const std::string expected = ClosingReadEcho();
    // The same operation is named in three ways: by the SOAPAction header on the bare path, by the
    // segment after /soap/, and by the one after /goform/. All three must give identical bytes.
    EXPECT_EQ(Exchange(port(), PostRequest("/soap", "<x/>", kReadAction)), expected);
    EXPECT_EQ(Exchange(port(), PostRequest("/soap/Read", "<x/>")), expected);
    EXPECT_EQ(Exchange(port(), PostRequest("/goform/Read", "<x/>")), expected);
    // A query is put in front of the body and joined with "&": "a=1" and "<x/>" reach the
    // operation as "a=1&<x/>".
    EXPECT_EQ(Exchange(port(), PostRequest("/goform/Read?a=1", "<x/>")),
              Closing(XmlReply(L"<Read>a=1&<x/></Read>").bytes));
    // The echo shows the text after its names are normalized: SOAP-ENV has become soap and the ns1
    // prefix is gone.
    EXPECT_EQ(Body(Exchange(
                  port(), PostRequest("/soap/Read", "<SOAP-ENV:Body><ns1:Read/></SOAP-ENV:Body>"))),
              "<Read><soap:Body><Read/></soap:Body></Read>");
}

TEST_F(HttpServerTest, ErrorPagesOverHttp) {
    // Neither the path nor a header names an operation here. The reply still has status 200, so
    // only its body tells the client about the error.
    const std::string missing = Exchange(port(), PostRequest("/soap", "<x/>"));
    EXPECT_EQ(StatusLine(missing), "HTTP/1.1 200 OK");
    EXPECT_NE(Body(missing).find("Missing form name"), std::string::npos);
    const std::string unknown =
        Exchange(port(), PostRequest("/soap", "", "SOAPAction: urn:x/Foo\r\n"));
    EXPECT_NE(Body(unknown).find("Form Foo is not defined"), std::string::npos);
}

TEST_F(HttpServerTest, RedirectsAndServesStaticFiles) {
    const std::string redirect = Exchange(port(), GetRequest("/"));
    EXPECT_EQ(StatusLine(redirect), "HTTP/1.0 302 Redirect");
    EXPECT_NE(redirect.find("\r\nLocation: http://127.0.0.1/index.html\r\n"), std::string::npos);

    const std::string page = Exchange(port(), GetRequest("/index.html"));
    EXPECT_EQ(page,
              "HTTP/1.0 200 OK\r\nServer: Velmora-Webs\r\nContent-Type: text/html\r\n"
              "Content-Length: 18\r\nConnection: close\r\n\r\n<html>start</html>");

    // HEAD must give the header block of the GET reply unchanged, Content-Length 18 included. As
    // HeaderBlock ends at the blank line, equality also proves that no body follows.
    const std::string head = Exchange(port(), "HEAD /index.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(head, testing::HeaderBlock(page));

    for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt",
                             "/x/..%2f..%2fsecret.txt"}) {
        SCOPED_TRACE(path);
        const std::string refused = Exchange(port(), GetRequest(path));
        EXPECT_EQ(refused.find("outside"), std::string::npos);
        EXPECT_EQ(StatusLine(refused), "HTTP/1.1 404 Site or Page Not Found");
    }
}

TEST_F(HttpServerTest, KeepsAConnectionForFurtherRequests) {
    TestConnection connection(port());
    const std::string request =
        "POST /soap/Read HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\n<x/>";
    // Both requests go out in one piece, so the server may receive the second along with the
    // first. It has to take exactly 4 body bytes for the first and keep the rest as the start of
    // the next request.
    ASSERT_TRUE(connection.Send(request + request));
    EXPECT_EQ(connection.ReadResponse(), XmlReply(L"<Read><x/></Read>").bytes);
    EXPECT_EQ(connection.ReadResponse(), XmlReply(L"<Read><x/></Read>").bytes);
}

TEST_F(HttpServerTest, AnswersExpectContinueBeforeTheBody) {
    TestConnection connection(port());
    ASSERT_TRUE(
        connection.Send("POST /soap/Read HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nExpect: "
                        "100-continue\r\n\r\n"));
    // The body is held back until this interim reply has been read. A server that waited for the
    // body first would leave both sides waiting until the client's time-out.
    EXPECT_EQ(connection.ReadResponse(), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(connection.Send("<x/>"));
    EXPECT_EQ(connection.ReadResponse(), XmlReply(L"<Read><x/></Read>").bytes);
}

TEST_F(HttpServerTest, AnswersGarbageWithBadRequestAndGoesOnServing) {
    const char* const garbage[] = {
        "GARBAGE\r\n\r\n",
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03",  // a TLS client hello
        "POST /soap HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
        "POST /soap HTTP/1.1\r\nBad Header\r\n\r\n",
    };
    for (const char* bytes : garbage) {
        SCOPED_TRACE(bytes);
        TestConnection connection(port());
        ASSERT_TRUE(connection.Send(bytes));
        std::string received;
        // The server has to close after the 400, or this read runs into its time-out: after a
        // malformed request it cannot tell where a next one would begin.
        ASSERT_TRUE(connection.ReadUntilClosed(&received));
        EXPECT_EQ(StatusLine(received), "HTTP/1.1 400 Bad Request");
    }
    EXPECT_EQ(Exchange(port(), PostRequest("/soap/Read", "<x/>")), ClosingReadEcho());
}

// The reply says what becomes of the connection whenever the client could not know it.
TEST_F(HttpServerTest, RepliesSayWhenTheConnectionClosesOrStaysOpen) {
    struct Case {
        const char* request;
        const char* status;
        const char* connection;  // the Connection line of the reply; "" for none
    };
    // HTTP/1.1 stays open by default, so the first row expects no Connection line. A 1.0 request
    // gets a reply marked HTTP/1.1, so there both keeping and closing are spelled out. An
    // unsupported method closes the connection even though a 1.1 client did not ask for it.
    const Case cases[] = {
        {"POST /soap/Read HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\n<x/>", "HTTP/1.1 200 OK",
         ""},
        {"POST /soap/Read HTTP/1.1\r\nHost: h\r\nConnection: close\r\nContent-Length: "
         "4\r\n\r\n<x/>",
         "HTTP/1.1 200 OK", "Connection: close"},
        {"POST /soap/Read HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\n<x/>",
         "HTTP/1.1 200 OK", "Connection: keep-alive"},
        {"POST /soap/Read HTTP/1.0\r\nContent-Length: 4\r\n\r\n<x/>", "HTTP/1.1 200 OK",
         "Connection: close"},
        {"FOO /index.html HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 501 Not Implemented",
         "Connection: close"},
        {"DELETE /index.html HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 501 Not Implemented",
         "Connection: close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        TestConnection connection(port());
        ASSERT_TRUE(connection.Send(c.request));
        const std::string reply = connection.ReadResponse();
        EXPECT_EQ(StatusLine(reply), c.status);
        const std::string header = testing::HeaderBlock(reply);
        if (*c.connection == '\0') {
            EXPECT_EQ(header.find("Connection:"), std::string::npos);
        } else {
            // The CR LF on both sides makes this match a complete header line rather than part of
            // another one.
            EXPECT_NE(header.find(std::string("\r\n") + c.connection + "\r\n"), std::string::npos);
        }
        // Matters for the FOO and DELETE rows: they name a page that exists, and it must not be
        // served to them.
        EXPECT_EQ(reply.find("<html>start</html>"), std::string::npos);
    }
}

TEST_F(HttpServerTest, RefusesAnOversizedBodyWithoutReadingIt) {
    TestConnection connection(port());
    // The header announces 5 MiB; none of it is sent, so the answer comes from the header.
    ASSERT_TRUE(
        connection.Send("POST /soap/Read HTTP/1.1\r\nHost: h\r\nContent-Length: 5242880\r\n"
                        "Expect: 100-continue\r\n\r\n"));
    std::string received;
    ASSERT_TRUE(connection.ReadUntilClosed(&received));
    // This is the first status line of everything received, so no "100 Continue" came before the
    // refusal, although the client asked for one.
    EXPECT_EQ(StatusLine(received), "HTTP/1.1 413 Request Entity Too Large");
    EXPECT_TRUE(m_echo.called().empty());
}

TEST_F(HttpServerTest, RefusesAnOversizedHeader) {
    TestConnection connection(port());
    // The header block is complete and names an existing page, so its size is the only ground for
    // refusing it.
    ASSERT_TRUE(connection.Send("GET /index.html HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') +
                                "\r\n\r\n"));
    std::string received;
    ASSERT_TRUE(connection.ReadUntilClosed(&received));
    EXPECT_EQ(StatusLine(received), "HTTP/1.1 431 Request Header Fields Too Large");
}

class SmallLimitServerTest : public HttpServerTest {
protected:
    // Static because it runs as the argument of the base constructor, before this object's own
    // part exists. The same holds for the option functions of the other fixtures.
    static HttpServerOptions SmallLimits() {
        HttpServerOptions options;
        options.maxBodyBytes = 1024;
        options.readTimeout = std::chrono::milliseconds(300);
        return options;
    }
    SmallLimitServerTest() : HttpServerTest(SmallLimits()) {}
};

TEST_F(SmallLimitServerTest, RefusesAChunkedBodyThatGrowsPastTheLimit) {
    TestConnection connection(port());
    std::string request =
        "POST /soap/Read HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk is 0x200 = 512 bytes, below the limit by itself. Two make exactly 1024 and the
    // third brings 1536, so the server must add up the sizes. The final zero chunk is never sent,
    // so the refusal has to come while the body is still arriving.
    for (int i = 0; i < 3; ++i) {
        request += "200\r\n" + std::string(512, 'x') + "\r\n";
    }
    ASSERT_TRUE(connection.Send(request));
    std::string received;
    ASSERT_TRUE(connection.ReadUntilClosed(&received));
    EXPECT_EQ(StatusLine(received), "HTTP/1.1 413 Request Entity Too Large");
    EXPECT_TRUE(m_echo.called().empty());
}

TEST_F(SmallLimitServerTest, ASilentClientNeitherStallsOthersNorStays) {
    TestConnection silent(port());
    TestConnection halfway(port());
    // Unlike `silent`, this client sends a full head and 2 of the 100 announced bytes, so the wait
    // for a body is covered as well as the wait for a request.
    ASSERT_TRUE(
        halfway.Send("POST /soap/Read HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n<x"));
    // Others are served while both wait on the loop...
    EXPECT_EQ(Exchange(port(), PostRequest("/soap/Read", "<x/>")), ClosingReadEcho());
    // ... and both are dropped once their time is up, without an answer.
    std::string received;
    EXPECT_TRUE(silent.ReadUntilClosed(&received));
    EXPECT_EQ(received, "");
    EXPECT_TRUE(halfway.ReadUntilClosed(&received));
    EXPECT_EQ(received, "");
    // The one call is that of the Exchange above; the half-sent request never reached an
    // operation.
    EXPECT_EQ(m_echo.called().size(), 1u);
}

class OneConnectionServerTest : public HttpServerTest {
protected:
    static HttpServerOptions OneConnection() {
        HttpServerOptions options;
        options.maxConnections = 1;
        return options;
    }
    OneConnectionServerTest() : HttpServerTest(OneConnection()) {}
};

TEST_F(OneConnectionServerTest, ClosesConnectionsBeyondTheLimit) {
    TestConnection first(port());
    // The head is left without its blank line, so this connection is still in use and holds the
    // only slot when the second one arrives.
    ASSERT_TRUE(first.Send("POST /soap/Read HTTP/1.1\r\nHost: h\r\n"));
    TestConnection second(port());
    std::string received;
    EXPECT_TRUE(second.ReadUntilClosed(&received));
    // A connection over the limit is closed without a single byte, not even an error reply.
    EXPECT_EQ(received, "");
    // The connection within the limit is served as usual.
    ASSERT_TRUE(first.Send("Content-Length: 4\r\nConnection: close\r\n\r\n<x/>"));
    EXPECT_EQ(first.ReadResponse(), ClosingReadEcho());
}

// A few peers holding every slot with connections that send little must not keep a client
// that behaves out.
class CrowdedServerTest : public HttpServerTest {
protected:
    // Two peers with 4 connections each fill the 8 slots exactly, without either exceeding its own
    // limit.
    static HttpServerOptions FewSlots() {
        HttpServerOptions options;
        options.maxConnections = 8;
        options.maxConnectionsPerPeer = 4;
        return options;
    }
    CrowdedServerTest() : HttpServerTest(FewSlots()) {}
};

TEST_F(CrowdedServerTest, IdleAndTricklingPeersCannotHoldEverySlot) {
    using namespace std::chrono_literals;
    // Keeps the connections open until the test ends; destroying one would free its slot.
    std::vector<std::unique_ptr<TestConnection>> attackers;
    // The server tells peers apart by address. The client below does not use either of these
    // addresses, so it counts as a third peer and their limit does not apply to it.
    for (const char* peer : {"127.0.0.2", "127.0.0.3"}) {
        for (int i = 0; i < 4; ++i) {
            attackers.push_back(std::make_unique<TestConnection>(port(), 2s, peer));
            ASSERT_TRUE(attackers.back()->connected());
            ASSERT_TRUE(attackers.back()->Send(i % 2 == 0 ? "P" : ""));  // idle or a trickle
        }
    }
    // One peer may not take a fifth slot: that connection is closed at once.
    TestConnection fifth(port(), 2s, "127.0.0.2");
    EXPECT_TRUE(fifth.ReadUntilClosed());
    std::this_thread::sleep_for(300ms);  // past the moments in which a new connection is spared

    // Every slot is taken; the client that behaves gets the slot of one that sent least.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(port(), PostRequest("/soap/Read", "<x/>")), ClosingReadEcho());
    // A slot that only came free after a long wait would fail here, so the server has to make room
    // promptly.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(SmallLimitServerTest, ATricklingRequestGetsOneDeadlineForHeadAndBody) {
    using namespace std::chrono_literals;
    // The client waits far longer than the server's 300 ms, so a close seen here is the server's
    // doing.
    TestConnection trickle(port(), 5s);
    const std::string request =
        "POST /soap/Read HTTP/1.1\r\nHost: h\r\nContent-Length: 40\r\n\r\n" + std::string(40, 'x');
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    for (char c : request) {
        // A send can still succeed just after the server has closed, and fails only once the reset
        // has come back. The loop may therefore run a few bytes past the deadline.
        if (!trickle.Send(std::string_view(&c, 1))) {
            closed = true;
            break;
        }
        std::this_thread::sleep_for(50ms);  // each byte well within the time-out of 300 ms
    }
    closed = closed || trickle.ReadUntilClosed();
    EXPECT_TRUE(closed);
    // The whole request had 300 ms: it is dropped long before its 4.5 s of trickling end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(m_echo.called().empty());
}

// Long requests held on the serial worker, on the side pool and on one of two socket loops
// at once: a cheap request is still answered meanwhile, a second serial request waits for the
// first, and each is answered once let go.
TEST(HttpServerRoutes, ACheapRequestIsAnsweredWhileLongOnesRunOnEveryRoute) {
    // These are shared between the handler's threads and the test, with `lock` guarding `release`
    // and `held`. They are declared before the server because its handler refers to them until the
    // server is gone.
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    int held = 0;
    HttpServerOptions twoLoops;
    // The "/loop" request blocks one socket loop while it is held, which leaves the other to
    // answer "/status".
    twoLoops.socketLoops = 2;
    testing::ServerThread server(
        [&](const HttpRequest& request) {
            if (request.path != "/status") {
                std::unique_lock hold(lock);
                ++held;
                changed.notify_all();
                // The condition covers spurious wake-ups and also late arrivals: the second serial
                // request starts after `release` is set and passes straight through.
                changed.wait(hold, [&] { return release; });
            }
            // Echoing the path lets the test check that each connection got the answer to its own
            // request.
            return XmlReply(text::Utf8ToWide(request.path));
        },
        twoLoops,
        [](const HttpRequest& request) {
            // The prefix catches both "/serial" and "/serial-next", which puts them on the same
            // worker. "/loop" and "/status" fall through to the socket loops.
            if (request.path.starts_with("/serial")) {
                return HttpRequestRoute::kSerialWorker;
            }
            return request.path == "/pool" ? HttpRequestRoute::kSidePool
                                           : HttpRequestRoute::kSocketLoop;
        });
    const std::vector<std::string> longPaths = {"/serial", "/pool", "/loop", "/serial-next"};
    std::vector<std::unique_ptr<TestConnection>> slow;
    for (const std::string& path : longPaths) {
        slow.push_back(std::make_unique<TestConnection>(server.port()));
        ASSERT_TRUE(slow.back()->Send(PostRequest(path, "")));
    }
    {
        std::unique_lock hold(lock);
        // Four long requests were sent but only three can be held, as the two serial ones share a
        // worker. Waiting gives up the lock so that handlers can count themselves, and the 5 s
        // turn a stuck route into a failure.
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(5), [&] { return held == 3; }));
    }
    EXPECT_EQ(Body(Exchange(server.port(), PostRequest("/status", ""))), "/status");
    {
        std::lock_guard hold(lock);
        EXPECT_EQ(held, 3);  // the second serial request has not begun
        // Set under the lock, so that a handler between testing the condition and going to sleep
        // cannot miss the notification.
        release = true;
    }
    changed.notify_all();
    for (std::size_t i = 0; i < longPaths.size(); ++i) {
        // The requests may finish in any order, but each has its own connection, so its answer
        // waits there until it is read.
        EXPECT_EQ(Body(slow[i]->ReadResponse()), longPaths[i]);
    }
}

TEST(HttpServerListen, TriesTheNextPortsWhenOneIsTaken) {
    HttpServer first([](const HttpRequest&) { return HttpResponse{}; }, {});
    // The first argument is the port, with 0 for the system's choice, and the second is how many
    // following ports may be tried. The result is the port opened, or 0 for none. `first` stays
    // alive to the end, which keeps the port taken.
    const int taken = first.Listen(0, 0);
    ASSERT_NE(taken, 0);
    HttpServer second([](const HttpRequest&) { return HttpResponse{}; }, {});
    const int opened = second.Listen(taken, 5);
    EXPECT_GT(opened, taken);
    EXPECT_LE(opened, taken + 5);
    HttpServer third([](const HttpRequest&) { return HttpResponse{}; }, {});
    // With no further ports allowed, a taken port means failure, reported as 0.
    EXPECT_EQ(third.Listen(taken, 0), 0);
}

}  // namespace
}  // namespace torvik::web
