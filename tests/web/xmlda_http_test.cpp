// The XML-DA operations end to end over real HTTP on loopback: the host's dispatch, the
// request normalisation and the reply header block in front of the operations.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/text/utf.h"
#include "tests/web/http_test_client.h"
#include "tests/web/web_test_support.h"
#include "tests/web/xmlda_messages.h"
#include "tests/web/xmlda_test_project.h"
#include "web/web_host.h"

namespace torvik::web::soap {
namespace {

// Runs the real service behind a CVWebHost and a server thread, so a request passes through
// sockets, dispatch, normalisation and the operation before its reply is checked.
class XmlDaHttpTest : public ::testing::Test {
protected:
    XmlDaHttpTest() {
        app::CVGroup* group = project.AddGroup(L"G");
        project.AddItem(group, L"Tank.Level", com::Variant(1.5f));
        // This item and the next differ only by the prefix. If normalisation stripped "ns1:" from
        // item names, a write meant for this one would land on "x".
        project.AddItem(group, L"ns1:x", com::Variant(L"old"));
        project.AddItem(group, L"x", com::Variant(L"other"));
        WebThreadServices services;
        InstallXmlDaOperations(services, service);
        // The local services object ends with this constructor, so the operations are kept in a
        // member that lives as long as the host.
        operations = services.operations;
        WebHostSettings settings;
        settings.webRoot = folder.path();
        settings.hostName = "hub";
        host.emplace(settings, operations);
        // The host has to exist before this line: the server's thread starts here, and its handler
        // dereferences host for each request.
        server.emplace([this](const HttpRequest& request) { return host->Handle(request); });
    }

    // The headers argument is raw header text, in which each line brings its own line break.
    std::string Post(std::string_view path, std::string_view body, std::string_view headers = {}) {
        return testing::Exchange(server->port(), testing::PostRequest(path, body, headers));
    }

    // The order of the members matters. The service holds pointers to the document, clock and
    // writer, so it comes after them. Destruction runs in reverse: the server goes first and joins
    // its thread, and only then do the host, the service and the project go.
    testing::TestProject project;
    system::FakeClock clock;
    testing::RecordingWriter writer;
    CVXmlDaService service{{.document = &project.document, .clock = &clock, .writer = &writer}};
    testing::ScratchFolder folder;
    WebOperations operations;
    std::optional<CVWebHost> host;
    std::optional<testing::ServerThread> server;
};

TEST_F(XmlDaHttpTest, ReadByActionHeaderWhateverPrefixesTheClientChose) {
    const std::string bodies[] = {
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:ns1=\"http://opcfoundation.org/webservices/XMLDA/1.0/\"><SOAP-ENV:Body>"
        "<ns1:Read><ns1:Options ReturnItemName=\"true\" ClientRequestHandle=\"h\"/><ns1:ItemList>"
        "<ns1:Items ItemName=\"tank.level\"/></ns1:ItemList></ns1:Read></SOAP-ENV:Body>"
        "</SOAP-ENV:Envelope>",
        // As a client that builds its messages from the service description writes them.
        "<soap-env:Envelope xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<soap-env:Body><ns0:Read xmlns:ns0=\"http://opcfoundation.org/webservices/XMLDA/1.0/\">"
        "<ns0:Options ReturnItemName=\"true\" ClientRequestHandle=\"h\"/><ns0:ItemList>"
        "<ns0:Items ItemName=\"tank.level\"/></ns0:ItemList></ns0:Read></soap-env:Body>"
        "</soap-env:Envelope>",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        // The path names no operation, so the Read can only come from the action header.
        const std::string response =
            Post("/soap", body,
                 "SOAPAction: \"http://opcfoundation.org/webservices/XMLDA/1.0/Read\"\r\n");
        EXPECT_EQ(testing::StatusLine(response), "HTTP/1.1 200 OK");
        EXPECT_NE(testing::HeaderBlock(response).find("Content-Type:text/xml; charset=utf-8\r\n"),
                  std::string::npos);
        const std::string reply = testing::Body(response);
        EXPECT_NE(reply.find("ClientRequestHandle=\"h\""), std::string::npos);
        // The item was added as "Tank.Level". The lookup ignores case, and the reply repeats the
        // name as the client spelled it. VT_R4 follows from the float the item was created with.
        EXPECT_NE(reply.find("<Items ValueTypeQualifier=\"VT_R4\" ItemName=\"tank.level\">"),
                  std::string::npos);
        // 1.5 is exact in binary, so its text does not depend on rounding.
        EXPECT_NE(reply.find(">1.5</Value>"), std::string::npos);
    }
}

// The request's prefixes are renamed in names only: a written text and an item name keep
// what looks like a prefix.
TEST_F(XmlDaHttpTest, WrittenTextsAndItemNamesKeepPrefixLikeParts) {
    const std::string reply = testing::Body(
        Post("/soap/Write",
             "<SOAP-ENV:Envelope><SOAP-ENV:Body><ns1:Write><ns1:ItemList><ns1:Items "
             "ItemName=\"ns1:x\"><ns1:Value>price ns1:42 SOAP-ENV</ns1:Value></ns1:Items>"
             "</ns1:ItemList></ns1:Write></SOAP-ENV:Body></SOAP-ENV:Envelope>"));
    // The reply may arrive before the writer has been called, so the recorded writes are read only
    // after the service has finished them.
    service.WaitForWrites();
    const std::vector<testing::RecordingWriter::Write> writes = writer.Writes();
    // Stops the test here when the count is wrong, because the next lines index the first write.
    ASSERT_EQ(writes.size(), 1u) << reply;
    EXPECT_EQ(writes[0].itemId, L"ns1:x");
    EXPECT_EQ(com::BstrView(writes[0].value.bstrVal), L"price ns1:42 SOAP-ENV");
    EXPECT_NE(reply.find(">price ns1:42 SOAP-ENV</Value>"), std::string::npos);
}

TEST_F(XmlDaHttpTest, EveryOperationIsReachableByPath) {
    // Walks the host's own list of names, so a name added there is covered without changing this
    // loop. The bodies are empty, yet each operation must still answer in its own form.
    for (std::string_view name : kFormNames) {
        SCOPED_TRACE(std::string(name));
        const std::string reply = testing::Body(Post("/goform/" + std::string(name), ""));
        if (name == "GetConfig") {
            EXPECT_NE(reply.find("<Torvik"), std::string::npos);  // the project file's form
        } else if (name == "SubscriptionCancel") {
            // This reply is recognised by its response element; the result element with a receive
            // time, expected of the others, is not looked for.
            EXPECT_NE(reply.find("<SubscriptionCancelResponse"), std::string::npos);
        } else {
            EXPECT_NE(reply.find("<" + std::string(name) + "Result RcvTime="), std::string::npos);
        }
    }
}

// Reads on several socket loops and on the side pool at once, while writes, subscriptions and
// polls run on the serial worker and the values change: every reply is whole and well-formed.
TEST_F(XmlDaHttpTest, ConcurrentReadsBesideWritesAndSubscriptionsGetWholeReplies) {
    HttpServerOptions threeLoops;
    threeLoops.socketLoops = 3;
    // The fixture's server has no router, so this test starts a second one that has. Being a
    // local, it is stopped before the host it calls is destroyed.
    testing::ServerThread routed([this](const HttpRequest& r) { return host->Handle(r); },
                                 threeLoops,
                                 [this](const HttpRequest& r) { return host->Route(r); });
    // Wraps the body in an envelope, sends it as UTF-8 and returns the reply's body as wide text.
    // The client threads share it and each call makes its own exchange.
    const auto post = [&routed](std::string_view operation, const std::wstring& body) {
        return text::Utf8ToWide(testing::Body(testing::Exchange(
            routed.port(), testing::PostRequest("/soap/" + std::string(operation),
                                                text::WideToUtf8(testing::Envelope(body))))));
    };
    // Alternates the two items, so that a request for 3 reads Tank.Level, x, Tank.Level. Both are
    // being changed by other threads meanwhile.
    const auto readOf = [](std::size_t items) {
        std::wstring body = L"<Read><Options ReturnItemName=\"true\"/><ItemList>";
        for (std::size_t i = 0; i < items; ++i) {
            body += i % 2 == 0 ? L"<Items ItemName=\"Tank.Level\"/>" : L"<Items ItemName=\"x\"/>";
        }
        return body + L"</ItemList></Read>";
    };
    // 2000 items make a body past what a loop answers itself: that read runs on the side pool.
    const std::vector<std::size_t> readSizes = {1, 50, 2000};
    constexpr int kRounds = 12;
    // Counts failures from all client threads; it is atomic because they run at once, and it is
    // compared once at the end.
    std::atomic<int> bad{0};
    std::vector<std::thread> clients;
    for (std::size_t size : readSizes) {
        for (int client = 0; client < 2; ++client) {
            // The size is copied because the loop variable is gone or changed by the time the
            // thread reads it. The rest is captured by reference and outlives the threads, which
            // are joined below.
            clients.emplace_back([&, size] {
                const std::wstring request = readOf(size);
                for (int round = 0; round < kRounds; ++round) {
                    const testing::Reply reply(post("Read", request));
                    // The reply must hold one element per requested item, repeated names included,
                    // and the envelope's closing tag. A truncated reply or one mixed with another
                    // fails at least one of these checks.
                    if (!reply.Parsed() || reply.Count(L"<Items ") != size ||
                        !reply.Contains(L"</soap:Envelope>")) {
                        ++bad;
                    }
                }
            });
        }
    }
    // One client runs these steps in sequence, since the poll and the cancel need the handle that
    // the subscribe returned.
    clients.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            const testing::Reply written(
                post("Write", L"<Write><ItemList><Items ItemName=\"x\"><Value>w" +
                                  std::to_wstring(round) + L"</Value></Items></ItemList></Write>"));
            const testing::Reply subscribed(
                post("Subscribe",
                     L"<Subscribe ReturnValuesOnReply=\"true\"><ItemList><Items "
                     L"ItemName=\"Tank.Level\"/></ItemList></Subscribe>"));
            const std::wstring handle = subscribed.ResponseAttribute(L"ServerSubHandle");
            const testing::Reply polled(
                post("SubscriptionPolledRefresh",
                     L"<SubscriptionPolledRefresh ReturnAllItems=\"true\"><ServerSubHandles>" +
                         handle + L"</ServerSubHandles></SubscriptionPolledRefresh>"));
            const testing::Reply cancelled(
                post("SubscriptionCancel",
                     L"<SubscriptionCancel ServerSubHandle=\"" + handle + L"\"/>"));
            for (const testing::Reply* reply : {&written, &subscribed, &polled, &cancelled}) {
                if (!reply->Parsed()) {
                    ++bad;
                }
            }
            // A well-formed reply without a handle would pass the parse check, so it is counted
            // separately.
            if (handle.empty()) {
                ++bad;
            }
        }
    });
    std::atomic<bool> done{false};
    std::thread source([&] {
        app::CVItem* level = nullptr;
        {
            // The project lock covers the lookup only. The pointer is used after its release, and
            // holding the lock in the loop below would stall the requests this test wants to run
            // alongside.
            std::lock_guard lock(project.document.ProjectLock());
            level = project.document.FindItem(L"Tank.Level");  // stays linked all along
        }
        for (float value = 0; !done; value += 1) {
            (void)level->UpdateValue(com::Variant(value), 0xC0);
        }
    });
    for (std::thread& client : clients) {
        client.join();
    }
    // Set only after the clients have been joined, so the value keeps changing during all their
    // rounds. Without it the source thread would never end and the join would hang.
    done = true;
    source.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace torvik::web::soap
