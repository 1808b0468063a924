// File: xml/detail/node_scanner.h
//
// Reads one node of a document text: text, a start or end tag, a comment, a CDATA section, a
// processing instruction or a document type declaration. The scanner never fails: markup it
// cannot read is reported as an error and as text (the "<", or a malformed declaration as far
// as it was read), so that scanning goes on after it and never reads a character twice.
#pragma once

#include <cstddef>
#include <string_view>

namespace torvik::xml::detail {

enum class NodeKind : unsigned char {
    kText,
    kStartTag,
    kEndTag,
    kCdataSection,
    kProcessingInstruction,
    kComment,
    kDocumentType,
};

enum class ScanError : unsigned char {
    kNone,
    kFirstTag,        // "<" followed by a character that starts no markup
    kExclamationTag,  // "<!" followed by neither "--", "[CDATA[" nor "DOCTYPE"
    kDoctypeTag,      // a malformed document type declaration
    kCommentTag,      // "<!-" not followed by "-"
    kCdataSection,    // "<![" not followed by "CDATA["
    kUnterminated,    // the text ends inside the node
};

struct Node {
    NodeKind kind = NodeKind::kText;
    std::size_t start = 0;
    std::size_t length = 0;
    bool emptyElement = false;  // a start tag ended by "/>"
    ScanError error = ScanError::kNone;
};

// Reads the node that starts at `pos` (< text.size()). An unterminated node runs to the end of
// the text and keeps the kind it was read as (kText when the kind could not be told yet).
Node ScanNode(std::wstring_view text, std::size_t pos);

// The name of a start or end tag's kind for "unterminated_tag_syntax" ("start_tag" ...).
std::wstring_view UnterminatedKindName(NodeKind kind);

// The diagnostic entry name of a scan error ("first_tag_syntax" ...).
std::wstring_view ScanErrorName(ScanError error);

inline bool IsXmlSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Whether "<" followed by `c` starts a start tag: ":", "_", and every character from "A" up but
// "[", "\\", "]", "^" and "`" (so letters and all non-ASCII characters).
inline bool StartsName(wchar_t c) {
    if (c == L':' || c == L'_')
        return true;
    return c >= L'A' && !(c >= L'[' && c <= L'^') && c != L'`';
}

// Whether `name` can be written as an element or attribute name without changing the markup
// around it: it starts like a tag name and holds no space, quote or markup character.
bool IsWritableName(std::wstring_view name);

// The end of the tag name that starts at `pos`: the first space, "/", ">" or end of text.
inline std::size_t TagNameEnd(std::wstring_view text, std::size_t pos) {
    while (pos < text.size() && !IsXmlSpace(text[pos]) && text[pos] != L'/' && text[pos] != L'>') {
        ++pos;
    }
    return pos;
}

}  // namespace torvik::xml::detail
