// File: web/soap/xmlda_message.h
//
// Reading an XML-DA request and writing its reply with the XML document class.
//
// A request is walked from "soap:Envelope" through "soap:Body" to the operation element (the
// three names exact); the operation's children are visited in document order and items are
// read from the children named exactly "Items" of an item list. A request that lacks any of
// these yields no options and no items, never an error.
//
//   CVRequestReader request(text, L"Read");
//   request.ForEachChild([&](std::wstring_view name) {
//       if (NamesEqualIgnoringCase(name, L"Options")) options = request.ReadOptions();
//       else if (NamesEqualIgnoringCase(name, L"ItemList"))
//           request.ForEachItem([&] { names.push_back(request.ItemAttribute(L"ItemName")); });
//   });
//
//   CVReplyWriter reply(L"Read");          // envelope, body, "ReadResponse"
//   reply.AddResult(header);               // "ReadResult" with the reply header
//   reply.AddElement(L"RItemList"); ...
//   reply.AddErrors(errors);
//   std::wstring text = reply.Finish();
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/soap/xmlda_conventions.h"
#include "xml/xml_document.h"

namespace torvik::web::soap {

class CVRequestReader {
public:
    // Parses `text` and finds the element `operation` in the envelope's body.
    CVRequestReader(std::wstring_view text, std::wstring_view operation);

    // Whether the operation element was found.
    bool Found() const { return m_found; }
    // An attribute of the operation element; empty when it or the element is absent.
    std::wstring Attribute(std::wstring_view name) const;

    // Calls `visit` with the name of each child element of the operation, in order. Inside,
    // the Child* readers and ForEachItem work on that child.
    void ForEachChild(const std::function<void(std::wstring_view name)>& visit);
    std::wstring ChildAttribute(std::wstring_view name) const;
    std::wstring ChildText() const;
    // The current child's attributes as request options.
    CVRequestOptions ReadOptions() const;

    // Calls `visit` for each child of the current child named exactly `itemName`; inside,
    // ItemAttribute and ItemChildText read that item.
    void ForEachItem(const std::function<void()>& visit, std::wstring_view itemName = L"Items");
    std::wstring ItemAttribute(std::wstring_view name) const;
    // The text of the item's first child element named `name`, searched from the item's
    // first child whatever was read before; empty when there is none.
    std::wstring ItemChildText(std::wstring_view name);

private:
    xml::CXmlDocument m_document;
    bool m_found = false;
};

class CVReplyWriter {
public:
    // Starts the reply of `operation`: declaration, envelope, body and "<operation>Response"
    // with `responseAttributes` (in order) followed by the XML-DA namespace.
    explicit CVReplyWriter(
        std::wstring_view operation,
        const std::vector<std::pair<std::wstring_view, std::wstring>>& responseAttributes = {});

    // Adds "<operation>Result" carrying the reply header.
    void AddResult(const CVReplyBase& header);
    // Adds an element after the last one at the current level; it becomes the current one.
    void AddElement(std::wstring_view name, std::optional<std::wstring_view> text = std::nullopt);
    void SetAttribute(std::wstring_view name, std::wstring_view value);
    // Adds a child of the current element (after its last added child) and sets attributes.
    void AddChild(std::wstring_view name, std::optional<std::wstring_view> text = std::nullopt);
    void SetChildAttribute(std::wstring_view name, std::wstring_view value);
    // Walks into the current element (new elements become its children) and back out.
    void Enter();
    void Leave();

    // Adds a "Value" child to the current element holding `content`.
    void AddValue(const ValueContent& content);
    // Writes `result` into the current element: its attributes and its Value and Quality.
    void WriteItemValue(const CVItemValue& result);
    // Adds one "Errors" element per entry.
    void AddErrors(const CVErrorList& errors);

    // The reply text.
    std::wstring Finish() const { return m_document.GetDocumentText(); }

private:
    xml::CXmlDocument m_document;
    std::wstring m_operation;
};

}  // namespace torvik::web::soap
