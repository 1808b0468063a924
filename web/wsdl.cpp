#include "web/wsdl.h"

#include <system_error>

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
        document.LeaveElement();
    }
}

}  // namespace

std::wstring ServiceAddress(const std::array<std::uint8_t, 4>& address, int port) {
    std::wstring text = L"http://";
    for (std::size_t i = 0; i < address.size(); ++i) {
        text += (i == 0 ? L"" : L".") + std::to_wstring(address[i]);
    }
    if (port != 80) {
        text += L":" + std::to_wstring(port);
    }
    return text + L"/soap";
}

bool RewriteWsdlFile(const std::filesystem::path& wsdlFile, const std::wstring& serviceAddress) {
    xml::CXmlDocument document;
    if (!document.LoadFile(wsdlFile)) {
        return false;
    }
    if (document.FindElement(L"wsdl:definitions")) {
        document.EnterElement();
        while (document.FindElement()) {
            if (document.GetElementName() == L"wsdl:service") {
                SetPortLocations(document, serviceAddress);
            }
        }
    }
    // Written beside the file and renamed over it, so a failed save keeps the old text.
    std::filesystem::path written = wsdlFile;
    written += ".new";
    std::error_code error;
    if (!document.SaveFile(written)) {
        std::filesystem::remove(written, error);
        return false;
    }
    std::filesystem::rename(written, wsdlFile, error);
    return !error;
}

}  // namespace torvik::web
