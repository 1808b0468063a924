// Helpers of the XML-DA tests: an operation element wrapped in a request envelope, and a
// reply text with the checks the tests make on it.
#pragma once

#include <string>
#include <string_view>

#include "xml/xml_document.h"

namespace torvik::web::testing {

// A reply text for a failure message; replies are ASCII but for item data.
inline std::string Narrow(std::wstring_view text) {
    std::string narrow;
    for (wchar_t c : text) {
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return narrow;
}

inline std::wstring Envelope(std::wstring_view operation) {
    return L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           L"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           L"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           L"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>" +
           std::wstring(operation) + L"</soap:Body></soap:Envelope>";
}

// The reply's elements below the response element, walked with the XML document class.
class Reply {
public:
    explicit Reply(const std::wstring& text) : m_text(text) {
        m_parsed = m_document.SetDocumentText(text) && m_document.FindElement(L"soap:Envelope") &&
                   m_document.EnterElement() && m_document.FindElement(L"soap:Body") &&
                   m_document.EnterElement() && m_document.FindElement();
    }
    bool Parsed() const { return m_parsed; }
    const std::wstring& Text() const { return m_text; }
    bool Contains(std::wstring_view fragment) const {
        return m_text.find(fragment) != std::wstring::npos;
    }
    std::size_t Count(std::wstring_view fragment) const {
        std::size_t count = 0;
        for (std::size_t pos = m_text.find(fragment); pos != std::wstring::npos;
             pos = m_text.find(fragment, pos + fragment.size())) {
            ++count;
        }
        return count;
    }
    std::wstring ResponseAttribute(std::wstring_view name) const {
        return m_document.GetAttribute(name);
    }

private:
    std::wstring m_text;
    xml::CXmlDocument m_document;
    bool m_parsed = false;
};

}  // namespace torvik::web::testing
