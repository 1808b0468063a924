/*
 * Tests CVWebHost in process, without a socket: a request is built, handed to Handle or Route, and
 * the reply bytes or the chosen route are compared. Handle picks an operation from the SOAPAction
 * header or the path, gives it the normalised body and wraps its text in a reply; paths outside
 * the handlers are redirects or static files. Most tests plug in echo operations, so the reply
 * shows what an operation received and the recorded names show which one ran. The others install
 * their own lambdas to fix a reply or to throw.
 */
#include "web/web_host.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "http_test_client.h"
#include "web/http_replies.h"
#include "web_test_support.h"

namespace torvik::web {
namespace {

using testing::EchoOperations;
using testing::ScratchFolder;

// The inner quotes belong to the header value, as SOAP clients send it. The operation is what
// follows the last slash, here Read.
constexpr std::string_view kReadAction = "\"http://opcfoundation.org/webservices/XMLDA/1.0/Read\"";

class WebHostTest : public ::testing::Test {
protected:
    // The page must exist before a request is made: the static file test reads it back byte for
    // byte.
    WebHostTest() { m_root.Write("index.html", "<html>start</html>"); }

    // An empty defaultPage makes "/" redirect to index.html. The name "hub" and port 8080 appear
    // in a redirect only when the request has no usable Host header.
    CVWebHost MakeHost(const WebOperations& operations, std::string defaultPage = "") {
        return CVWebHost(WebHostSettings{m_root.path(), std::move(defaultPage), "hub", 8080},
                         operations);
    }
    // Returns the whole reply, with status line and headers, so callers cut out the part they
    // compare. It calls Handle directly; the route a server would choose plays no part here.
    std::string Post(const CVWebHost& host, std::string url, std::string body,
                     std::vector<HttpHeader> headers = {}) {
        return host
            .Handle(MakeHttpRequest("POST", std::move(url), std::move(headers), std::move(body)))
            .bytes;
    }

    ScratchFolder m_root;
    // The operations made from this capture its address, so it has to outlive each host. That
    // holds because the hosts are locals of the test bodies.
    EchoOperations m_echo;
};

TEST_F(WebHostTest, DispatchesBySoapActionOrByPathSegment) {
    const CVWebHost host = MakeHost(m_echo.Make());
    // The echo puts the request between tags of its own name, so "<x/>" sent to Read comes back as
    // "<Read><x/></Read>".
    const std::string expected = testing::Body(XmlReply(L"<Read><x/></Read>").bytes);
    EXPECT_EQ(
        testing::Body(Post(host, "/soap", "<x/>", {{"SOAPAction", std::string(kReadAction)}})),
        expected);
    EXPECT_EQ(testing::Body(Post(host, "/soap/Read", "<x/>")), expected);
    // Only the segment right after "/soap" names the operation; further segments are ignored.
    EXPECT_EQ(testing::Body(Post(host, "/soap/Read/extra", "<x/>")), expected);
    EXPECT_EQ(testing::Body(Post(host, "/goform/Read", "<x/>")), expected);
    // The action wins over the path for "/soap"; "/goform" looks at the path only.
    Post(host, "/soap/Browse", "", {{"SOAPAction", "urn:x/Write"}});
    // The header says Write, but Browse must be recorded, since this handler does not consult the
    // action.
    Post(host, "/goform/Browse", "", {{"SOAPAction", "urn:x/Write"}});
    // An empty action leaves the operation to the path, quoted or not.
    Post(host, "/soap/GetStatus", "", {{"SOAPAction", "\"\""}});
    Post(host, "/soap/Subscribe", "", {{"SOAPAction", ""}});
    // Blanks and quotes are stripped from both ends, so this value counts as empty and the path's
    // Browse is used.
    Post(host, "/soap/Browse", "", {{"SOAPAction", " \" \" "}});
    // One name per post, in the order sent: four times Read, then Write from the action, Browse
    // from "/goform", and the three operations taken from the path. A wrong dispatch shows up at
    // its own position.
    EXPECT_EQ(m_echo.called(),
              (std::vector<std::wstring>{L"Read", L"Read", L"Read", L"Read", L"Write", L"Browse",
                                         L"GetStatus", L"Subscribe", L"Browse"}));
}

// Files, GetStatus and short reads stay on the socket loop; long reads and every Browse go to
// the side pool; whatever changes or holds the whole project is serial.
TEST_F(WebHostTest, RoutesEachRequestByWhatItCostsAndWhetherItChanges) {
    const CVWebHost host = MakeHost(m_echo.Make());
    // One character past the limit is the shortest body that must leave the loop. It is blanks
    // rather than XML, so the expected route comes from the length alone.
    const std::string longBody(kLongestReadOnTheLoop + 1, ' ');
    struct Case {
        std::string method;
        std::string url;
        std::string body;
        std::vector<HttpHeader> headers;
        HttpRequestRoute route;
    };
    // Two rows have a header and a path that disagree: "/soap/Write" with a Read action is routed
    // as a Read, and "/soap/Read" with a Write action as a Write. Routing has to resolve the name
    // as dispatch does, or a write could run beside other requests. The GetConfig row uses GET to
    // show that the form decides, not the method.
    const std::vector<Case> cases = {
        {"GET", "/index.html", "", {}, HttpRequestRoute::kSocketLoop},
        {"GET", "/", "", {}, HttpRequestRoute::kSocketLoop},
        {"POST", "/soap/GetStatus", "<x/>", {}, HttpRequestRoute::kSocketLoop},
        {"POST", "/goform/GetStatus", "<x/>", {}, HttpRequestRoute::kSocketLoop},
        {"POST", "/soap/Read", "<x/>", {}, HttpRequestRoute::kSocketLoop},
        {"POST",
         "/soap/Write",
         "<x/>",
         {{"SOAPAction", std::string(kReadAction)}},
         HttpRequestRoute::kSocketLoop},
        {"POST", "/goform/GetProperties", "<x/>", {}, HttpRequestRoute::kSocketLoop},
        {"POST", "/soap/Read", longBody, {}, HttpRequestRoute::kSidePool},
        {"POST", "/soap/GetProperties", longBody, {}, HttpRequestRoute::kSidePool},
        {"POST", "/soap/Browse", "<x/>", {}, HttpRequestRoute::kSidePool},
        {"POST",
         "/soap/Read",
         "<x/>",
         {{"SOAPAction", "urn:x/Write"}},
         HttpRequestRoute::kSerialWorker},
        {"POST", "/soap/Subscribe", "<x/>", {}, HttpRequestRoute::kSerialWorker},
        {"POST", "/soap/SubscriptionPolledRefresh", "<x/>", {}, HttpRequestRoute::kSerialWorker},
        {"POST", "/goform/SubscriptionCancel", "<x/>", {}, HttpRequestRoute::kSerialWorker},
        {"GET", "/goform/GetConfig", "", {}, HttpRequestRoute::kSerialWorker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.url);
        EXPECT_EQ(host.Route(MakeHttpRequest(c.method, c.url, c.headers, c.body)), c.route);
    }
}

TEST_F(WebHostTest, AnswersMissingAndUnknownFormsWithErrorPages) {
    const CVWebHost host = MakeHost(m_echo.Make());
    struct Case {
        std::string url;
        std::vector<HttpHeader> headers;
        std::string message;
    };
    // The messages are searched for in the body, so each row gives only the part that matters. In
    // the last row %3Cb%3E is first decoded to <b> and then escaped as &lt;b&gt;.
    const Case cases[] = {
        {"/soap", {}, "Missing form name"},
        {"/goform", {}, "Missing form name"},
        // An action without a "/" names nothing, whatever the path says.
        {"/soap/Read", {{"SOAPAction", "Read"}}, "Missing form name"},
        {"/soap", {{"SOAPAction", "\"urn:x/Foo\""}}, "Form Foo is not defined"},
        // An empty action on "/soap" alone names nothing either.
        {"/soap", {{"SOAPAction", "\"\""}}, "Missing form name"},
        {"/goform/read", {}, "Form read is not defined"},  // names are case-sensitive
        // A name chosen by the client is shown as text, never as markup.
        {"/goform/%3Cb%3E", {}, "Form &lt;b&gt; is not defined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string reply = Post(host, c.url, "", c.headers);
        // An unknown form is reported in the page text, not in the status, which stays 200.
        EXPECT_EQ(testing::StatusLine(reply), "HTTP/1.1 200 OK");
        // The Server line marks a page written by the host; the header block in front of an
        // operation's reply has no such line.
        EXPECT_NE(reply.find("\r\nServer: Velmora-Webs\r\n"), std::string::npos);
        EXPECT_NE(testing::Body(reply).find(c.message), std::string::npos) << reply;
    }
    // None of the rows may reach an operation, not even the one whose path names Read.
    EXPECT_TRUE(m_echo.called().empty());
}

TEST_F(WebHostTest, OperationsNotYetProvidedAreUnknownForms) {
    // Left as constructed: the operation map has no entries and configurationText is not set. Both
    // gaps must give the same page as a name that does not exist.
    WebOperations operations;
    const CVWebHost host = MakeHost(operations);
    EXPECT_NE(Post(host, "/soap/GetStatus", "").find("Form GetStatus is not defined"),
              std::string::npos);
    EXPECT_NE(Post(host, "/goform/GetConfig", "").find("Form GetConfig is not defined"),
              std::string::npos);
}

TEST_F(WebHostTest, NormalisesPrefixesBeforeTheOperationRuns) {
    const CVWebHost host = MakeHost(m_echo.Make());
    // The echo makes the normalised request visible. SOAP-ENV becomes soap, the ns1 prefix is
    // dropped from element names, and the attribute value "ns1:x" is left as it was. The outermost
    // Read element in the expected text comes from the echo, not from the request.
    const std::string reply =
        Post(host, "/soap/Read",
             "<SOAP-ENV:Envelope><SOAP-ENV:Body><ns1:Read><ns1:Options ReturnErrorText=\"ns1:x\"/>"
             "</ns1:Read></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    EXPECT_EQ(testing::Body(reply),
              "<Read><soap:Envelope><soap:Body><Read><Options ReturnErrorText=\"ns1:x\"/></Read>"
              "</soap:Body></soap:Envelope></Read>");
    // A body that is not UTF-8 reaches the operation as an empty text.
    EXPECT_EQ(testing::Body(Post(host, "/soap/Read", "<a>\xFF</a>")), "<Read></Read>");
}

TEST_F(WebHostTest, GetConfigIgnoresTheRequest) {
    const CVWebHost host = MakeHost(m_echo.Make());
    // An empty body, broken markup and a bare envelope give identical replies, because
    // configurationText takes no argument and the body has no way to influence it.
    for (const char* body : {"", "<garbage", "<soap:Envelope/>"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(Post(host, "/soap/GetConfig", body), XmlReply(L"<Project/>").bytes);
    }
}

TEST_F(WebHostTest, ReplyIsUtf8UnderTheFixedHeaderBlock) {
    WebOperations operations;
    // Returns one letter outside ASCII, so that the character count and the byte count of the
    // reply differ.
    operations.operations["GetStatus"] = [](std::wstring_view) {
        return std::wstring(L"<r>\u00E4</r>");
    };
    const CVWebHost host = MakeHost(operations);
    // The length counts UTF-8 bytes: 3 for the opening tag, 2 for the letter and 4 for the closing
    // tag make 9, though the text has 8 characters. The comparison covers every byte, including
    // the missing blank after "Content-Type:".
    EXPECT_EQ(Post(host, "/soap/GetStatus", ""),
              "HTTP/1.1 200 OK\r\n"
              "Expires: Thu, 01-Jan-1970 00:00:01 GMT\r\n"
              "Cache: no-cache\r\n"
              "max-age: 0\r\n"
              "s-maxage: 0\r\n"
              "Cache-Control: no-cache, no-store, must-revalidate\r\n"
              "Content-Type:text/xml; charset=utf-8\r\n"
              "Content-Length: 9\r\n"
              "\r\n"
              "<r>\xC3\xA4</r>");
}

TEST_F(WebHostTest, AnOperationThatThrowsGetsAServerError) {
    WebOperations operations;
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    operations.operations["Read"] = [](std::wstring_view) -> std::wstring {
        throw std::runtime_error("broken");
    };
    const CVWebHost host = MakeHost(operations);
    // Handle turns the exception into a reply instead of letting it escape to its caller.
    EXPECT_EQ(testing::StatusLine(Post(host, "/soap/Read", "")),
              "HTTP/1.1 500 Internal Server Error");
}

TEST_F(WebHostTest, AnOperationThatRefusesTheRequestGetsASoapFault) {
    WebOperations operations;
    operations.operations["Subscribe"] = [](std::wstring_view) -> std::wstring {
        // A SoapFault carries a code and a text. The host adds the opc prefix to the code and
        // escapes the text, so "<now>" arrives as "&lt;now&gt;".
        throw SoapFault{L"E_OUTOFMEMORY", L"full <now>"};
    };
    const CVWebHost host = MakeHost(operations);
    const std::string reply = Post(host, "/soap/Subscribe", "");
    // The status is the same as for any other exception; the XML body with the fault is what tells
    // the client why it was refused.
    EXPECT_EQ(testing::StatusLine(reply), "HTTP/1.1 500 Internal Server Error");
    EXPECT_NE(reply.find("Content-Type:text/xml; charset=utf-8"), std::string::npos);
    EXPECT_NE(reply.find("<faultcode>opc:E_OUTOFMEMORY</faultcode>"
                         "<faultstring>full &lt;now&gt;</faultstring>"),
              std::string::npos);
}

TEST_F(WebHostTest, HomePageRedirectsToTheDefaultPage) {
    struct Case {
        std::string defaultPage;
        std::vector<HttpHeader> headers;
        std::string location;
    };
    const Case cases[] = {
        {"", {{"Host", "10.0.0.5:8080"}}, "http://10.0.0.5:8080/index.html"},
        {"start.html", {{"Host", "hub"}}, "http://hub/start.html"},
        // Without a Host header the server's own name and port are used...
        {"", {}, "http://hub:8080/index.html"},
        // ... and also when the header holds anything but a host and port.
        {"", {{"Host", "evil\">x"}}, "http://hub:8080/index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // The default page is a setting of the host, so each row needs a host of its own.
        const CVWebHost host = MakeHost(m_echo.Make(), c.defaultPage);
        const std::string reply = host.Handle(MakeHttpRequest("GET", "/", c.headers, "")).bytes;
        EXPECT_EQ(testing::StatusLine(reply), "HTTP/1.0 302 Redirect");
        // The line breaks on both sides pin the whole header line, so extra text after the address
        // would fail the test.
        EXPECT_NE(reply.find("\r\nLocation: " + c.location + "\r\n"), std::string::npos) << reply;
        EXPECT_NE(reply.find("\r\nServer: Velmora-Webs\r\n"), std::string::npos);
    }
}

TEST_F(WebHostTest, OtherPathsAreStaticFiles) {
    const CVWebHost host = MakeHost(m_echo.Make());
    const std::string page = host.Handle(MakeHttpRequest("GET", "/index.html", {}, "")).bytes;
    // Static files are answered as HTTP/1.0, while operation replies say HTTP/1.1.
    EXPECT_EQ(testing::StatusLine(page), "HTTP/1.0 200 OK");
    EXPECT_EQ(testing::Body(page), "<html>start</html>");
    // A prefix match is enough for the SOAP handler, as for every handler.
    EXPECT_NE(Post(host, "/soapy", "").find("Missing form name"), std::string::npos);
    EXPECT_EQ(testing::StatusLine(host.Handle(MakeHttpRequest("GET", "/none.html", {}, "")).bytes),
              "HTTP/1.1 404 Site or Page Not Found");
}

}  // namespace
}  // namespace torvik::web
