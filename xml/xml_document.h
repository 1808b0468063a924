// File: xml/xml_document.h
//
// CXmlDocument: the program's XML reader and writer. A document is one wide text plus an index
// of the elements in it, not a tree of node objects; a cursor of three positions moves over
// the elements and edits them in place, so the text is always the document itself.
//
// The cursor: the parent position is the element whose children are walked (0 = the document
// level), the main position is the current element at that level (0 = before the first), and
// the child position is the current child of the main element (0 = before the first).
//
//   CXmlDocument doc;
//   doc.SetDocumentText(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
//   doc.AddElement(L"Root");              // becomes the main position
//   doc.SetAttribute(L"Version", 2);
//   doc.EnterElement();                   // walk Root's children
//   doc.AddElement(L"Item", L"a < b");    // "<Item>a &lt; b</Item>"
//   doc.LeaveElement();
//
//   if (doc.FindElement(L"Root") && doc.FindChildElement(L"Item")) text = doc.GetChildText();
//
// Parsing never stops at an error: the index is built as far as the text allows and the
// cursor works on it; `SetDocumentText` and `LoadFile` only say whether the text was
// well-formed. What went wrong is described in `GetDiagnosticText`, for people, not programs.
//
// A document is used by one thread at a time; separate documents are independent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xml/detail/diagnostic_text.h"

namespace torvik::xml {

// Document flags (`GetDocumentFlags`/`SetDocumentFlags`).
inline constexpr unsigned kXmlUtf16Le = 0x1;      // the file is UTF-16LE
inline constexpr unsigned kXmlUtf8Bom = 0x4;      // write a UTF-8 byte-order mark
inline constexpr unsigned kXmlIgnoreCase = 0x8;   // compare names without regard to ASCII case
inline constexpr unsigned kXmlAppendFile = 0x40;  // SaveFile appends instead of replacing
inline constexpr unsigned kXmlUtf16Be = 0x80;     // the file is UTF-16BE
inline constexpr unsigned kXmlFileForms = kXmlUtf16Le | kXmlUtf8Bom | kXmlUtf16Be;

// Flags of AddElement and AddChildElement.
inline constexpr unsigned kXmlAddCdata = 0x1;          // write the text as a CDATA section
inline constexpr unsigned kXmlAddNoLineBreak = 0x2;    // no CR LF after the new element
inline constexpr unsigned kXmlAddSpacedEmpty = 0x4;    // "<name />" instead of "<name/>"
inline constexpr unsigned kXmlAddStartTagOnly = 0x10;  // only "<name>": no text, no end tag
inline constexpr unsigned kXmlAddBefore = 0x2000;      // insert before the position, not after

// One attribute for `CXmlDocument::AddElementWithAttributes`: a name and a text, or an integer
// written in decimal. It refers to the name and the text; it does not copy them.
class XmlAttribute {
public:
    XmlAttribute(std::wstring_view name, std::wstring_view value) : m_name(name), m_text(value) {}
    XmlAttribute(std::wstring_view name, int value);

    std::wstring_view Name() const { return m_name; }
    std::wstring_view Value() const {
        return m_digitCount != 0 ? std::wstring_view(m_digits, m_digitCount) : m_text;
    }

private:
    std::wstring_view m_name;
    std::wstring_view m_text;
    wchar_t m_digits[12] = {};  // "-2147483648"
    std::uint8_t m_digitCount = 0;
};

class CXmlDocument {
public:
    CXmlDocument();

    // Replaces the text (an empty one empties the document) and parses it; the cursor goes
    // back to the start. Returns whether the text is well-formed: no syntax error, every
    // element ended by its own end tag, exactly one top-level element. A text of 2^32 - 1
    // units or more is refused: the document is emptied and the result is false.
    bool SetDocumentText(std::wstring text = {});
    std::wstring GetDocumentText() const { return m_text; }
    const std::wstring& DocumentText() const { return m_text; }

    // Reads a file in its encoding (byte-order mark, declared encoding or UTF-8 check) and
    // parses it. Returns the well-formed result; false when the file cannot be read, the
    // document then being empty. The file's form replaces the form bits of the flags, so the
    // document saves as it was read; the append bit is cleared.
    bool LoadFile(const std::filesystem::path& path);
    // Writes the text in the form the flags name (UTF-8 with mark, UTF-16LE, UTF-16BE), else
    // in the encoding the text declares, else UTF-8. Returns whether all of it was written.
    bool SaveFile(const std::filesystem::path& path);
    // The bytes SaveFile would write to a new file.
    std::string GetFileBytes() const;

    unsigned GetDocumentFlags() const { return m_flags; }
    void SetDocumentFlags(unsigned flags) { m_flags = flags; }

    // Entries of the last parse and file operation, each an empty element named after the
    // event ("lone_end_tag", "read" ...). At most kMaxLength characters.
    const std::wstring& GetDiagnosticText() const { return m_diagnostics.Text(); }

    // Puts all three positions back to 0, as after `SetDocumentText`.
    void ResetPositions() { m_parent = m_main = m_child = 0; }

    // Moves the main position to the next element of the parent position (after the main
    // position, or from the first) named `name`, or of any name when `name` is empty; the
    // child position becomes 0. Nothing moves when there is none.
    bool FindElement(std::wstring_view name = {});
    // The same for the children of the main element, moving the child position. With the
    // main position at 0 it first moves it to the first element.
    bool FindChildElement(std::wstring_view name = {});
    // parent := main, main := child, child := 0. False without a main element.
    bool EnterElement();
    // main := parent, parent := its parent, child := the former main. False at the top.
    bool LeaveElement();

    // The unescaped value of an attribute of the main (child) element; empty when the element
    // or the attribute is absent or the attribute has no value.
    std::wstring GetAttribute(std::wstring_view name) const;
    std::wstring GetChildAttribute(std::wstring_view name) const;

    // Sets an attribute of the main (child) element, replacing its value or appending
    // ` name="value"` at the end of the start tag. False without that element, and for a name
    // that would change the markup (empty, or with a space, quote, "<", ">", "/", "=", "&").
    // The value is escaped for attributes; an integer is written in decimal.
    bool SetAttribute(std::wstring_view name, std::wstring_view value);
    bool SetAttribute(std::wstring_view name, int value);
    bool SetChildAttribute(std::wstring_view name, std::wstring_view value);
    bool SetChildAttribute(std::wstring_view name, int value);

    // Inserts "<name>text</name>" (or "<name/>" without text) and a CR LF after the main
    // element, or as the last child of the parent position when the main position is 0; the
    // new element becomes the main position. False for a name that would change the markup
    // (see SetAttribute; it must also start like a tag name) and for text with
    // kXmlAddStartTagOnly.
    bool AddElement(std::wstring_view name, std::optional<std::wstring_view> text = std::nullopt,
                    unsigned flags = 0);
    // The same as a child of the main element after the child position (or last); it becomes
    // the child position. False without a main element.
    bool AddChildElement(std::wstring_view name,
                         std::optional<std::wstring_view> text = std::nullopt, unsigned flags = 0);
    // AddElement(name, no text, flags) followed by SetAttribute for each attribute in order,
    // in one edit of the text; true when every step succeeded.
    bool AddElementWithAttributes(std::wstring_view name, std::span<const XmlAttribute> attributes,
                                  unsigned flags = 0);

    // The decoded text content of the main (child) element: empty for an element with child
    // elements, an empty-element tag or no element. CDATA sections give their contents
    // unchanged; comments and processing instructions give nothing.
    std::wstring GetElementText() const;
    std::wstring GetChildText() const;

    // The tag name of the main (child) element; empty without one.
    std::wstring GetElementName() const;
    std::wstring GetChildName() const;

private:
    using Index = std::uint32_t;

    // One element of the text; 36 bytes, so the index stays small beside the text.
    struct Element {
        std::uint32_t start = 0;           // offset of "<"
        std::uint32_t length = 0;          // through the end tag's ">" (or the empty tag's)
        std::uint32_t startTagLength = 0;  // "<name ...>" or "<name .../>"
        std::uint32_t endTagLength = 0;    // "</name>", 0 for an empty or unended element
        Index parent = 0;
        Index firstChild = 0;
        Index nextSibling = 0;
        Index previousSibling = 0;  // the first child's holds the last child
        std::uint32_t state = 0;    // ElementState bits

        std::uint32_t End() const { return start + length; }
        std::uint32_t ContentStart() const { return start + startTagLength; }
        std::uint32_t ContentEnd() const { return start + length - endTagLength; }
    };

    bool Parse();
    void Reset();
    bool FindAmong(Index first, std::wstring_view name, Index& position) const;
    std::wstring_view NameOf(Index element) const;
    std::wstring_view StartTagOf(Index element) const;
    bool NamesEqual(std::wstring_view a, std::wstring_view b) const;
    std::wstring AttributeOf(Index element, std::wstring_view name) const;
    bool SetAttributeOf(Index element, std::wstring_view name, std::wstring_view value);
    std::wstring TextOf(Index element) const;
    bool Insert(Index parent, Index reference, std::wstring_view name,
                std::optional<std::wstring_view> text, unsigned flags, Index& created);
    // Inserts the element whose markup is in m_markup; `state` holds its ElementState bits.
    bool InsertMarkup(Index parent, Index reference, std::size_t startTagLength,
                      std::size_t endTagLength, std::uint32_t state, unsigned flags,
                      Index& created);
    std::size_t OpenEmptyParent(Index parent, std::size_t& pos, std::wstring_view insertion);
    void ReplaceText(std::size_t pos, std::size_t oldLength, std::wstring_view replacement,
                     Index container);
    void LinkChild(Index parent, Index reference, bool before, Index element);

    std::wstring m_text;
    std::vector<Element> m_elements;  // [0] is the document; children linked by index
    Index m_parent = 0;
    Index m_main = 0;
    Index m_child = 0;
    std::uint32_t m_lastStart = 0;  // the greatest start of an element; edits after it move none
    unsigned m_flags = 0;
    detail::DiagnosticText m_diagnostics;
    // Scratch texts of the edits, kept so that building a document allocates for the text
    // alone.
    std::wstring m_markup;
    std::wstring m_insertion;
};

}  // namespace torvik::xml
