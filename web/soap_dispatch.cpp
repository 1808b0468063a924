#include "web/soap_dispatch.h"

#include "platform/text/utf.h"
#include "web/soap/xmlda_conventions.h"
#include "xml/xml_prefixes.h"

namespace torvik::web {
namespace {

using namespace std::string_view_literals;

// The names the operations read: the envelope's with "soap:", XML-DA's without a prefix,
// the schema instance's (xsi:type) with "xsi:".
// Prefixes bound to neither keep today's meaning: "SOAP-ENV" is the envelope's and "ns1" the
// XML-DA namespace's, whatever they are bound to, and any other name stays as written.
std::optional<std::wstring_view> OperationPrefix(const xml::NameInScope& name) {
    if (name.namespaceUri == soap::kSoapEnvelopeNamespace) {
        return L"soap"sv;
    }
    if (name.namespaceUri == soap::kXmlDaNamespace) {
        return L""sv;
    }
    if (name.namespaceUri == soap::kSchemaInstanceNamespace) {
        return L"xsi"sv;
    }
    if (name.prefix == L"SOAP-ENV"sv) {
        return L"soap"sv;
    }
    if (name.prefix == L"ns1"sv) {
        return L""sv;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> OperationNameFromSoapAction(std::string_view soapAction) {
    std::string_view copy = soapAction.substr(0, kMaxOperationSourceLength);
    const std::size_t lastQuote = copy.rfind('"');
    if (lastQuote != std::string_view::npos) {
        copy = copy.substr(0, lastQuote);
    }
    const std::size_t lastSlash = copy.rfind('/');
    if (lastSlash == std::string_view::npos || lastSlash == 0) {
        return std::nullopt;
    }
    return std::string(copy.substr(lastSlash + 1));
}

bool IsEmptySoapAction(std::string_view soapAction) {
    return soapAction.find_first_not_of(" \t\"") == std::string_view::npos;
}

std::optional<std::string> OperationNameFromPath(std::string_view path) {
    const std::string_view copy = path.substr(0, kMaxOperationSourceLength);
    const std::size_t slash = copy.find('/', 1);
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = copy.substr(slash + 1);
    return std::string(rest.substr(0, rest.find('/')));
}

std::wstring NormalizeRequestText(std::string_view utf8Body) {
    if (!text::IsValidUtf8(utf8Body)) {
        return {};
    }
    return xml::RewriteNamePrefixes(text::Utf8ToWide(utf8Body), OperationPrefix);
}

}  // namespace torvik::web
