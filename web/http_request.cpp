/*
 * Turns the parts of a received request into an HttpRequest that handlers can query by name.
 * MakeHttpRequest moves the parts in, splits the URL at its first "?", decodes the path, derives
 * variables from the headers and joins the query with a POST body. The variables are copies taken
 * at that moment, so later changes to `headers` do not reach them.
 */
#include "web/http_request.h"

#include <algorithm>
#include <cctype>

namespace torvik::web {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for negative values, which a plain
               // char above 0x7F can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "content-type" -> "HTTP_CONTENT_TYPE".
std::string HeaderVariableName(std::string_view headerName) {
    std::string name = "HTTP_";
    for (char c : headerName) {
        name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void AddHeaderVariables(HttpRequest& request, const HttpHeader& header) {
    // The flag tells a header sent with an empty value from an absent one, since Variable returns
    // "" for both. These three names also get their HTTP_ variable below. A repeated header
    // overwrites the earlier variable, whereas HttpRequest::Header returns the first one.
    if (EqualsIgnoringCase(header.name, "soapaction")) {
        request.variables["SOAPAction"] = header.value;
        request.hasSoapAction = true;
    } else if (EqualsIgnoringCase(header.name, "content-type")) {
        request.variables["CONTENT_TYPE"] = header.value;
    } else if (EqualsIgnoringCase(header.name, "content-length")) {
        request.variables["CONTENT_LENGTH"] = header.value;
    }
    request.variables[HeaderVariableName(header.name)] = header.value;
}

}  // namespace

std::string HttpRequest::Variable(std::string_view name) const {
    const auto found = variables.find(std::string(name));
    return found != variables.end() ? found->second : std::string();
}

std::string HttpRequest::Header(std::string_view name) const {
    for (const HttpHeader& header : headers) {
        if (EqualsIgnoringCase(header.name, name)) {
            return header.value;
        }
    }
    return {};
}

bool PercentDecode(std::string_view text, std::string& decoded) {
    decoded.clear();
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must be present: "%4" at the end of the text fails here, while "%41" passes
        // and gives "A". After a false return `decoded` holds only what came before the bad
        // escape.
        if (i + 2 >= text.size()) {
            return false;
        }
        const int high = HexDigitValue(text[i + 1]);
        const int low = HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

HttpRequest MakeHttpRequest(std::string method, std::string url, std::vector<HttpHeader> headers,
                            std::string body) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = std::move(body);

    const std::size_t queryStart = request.url.find('?');
    // This view points into request.url, which must stay unchanged until the path is decoded.
    // Splitting before decoding keeps an escaped "?" in the path: "/a%3Fb?x=1" gives the path
    // "/a?b" and the query "x=1".
    const std::string_view rawPath = std::string_view(request.url).substr(0, queryStart);
    if (queryStart != std::string::npos) {
        request.query = request.url.substr(queryStart + 1);
    }
    if (!PercentDecode(rawPath, request.path)) {
        request.path = std::string(rawPath);
    }

    for (const HttpHeader& header : request.headers) {
        AddHeaderVariables(request, header);
    }
    request.variables["SERVER_SOFTWARE"] = std::string(kServerSoftware);

    request.queryText = request.query;
    if (request.method == "POST" && !request.body.empty()) {
        if (!request.queryText.empty()) {
            request.queryText += '&';
        }
        request.queryText += request.body;
    }
    return request;
}

}  // namespace torvik::web
