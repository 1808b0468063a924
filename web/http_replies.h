// File: web/http_replies.h
//
// The responses the host writes itself, each complete with its header block:
//
// - `XmlReply`: an operation's reply text as UTF-8 XML under the fixed header block that
//   XML-DA clients of this service have always received (status line "HTTP/1.1 200 OK",
//   no-cache lines, "Content-Type:text/xml; charset=utf-8", the exact Content-Length).
// - `SoapFaultReply`: a SOAP 1.1 fault under "HTTP/1.1 500 Internal Server Error", its
//   faultcode the XML-DA error `code` in the XML-DA namespace; code and text are escaped.
// - `ErrorPage`: a small HTML page under "HTTP/1.1 <code> <reason>"; the message is escaped.
// - `Redirect`: "HTTP/1.0 302 Redirect" with a Location; the connection ends after it.
// - `FileReply`: a static file under "HTTP/1.0 200 OK"; the connection ends after it.
#pragma once

#include <string>
#include <string_view>

#include "web/http_request.h"

namespace torvik::web {

HttpResponse XmlReply(std::wstring_view replyText);
HttpResponse SoapFaultReply(std::wstring_view code, std::wstring_view text);
HttpResponse ErrorPage(int statusCode, std::wstring_view message);
HttpResponse Redirect(std::string_view location);
HttpResponse FileReply(std::string content, std::string_view contentType);

// The reason phrase the host writes for `statusCode` ("OK", "Site or Page Not Found", ...).
std::string_view ReasonPhrase(int statusCode);

}  // namespace torvik::web
