// File: web/http_request.h
//
// One HTTP request as the host's handlers see it, and one response as the server sends it.
// The socket layer fills an `HttpRequest` with `MakeHttpRequest`, which also derives the
// request variables the handlers rely on (the "SOAPAction" variable, CONTENT_TYPE,
// CONTENT_LENGTH, HTTP_<NAME> for every header, SERVER_SOFTWARE) and the query text that a
// form receives (the URL's query, then "&" and the POST body when both are present). Being
// plain data, requests can be built in tests without any socket.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvik::web {

// The product token on every response the host writes itself.
inline constexpr std::string_view kProductToken = "Velmora-Webs";
// The SERVER_SOFTWARE variable of every request.
inline constexpr std::string_view kServerSoftware = "Velmora-Webs/2.1.8";

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method;     // "GET", "POST", ...
    std::string url;        // the request target as received, query included
    std::string path;       // the target's path, percent-decoded ("/soap/Read")
    std::string query;      // the target's query after "?", as received
    std::string body;       // the body as received
    std::string queryText;  // what a form receives: query, "&", body
    bool hasSoapAction = false;
    std::map<std::string, std::string> variables;
    std::vector<HttpHeader> headers;

    // The variable `name`, or "" when it is not set.
    std::string Variable(std::string_view name) const;
    // The value of the first header named `name` (case-insensitive), or "".
    std::string Header(std::string_view name) const;
};

// Bytes to send back, exactly as they go on the wire, and whether the connection ends after
// them. Handlers build complete responses so that header blocks are written byte for byte.
struct HttpResponse {
    std::string bytes;
    bool closeConnection = false;
};

// Builds a request from what the parser read. Never fails: a path that does not decode
// (a stray "%") is kept as received.
HttpRequest MakeHttpRequest(std::string method, std::string url, std::vector<HttpHeader> headers,
                            std::string body);

// Decodes %XX escapes (and nothing else: "+" stays "+"). False when an escape is malformed.
bool PercentDecode(std::string_view text, std::string& decoded);

}  // namespace torvik::web
