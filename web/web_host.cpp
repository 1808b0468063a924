/*
 * Answers one HTTP request by trying a list of prefix handlers until one returns a response. The
 * constructor builds that list and the form table, and the const request methods only read them
 * afterwards. SOAP and form URLs differ just in where the form name comes from; both end in the
 * same table lookup, whose entry normalises the body, runs the operation and wraps its reply.
 * Routing extracts the name with the same helpers as the handlers, so the thread chosen for a
 * request matches the form that will run on it.
 */
#include "web/web_host.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/text/utf.h"
#include "web/http_replies.h"
#include "web/soap_dispatch.h"
#include "web/wsdl.h"

namespace torvik::web {
namespace {

constexpr std::string_view kFallbackDefaultPage = "index.html";
// Longest Host header that is copied into a redirect.
constexpr std::size_t kMaxHostHeaderLength = 255;

// A Host header goes into the Location of a redirect only when it is a plain
// host[:port], so a client cannot make the server write arbitrary header text.
bool IsPlainAuthority(std::string_view host) {
    // The empty check is needed because all_of is true for an empty range. The lambda takes
    // unsigned char because isalnum is undefined for negative values.
    return !host.empty() && host.size() <= kMaxHostHeaderLength &&
           std::all_of(host.begin(), host.end(), [](unsigned char c) {
               // Brackets and colons admit an IPv6 literal such as "[::1]:8080"; a slash, a space
               // or a line break makes the whole header unusable.
               return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
           });
}

std::string Authority(const std::string& hostName, int port) {
    return port == 80 ? hostName : hostName + ":" + std::to_string(port);
}

// Only a SoapFault becomes a SOAP reply here; any other exception passes through to Handle, which
// answers 500.
HttpResponse OperationReply(const WebOperation& operation, const HttpRequest& request) {
    const std::wstring requestText = NormalizeRequestText(request.queryText);
    try {
        return XmlReply(operation(requestText));
    } catch (const SoapFault& fault) {
        return SoapFaultReply(fault.code, fault.text);
    }
}

}  // namespace

// The handlers capture this, so the host must stay at the address where it was built. m_files
// reads m_defaultPage, which therefore has to remain declared before it.
CVWebHost::CVWebHost(const WebHostSettings& settings, const WebOperations& operations)
    : m_defaultPage(settings.defaultPage.empty() ? std::string(kFallbackDefaultPage)
                                                 : settings.defaultPage),
      m_serverAuthority(Authority(settings.hostName, settings.port)),
      m_files(settings.webRoot, m_defaultPage),
      m_serviceDescription(settings.serviceDescription) {
    // Definition order as the handler table lists it; AddUrlHandler keeps the order in which
    // they are tried: "first" handlers, then longer prefixes before shorter, then "last".
    AddUrlHandler(
        "/goform", [this](const HttpRequest& r) { return HandleGoForm(r); },
        HandlerOrder::kByPrefix);
    AddUrlHandler(
        "/soap", [this](const HttpRequest& r) { return HandleSoap(r); }, HandlerOrder::kByPrefix);
    AddUrlHandler(
        "", [this](const HttpRequest& r) { return ServeFile(r); }, HandlerOrder::kLast);
    DefineForms(operations);
    AddUrlHandler(
        "/", [this](const HttpRequest& r) { return HandleHomePage(r); }, HandlerOrder::kByPrefix);
}

void CVWebHost::AddUrlHandler(std::string prefix, UrlHandler handler, HandlerOrder order) {
    UrlHandlerEntry entry{std::move(prefix), std::move(handler), order};
    // Prefix length counts only among kByPrefix entries. Other entries of equal order compare as
    // equivalent, and upper_bound then places a new one after them, keeping definition order. The
    // constructor's four calls give "/goform", "/soap", "/", "".
    const auto triedBefore = [](const UrlHandlerEntry& a, const UrlHandlerEntry& b) {
        if (a.order != b.order) {
            return a.order < b.order;
        }
        return a.order == HandlerOrder::kByPrefix && a.prefix.size() > b.prefix.size();
    };
    m_urlHandlers.insert(
        std::upper_bound(m_urlHandlers.begin(), m_urlHandlers.end(), entry, triedBefore),
        std::move(entry));
}

void CVWebHost::DefineForms(const WebOperations& operations) {
    for (const auto& [name, operation] : operations.operations) {
        const bool known =
            std::find(kFormNames.begin(), kFormNames.end(), name) != kFormNames.end();
        // An empty operation is left out so that its name answers as undefined instead of throwing
        // when called. GetConfig is skipped because its form comes from configurationText below.
        if (known && name != "GetConfig" && operation) {
            // The closure holds its own copy of the operation, as the caller's WebOperations need
            // not outlive the constructor.
            m_forms.emplace(name, [operation = operation](const HttpRequest& request) {
                return OperationReply(operation, request);
            });
        }
    }
    if (operations.configurationText) {
        // GetConfig ignores the request: the reply is the project whatever was sent.
        m_forms.emplace("GetConfig", [text = operations.configurationText](const HttpRequest&) {
            return XmlReply(text());
        });
    }
}

HttpResponse CVWebHost::Handle(const HttpRequest& request) const {
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
        return ErrorPage(501, L"The request method is not supported");
    }
    try {
        for (const UrlHandlerEntry& entry : m_urlHandlers) {
            if (!request.path.starts_with(entry.prefix)) {
                continue;
            }
            // An empty result means the handler declines and the next match is tried: "/a.html"
            // matches "/", is declined by HandleHomePage and reaches ServeFile.
            if (std::optional<HttpResponse> response = entry.handler(request)) {
                return std::move(*response);
            }
        }
        return ErrorPage(404, L"Cannot open URL");
    } catch (...) {
        return ErrorPage(500, L"The request could not be completed");
    }
}

HttpRequestRoute CVWebHost::Route(const HttpRequest& request) const {
    std::optional<std::string> form;
    if (request.path.starts_with("/soap")) {
        form = SoapFormName(request);
    } else if (request.path.starts_with("/goform")) {
        form = OperationNameFromPath(request.path);
    } else {
        return HttpRequestRoute::kSocketLoop;
    }
    // A missing name compares unequal to every string, so it falls through to the serial worker,
    // as an unknown name does.
    if (form == "GetStatus") {
        return HttpRequestRoute::kSocketLoop;
    }
    // Must come before the kReadOnlyForms test, which also lists Browse and would put a short one
    // on the socket loop.
    if (form == "Browse") {
        return HttpRequestRoute::kSidePool;
    }
    if (form &&
        std::find(kReadOnlyForms.begin(), kReadOnlyForms.end(), *form) != kReadOnlyForms.end()) {
        // The limit is inclusive: 65536 bytes stay on the loop, 65537 go to the side pool.
        return request.queryText.size() <= kLongestReadOnTheLoop ? HttpRequestRoute::kSocketLoop
                                                                 : HttpRequestRoute::kSidePool;
    }
    return HttpRequestRoute::kSerialWorker;
}

std::optional<std::string> CVWebHost::SoapFormName(const HttpRequest& request) {
    // An empty action leaves the intent to the request URI.
    const std::string action = request.Variable("SOAPAction");
    // A non-empty action wins over the path: one ending in "/Write" sent to "/soap/Read" runs
    // Write. If it holds no usable name, the path is not consulted and CallForm reports a missing
    // name.
    if (request.hasSoapAction && !IsEmptySoapAction(action)) {
        return OperationNameFromSoapAction(action);
    }
    return OperationNameFromPath(request.path);
}

std::optional<HttpResponse> CVWebHost::HandleSoap(const HttpRequest& request) const {
    return CallForm(request, SoapFormName(request));
}

std::optional<HttpResponse> CVWebHost::HandleGoForm(const HttpRequest& request) const {
    return CallForm(request, OperationNameFromPath(request.path));
}

HttpResponse CVWebHost::CallForm(const HttpRequest& request,
                                 const std::optional<std::string>& name) const {
    if (!name) {
        return ErrorPage(200, L"Missing form name");
    }
    const auto form = m_forms.find(*name);
    if (form == m_forms.end()) {
        // The text of "Form %s is not defined" with the name in its place.
        return ErrorPage(200, L"Form " + text::Utf8ToWide(*name) + L" is not defined");
    }
    return form->second(request);
}

HttpResponse CVWebHost::ServeFile(const HttpRequest& request) const {
    // Checked before the web root, so the description held in memory takes precedence over the
    // file of the same name.
    if (m_serviceDescription && request.path == kWsdlPath) {
        return FileReply(*m_serviceDescription, ContentTypeFor(kWsdlFileName));
    }
    return m_files.Serve(request.path);
}

std::optional<HttpResponse> CVWebHost::HandleHomePage(const HttpRequest& request) const {
    if (request.path != "/" && !request.path.empty()) {
        return std::nullopt;
    }
    return Redirect("http://" + RedirectBase(request) + "/" + m_defaultPage);
}

std::string CVWebHost::RedirectBase(const HttpRequest& request) const {
    const std::string host = request.Header("Host");
    return IsPlainAuthority(host) ? host : m_serverAuthority;
}

}  // namespace torvik::web
