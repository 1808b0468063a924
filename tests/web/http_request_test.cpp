/*
 * Checks how MakeHttpRequest turns a method, a URL, a header list and a body into what a handler
 * reads: request variables, a decoded path, the raw query and the joined query text. Each test
 * builds its requests from literals and shares no state with the others, so they can run in any
 * order.
 */
#include "web/http_request.h"

#include <gtest/gtest.h>

namespace torvik::web {
namespace {

TEST(HttpRequest, HeadersBecomeRequestVariables) {
    const HttpRequest request = MakeHttpRequest("POST", "/soap",
                                                {{"soapaction", "\"urn:x/Read\""},
                                                 {"Content-Type", "text/xml"},
                                                 {"Content-Length", "0"},
                                                 {"X-Client-Name", "tester"}},
                                                "");
    EXPECT_TRUE(request.hasSoapAction);
    EXPECT_EQ(request.Variable("SOAPAction"), "\"urn:x/Read\"");
    EXPECT_EQ(request.Variable("CONTENT_TYPE"), "text/xml");
    EXPECT_EQ(request.Variable("CONTENT_LENGTH"), "0");
    // A header name is put in capitals, its dashes become underscores and HTTP_ goes in front; the
    // two Content headers are also found without that prefix.
    EXPECT_EQ(request.Variable("HTTP_X_CLIENT_NAME"), "tester");
    EXPECT_EQ(request.Variable("HTTP_SOAPACTION"), "\"urn:x/Read\"");
    EXPECT_EQ(request.Variable("SERVER_SOFTWARE"), "Velmora-Webs/2.1.8");
    EXPECT_EQ(request.Header("content-type"), "text/xml");
}

TEST(HttpRequest, SoapActionNameIsCaseInsensitive) {
    // The empty value counts as well: the flag depends on the header being there, not on its text.
    EXPECT_TRUE(MakeHttpRequest("POST", "/soap", {{"SOAPAction", ""}}, "").hasSoapAction);
    EXPECT_TRUE(MakeHttpRequest("POST", "/soap", {{"SoapAction", "a"}}, "").hasSoapAction);
    EXPECT_FALSE(MakeHttpRequest("POST", "/soap", {{"X-SOAPAction", "a"}}, "").hasSoapAction);
}

TEST(HttpRequest, QueryTextJoinsQueryAndPostBody) {
    struct Case {
        const char* method;
        const char* url;
        const char* body;
        const char* queryText;
    };
    const Case cases[] = {
        {"POST", "/goform/Read", "<body/>", "<body/>"},
        {"POST", "/goform/Read?a=1", "<body/>", "a=1&<body/>"},
        {"POST", "/goform/Read?a=1", "", "a=1"},
        {"GET", "/goform/Read?a=1", "", "a=1"},
        // Only a POST hands its body on.
        {"GET", "/goform/Read", "<body/>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.url);
        // The "&" appears only between two parts that both have text, so an empty body gives "a=1"
        // and not "a=1&".
        EXPECT_EQ(MakeHttpRequest(c.method, c.url, {}, c.body).queryText, c.queryText);
    }
}

TEST(HttpRequest, PathIsDecodedAndSplitFromQuery) {
    const HttpRequest request = MakeHttpRequest("GET", "/a%20b/%2e%2e/c?x=%41", {}, "");
    // Decoding leaves the ".." step in the path, so code that maps it to a file has to deal with
    // parent steps itself.
    EXPECT_EQ(request.path, "/a b/../c");
    EXPECT_EQ(request.query, "x=%41");
    EXPECT_EQ(request.url, "/a%20b/%2e%2e/c?x=%41");
    // A path that does not decode is kept as received.
    EXPECT_EQ(MakeHttpRequest("GET", "/a%zz", {}, "").path, "/a%zz");
    EXPECT_EQ(MakeHttpRequest("GET", "/a%4", {}, "").path, "/a%4");
}

}  // namespace
}  // namespace torvik::web
