// File: web/soap/xmlda_message.h
//
// Reading an XML-DA request with the XML document class, and writing its reply.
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
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/soap/xmlda_conventions.h"
#include "xml/xml_document.h"

namespace torvik::web::soap {

// A "Value" element of a request as written: its xsi:type, its text, and for an element
// with child elements (an array) the name and text of each child.
struct RequestValue {
    std::wstring type;       // the xsi:type attribute as written ("xsd:int", "ns0:ArrayOfInt")
    std::wstring text;       // empty for an element with child elements
    std::wstring entryName;  // the first child's name; empty without children
    std::vector<std::wstring> entries;  // the text of each child, in order
    // Whether every child has the first one's name and no child elements of its own.
    bool entriesPlain = true;
};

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
    // The item's first child element named `name` as a value, searched as ItemChildText
    // searches; empty when there is none.
    RequestValue ItemChildValue(std::wstring_view name);

private:
    // The children of the main element (a Value element entered) as entries of `value`.
    void ReadEntries(RequestValue& value);

    xml::CXmlDocument m_document;
    bool m_found = false;
};

// Writes a reply from the start to the end in one pass: each element is written as it is
// added, and its start tag and end tag as soon as what follows shows how it ends. The text
// is the one the XML document's editing operations build from the same steps (the
// declaration line, every tag on a line of its own ended by CR LF, "<name/>" for an element
// without content), only without editing: elements are always added after the last one of
// their level, and attributes to the element (or child) just added, each name once.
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
    // Adds an element written whole before (taken from EndElement) after the last one at the
    // current level; nothing can be added to it.
    void AddWrittenElement(std::wstring_view element);
    // Ends the current element now rather than when the next one is added, and returns its
    // text, which stays valid until the reply grows.
    std::wstring_view EndElement();
    void SetAttribute(std::wstring_view name, std::wstring_view value);
    // Adds a child of the current element (after its last added child) and sets attributes.
    void AddChild(std::wstring_view name, std::optional<std::wstring_view> text = std::nullopt);
    void SetChildAttribute(std::wstring_view name, std::wstring_view value);
    // Adds a child of the current element that is whole at once: `attributes` in order, then
    // `text` (none: an empty element). Nothing can be added to it afterwards.
    using Attribute = std::pair<std::wstring_view, std::wstring_view>;
    void AddWholeChild(std::wstring_view name, std::initializer_list<Attribute> attributes,
                       std::optional<std::wstring_view> text = std::nullopt);
    // Walks into the current element (new elements become its children) and back out.
    void Enter();
    void Leave();

    // Adds a "Value" child to the current element holding `content`.
    void AddValue(const ValueContent& content);
    // Writes `result` into the current element: its attributes and its Value and Quality.
    void WriteItemValue(const CVItemValue& result);
    // Adds an "Items" element holding `result` (WriteItemValue).
    void AddItemsElement(const CVItemValue& result);
    // Adds one "Errors" element per entry.
    void AddErrors(const CVErrorList& errors);

    // Makes room for about `characters` more of the reply.
    void Reserve(std::size_t characters) { m_text.reserve(m_text.size() + characters); }
    // The text written so far, valid until the reply grows.
    std::wstring_view Text() const { return m_text; }
    // Ends every open element and hands out the reply text; the writer is done with it.
    std::wstring Finish();

private:
    // An element whose end is not written yet. Its name is read back from the text.
    struct OpenElement {
        std::size_t nameStart = 0;
        std::size_t nameLength = 0;
        bool startTagOpen = true;  // attributes may still follow
        bool hasText = false;      // its text waits in m_pendingText
    };

    void Start(std::wstring_view name, std::optional<std::wstring_view> text);
    void AddAttribute(std::size_t depth, std::wstring_view name, std::wstring_view value);
    void AppendAttribute(std::wstring_view name, std::wstring_view value);
    // Ends the open elements from depth `depth` on, innermost first.
    void CloseFrom(std::size_t depth);
    // Ends the start tag of the open element at `depth`, which gets children.
    void OpenForChildren(std::size_t depth);

    std::wstring m_text;
    std::wstring m_operation;
    // The open elements from the outermost in; the first m_level of them are the parents of
    // the current level, the next is the current element and the one after it its child.
    std::vector<OpenElement> m_open;
    std::size_t m_level = 0;
    std::wstring m_pendingText;  // the text of the innermost open element, if it has one
};

}  // namespace torvik::web::soap
