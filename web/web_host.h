// File: web/web_host.h
//
// What the web service does with one request, as a pure function of the request: the URL
// handlers ("/goform", "/soap", the home page "/" and the static files of the web root),
// the form table that both "/goform/<name>" and "/soap" reach, and the form call that turns
// a request body into an operation's text and its reply into UTF-8 XML.
//
//   WebOperations operations;
//   operations.operations["GetStatus"] = [](std::wstring_view request) { return ...; };
//   CVWebHost host(settings, operations);
//   HttpResponse response = host.Handle(MakeHttpRequest("POST", "/soap/GetStatus", {}, body));
//
// The host keeps no state between requests. `Route` says where the HTTP server answers each:
// files, GetStatus and short reads on the socket loop that read them, long reads on the side
// pool, both at once with anything else; the operations that change or lock much, one at a
// time on the serial worker.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http_request.h"
#include "web/http_server.h"
#include "web/static_files.h"

namespace torvik::web {

// An XML-DA operation: takes the normalised request text, returns the reply text. The
// read-only ones (kReadOnlyForms) are called on several threads at once, also while one of
// the others runs; the others one at a time, in the order the requests came. A SoapFault it
// throws is answered as a SOAP fault; any other exception ends the request with a server
// error page.
using WebOperation = std::function<std::wstring(std::wstring_view request)>;

// A request the operation refuses as a whole: `code` is the XML-DA error's name (e.g.
// "E_OUTOFMEMORY"), written as a qualified name in the XML-DA namespace.
struct SoapFault {
    std::wstring code;
    std::wstring text;
};

// The names of the form table, in its order.
inline constexpr std::array<std::string_view, 9> kFormNames = {
    "GetStatus",          "Read",          "Write",  "Subscribe", "SubscriptionPolledRefresh",
    "SubscriptionCancel", "GetProperties", "Browse", "GetConfig"};

// The operations that only read and may run at once with any other.
inline constexpr std::array<std::string_view, 3> kReadOnlyForms = {"Read", "GetProperties",
                                                                   "Browse"};
// A read-only request whose form text (query and body) is up to this size is answered on its socket
// loop; a larger one (about 1500 items and more) would hold the loop's other connections too long
// and goes to the side pool.
inline constexpr std::size_t kLongestReadOnTheLoop = 64 * 1024;

// The operations the host can reach. A form name without an operation here answers as an
// unknown form ("Form %s is not defined"), so operations can be added one at a time.
struct WebOperations {
    // Operation name ("GetStatus", "Read", ...; not "GetConfig") -> operation.
    std::map<std::string, WebOperation, std::less<>> operations;
    // The project in its project-file form, declaration included, for GetConfig. Called as
    // the operations that change are; it takes the project's locks itself.
    std::function<std::wstring()> configurationText;
    // Called on the web thread between requests, at least about once a second, for upkeep
    // such as purging lapsed subscriptions; may be empty.
    std::function<void()> tick;
};

struct WebHostSettings {
    std::filesystem::path webRoot;
    std::string defaultPage;  // "" means "index.html"
    std::string hostName;     // the server's own name, for redirects without a Host header
    int port = 80;            // the port listened on, for the same redirects
    // The service description served in place of the web root's file; none: the file.
    std::optional<std::string> serviceDescription = std::nullopt;
};

class CVWebHost {
public:
    CVWebHost(const WebHostSettings& settings, const WebOperations& operations);

    // The response to `request`; never throws. Any thread may call it, also at once.
    HttpResponse Handle(const HttpRequest& request) const;

    // Where the HTTP server answers `request`: everything but the operations, GetStatus and
    // the read-only operations with a short body on the socket loop; longer read-only ones
    // (and every Browse, which may walk the whole project) on the side pool; the rest
    // (Write, the subscription operations, GetConfig, which holds the project lock for the
    // whole project) on the serial worker.
    HttpRequestRoute Route(const HttpRequest& request) const;

private:
    using Form = std::function<HttpResponse(const HttpRequest&)>;
    using UrlHandler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
    enum class HandlerOrder { kFirst, kByPrefix, kLast };
    struct UrlHandlerEntry {
        std::string prefix;
        UrlHandler handler;
        HandlerOrder order;
    };

    void DefineForms(const WebOperations& operations);
    void AddUrlHandler(std::string prefix, UrlHandler handler, HandlerOrder order);

    static std::optional<std::string> SoapFormName(const HttpRequest& request);
    std::optional<HttpResponse> HandleSoap(const HttpRequest& request) const;
    std::optional<HttpResponse> HandleGoForm(const HttpRequest& request) const;
    std::optional<HttpResponse> HandleHomePage(const HttpRequest& request) const;
    HttpResponse ServeFile(const HttpRequest& request) const;
    HttpResponse CallForm(const HttpRequest& request, const std::optional<std::string>& name) const;
    std::string RedirectBase(const HttpRequest& request) const;

    std::string m_defaultPage;
    std::string m_serverAuthority;  // host[:port] of the server itself
    StaticFiles m_files;
    std::optional<std::string> m_serviceDescription;
    std::map<std::string, Form, std::less<>> m_forms;
    std::vector<UrlHandlerEntry> m_urlHandlers;  // in the order they are tried
};

}  // namespace torvik::web
