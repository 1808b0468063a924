// Feeds arbitrary bytes to CXmlDocument: parses them (as UTF-8, with the first byte choosing
// the flags), walks every element reading names, attributes and texts, then edits the
// document. The bytes also go through the code page their text declares, both ways. Invariants: the
// walk visits at most one element per "<" of the text, and a well-formed document stays well-formed
// through the edits, its index agreeing with a fresh parse of the edited text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text/code_page.h"
#include "platform/text/utf.h"
#include "xml/xml_document.h"
#include "xml/xml_encoding.h"

namespace {

using torvik::xml::CXmlDocument;

// Walks every element depth first with the cursor and returns what it saw.
std::wstring Walk(CXmlDocument& doc, std::size_t limit) {
    std::wstring seen;
    std::size_t visited = 0;
    doc.ResetPositions();
    for (;;) {
        if (doc.FindElement()) {
            if (++visited > limit)
                std::abort();  // more elements than "<" in the text
            seen += doc.GetElementName();
            seen += L'|';
            seen += doc.GetAttribute(L"fz");
            seen += L'|';
            seen += doc.GetElementText();
            seen += L'\n';
            doc.EnterElement();
            continue;
        }
        if (!doc.LeaveElement())
            break;
    }
    return seen;
}

std::size_t CountOpenings(const std::wstring& text) {
    std::size_t count = 0;
    for (wchar_t c : text)
        count += c == L'<';
    return count;
}

void Edit(CXmlDocument& doc, const std::wstring& value) {
    if (!doc.FindElement())
        return;
    doc.SetAttribute(L"fz", value);
    doc.AddChildElement(L"fz", value);
    doc.AddChildElement(L"fz", value, torvik::xml::kXmlAddCdata | torvik::xml::kXmlAddBefore);
    doc.SetChildAttribute(L"fz", 42);
    doc.EnterElement();
    while (doc.FindElement()) {
        doc.AddElement(L"fy", std::nullopt, torvik::xml::kXmlAddSpacedEmpty);
        doc.SetAttribute(L"fz", value);
        if (doc.FindChildElement())
            doc.AddChildElement(L"fx", value, torvik::xml::kXmlAddNoLineBreak);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const unsigned flags = (data[0] & 1) != 0 ? torvik::xml::kXmlIgnoreCase : 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::wstring text = torvik::text::Utf8ToWide(bytes);
    const std::wstring value = text.substr(0, 8);

    const unsigned codePage = torvik::xml::EncodingCodePage(torvik::xml::DeclaredEncoding(text));
    torvik::text::WideToCodePage(torvik::text::CodePageToWide(bytes, codePage), codePage);

    CXmlDocument doc;
    doc.SetDocumentFlags(flags);
    const bool wellFormed = doc.SetDocumentText(text);
    Walk(doc, CountOpenings(text));

    CXmlDocument edited;
    edited.SetDocumentFlags(flags);
    edited.SetDocumentText(text);
    Edit(edited, value);
    const std::wstring editedText = edited.GetDocumentText();
    CXmlDocument fresh;
    fresh.SetDocumentFlags(flags);
    const bool freshWellFormed = fresh.SetDocumentText(editedText);
    if (wellFormed) {
        if (!freshWellFormed)
            std::abort();
        // The edited index must walk exactly as a parse of the edited text does.
        const std::size_t limit = CountOpenings(editedText);
        if (Walk(edited, limit) != Walk(fresh, limit))
            std::abort();
    }
    return 0;
}
