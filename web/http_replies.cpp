/*
 * Assembles complete HTTP replies as byte strings, each paired with a flag telling the server
 * whether to close the connection afterwards. Wide texts are converted to UTF-8 before they are
 * measured, since Content-Length counts bytes. The header block ends at the first blank line,
 * where the server may insert its Connection line or cut the reply for HEAD, so no header may
 * contain one.
 */
#include "web/http_replies.h"

#include "platform/text/utf.h"

namespace torvik::web {
namespace {

std::string ServerLine() {
    return "Server: " + std::string(kProductToken) + "\r\n";
}

// Messages may carry names chosen by the client; escaping keeps them text.
std::wstring EscapeHtml(std::wstring_view text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    // One pass over the input, so the ampersands it writes are not escaped again: a<b&c, 5
    // characters, becomes a&lt;b&amp;c, 12 characters.
    for (wchar_t c : text) {
        switch (c) {
            case L'<':
                escaped += L"&lt;";
                break;
            case L'>':
                escaped += L"&gt;";
                break;
            case L'&':
                escaped += L"&amp;";
                break;
            case L'"':
                escaped += L"&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::string_view ReasonPhrase(int statusCode) {
    switch (statusCode) {
        case 200:
            return "OK";
        case 302:
            return "Redirect";
        case 400:
            return "Bad Request";
        case 404:
            return "Site or Page Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Request Entity Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        // A code missing above is labelled as a server error, though ErrorPage still sends the
        // number it was given, so a new code needs its phrase here.
        default:
            return "Internal Server Error";
    }
}

namespace {

// `statusLine` comes without its line break, which opens the header text below. A body of one é is
// a single wide character but two bytes, and the length sent is 2.
std::string XmlResponse(std::string_view statusLine, std::wstring_view replyText) {
    const std::string body = text::WideToUtf8(replyText);
    std::string bytes(statusLine);
    bytes +=
        "\r\n"
        "Expires: Thu, 01-Jan-1970 00:00:01 GMT\r\n"
        "Cache: no-cache\r\n"
        "max-age: 0\r\n"
        "s-maxage: 0\r\n"
        "Cache-Control: no-cache, no-store, must-revalidate\r\n"
        "Content-Type:text/xml; charset=utf-8\r\n"
        "Content-Length: ";
    bytes += std::to_string(body.size());
    bytes += "\r\n\r\n";
    bytes += body;
    return bytes;
}

}  // namespace

// The text is sent unescaped, so it must already be complete XML.
HttpResponse XmlReply(std::wstring_view replyText) {
    return HttpResponse{XmlResponse("HTTP/1.1 200 OK", replyText), false};
}

HttpResponse SoapFaultReply(std::wstring_view code, std::wstring_view text) {
    std::wstring envelope =
        L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        L"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        L"<soap:Body><soap:Fault xmlns:opc=\"http://opcfoundation.org/webservices/XMLDA/1.0/\">"
        L"<faultcode>opc:";
    envelope += EscapeHtml(code);
    envelope += L"</faultcode><faultstring>";
    envelope += EscapeHtml(text);
    envelope += L"</faultstring></soap:Fault></soap:Body></soap:Envelope>";
    // Status 500 with the connection kept open: a fault answers this one request, whereas
    // ErrorPage(500) asks for a close.
    return HttpResponse{XmlResponse("HTTP/1.1 500 Internal Server Error", envelope), false};
}

HttpResponse ErrorPage(int statusCode, std::wstring_view message) {
    const std::string reason(ReasonPhrase(statusCode));
    const std::string body = "<html><head><title>" + reason +
                             "</title></head>\r\n<body><h2>Torvik web service</h2>\r\n<p>" +
                             text::WideToUtf8(EscapeHtml(message)) + "</p>\r\n</body></html>\r\n";
    std::string bytes = "HTTP/1.1 " + std::to_string(statusCode) + " " + reason + "\r\n";
    bytes += ServerLine();
    bytes += "Pragma: no-cache\r\nCache-Control: no-cache\r\n";
    bytes += "Content-Type: text/html\r\n";
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    bytes += body;
    // Errors below 400 are answers the client may follow with further requests.
    return HttpResponse{std::move(bytes), statusCode >= 400};
}

HttpResponse Redirect(std::string_view location) {
    const std::string body =
        "<html><head></head><body>\r\nThis document has moved to a new <a "
        "href=\"" +
        std::string(location) + "\">location</a>.\r\n</body></html>\r\n";
    std::string bytes = "HTTP/1.0 302 Redirect\r\n";
    bytes += ServerLine();
    bytes += "Location: " + std::string(location) + "\r\n";
    bytes += "Content-Type: text/html\r\n";
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    bytes += body;
    // Asks for a close after the reply, unlike ErrorPage(302), whose flag would be false.
    return HttpResponse{std::move(bytes), true};
}

// `content` is sent byte for byte, so its size is already the length on the wire; an empty file
// gives Content-Length 0 and a header block with no body.
HttpResponse FileReply(std::string content, std::string_view contentType) {
    std::string bytes = "HTTP/1.0 200 OK\r\n";
    bytes += ServerLine();
    bytes += "Content-Type: " + std::string(contentType) + "\r\n";
    bytes += "Content-Length: " + std::to_string(content.size()) + "\r\n\r\n";
    bytes += content;
    return HttpResponse{std::move(bytes), true};
}

}  // namespace torvik::web
