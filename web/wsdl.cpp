/*
 * Builds the service's HTTP address and writes it into a WSDL document held in memory. The rewrite
 * loads the file, walks what lies under the definitions element, and passes each service to a
 * helper that updates its ports.
 */
#include "web/wsdl.h"

#include "xml/xml_document.h"

namespace torvik::web {
namespace {

void SetPortLocations(xml::CXmlDocument& document, const std::wstring& serviceAddress) {
    // Main position: a wsdl:service; walk its wsdl:port children and their children.
    while (document.FindChildElement(L"wsdl:port")) {
        document.EnterElement();
        while (document.FindChildElement()) {
            document.SetChildAttribute(L"location", serviceAddress);
        }
        // Back to the service level, because the outer loop looks for the next port among the
        // service's children.
        document.LeaveElement();
    }
}

}  // namespace

std::wstring ServiceAddress(const std::array<std::uint8_t, 4>& address, int port) {
    std::wstring text = L"http://";
    for (std::size_t i = 0; i < address.size(); ++i) {
        text += (i == 0 ? L"" : L".") + std::to_wstring(address[i]);
    }
    // Port 80 is the default for http, so only other ports are written out.
    if (port != 80) {
        text += L":" + std::to_wstring(port);
    }
    return text + L"/soap";
}

std::optional<std::string> RewrittenWsdl(const std::filesystem::path& wsdlFile,
                                         const std::wstring& serviceAddress) {
    xml::CXmlDocument document;
    if (!document.LoadFile(wsdlFile)) {
        return std::nullopt;
    }
    // Without this root element the walk is skipped, but the loaded document's bytes are still
    // returned.
    if (document.FindElement(L"wsdl:definitions")) {
        document.EnterElement();
        while (document.FindElement()) {
            if (document.GetElementName() == L"wsdl:service") {
                SetPortLocations(document, serviceAddress);
            }
        }
    }
    return document.GetFileBytes();
}

}  // namespace torvik::web
