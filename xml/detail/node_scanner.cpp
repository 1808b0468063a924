/*
 * Splits a document text into nodes by looking at the few characters after a "<" and handing over
 * to the routine for that kind of markup. Nothing is kept between calls: a result is just offsets
 * into the text, with an error where the markup is broken. Every node covers at least one
 * character, so a caller that goes on at start plus length always advances. The end of the text
 * inside markup gives an unterminated node, while markup that is plainly wrong becomes text.
 */
#include "xml/detail/node_scanner.h"

#include <array>
#include <cstdint>

#include "xml/detail/char_search.h"

namespace torvik::xml::detail {

namespace {

constexpr std::size_t npos = std::wstring_view::npos;

std::size_t Find(std::wstring_view text, wchar_t c, std::size_t from) {
    return FindChar(text, from, c);
}

// `end` is exclusive, one past the last character of the node.
Node Finished(NodeKind kind, std::size_t start, std::size_t end) {
    Node node;
    node.kind = kind;
    node.start = start;
    node.length = end - start;
    return node;
}

Node Unterminated(std::wstring_view text, NodeKind kind, std::size_t start) {
    Node node = Finished(kind, start, text.size());
    node.error = ScanError::kUnterminated;
    return node;
}

// Markup it cannot read, taken as text through `end` (exclusive): just the "<" where the
// error shows at once, else all that was scanned, so that no text is scanned twice.
Node Malformed(ScanError error, std::size_t start, std::size_t end) {
    Node node = Finished(NodeKind::kText, start, end);
    node.error = error;
    return node;
}

// Covers the "<" alone, so the next scan starts at the character after it and reads that as
// ordinary text.
Node Malformed(ScanError error, std::size_t start) {
    return Malformed(error, start, start + 1);
}

// Markup ended by `terminator`, searched from `from`.
Node Delimited(std::wstring_view text, NodeKind kind, std::size_t start, std::size_t from,
               std::wstring_view terminator) {
    // `from` lies past the opening characters so that these cannot serve as part of the
    // terminator. In "<!-->" the search starts at offset 4, sees just ">" and the comment stays
    // unterminated.
    const std::size_t end = text.find(terminator, from);
    if (end == npos)
        return Unterminated(text, kind, start);
    return Finished(kind, start, end + terminator.size());
}

Node ScanStartTag(std::wstring_view text, std::size_t start) {
    const std::size_t end = FindTagEnd(text, start + 1);
    if (end == npos)
        return Unterminated(text, NodeKind::kStartTag, start);
    Node node = Finished(NodeKind::kStartTag, start, end + 1);
    // The character before ">" decides alone: "<a/>" has its ">" at 3 and "/" at 2, so it is an
    // empty element. The same holds for "<a b=c/>".
    node.emptyElement = text[end - 1] == L'/';
    return node;
}

// Tells a wrong prefix from one the text is too short to show. With "<!--", the text "<!-" returns
// false with `cutOff` true, and "<!-x" returns false with `cutOff` false. `pos` must not exceed
// the text size, or substr throws.
bool MatchesPrefix(std::wstring_view text, std::size_t pos, std::wstring_view prefix,
                   bool& cutOff) {
    const std::wstring_view rest = text.substr(pos, prefix.size());
    cutOff = rest.size() < prefix.size() && prefix.substr(0, rest.size()) == rest;
    return rest == prefix;
}

// Folds the text to upper case but not the prefix, so `prefix` has to be given in capitals.
bool MatchesPrefixIgnoringCase(std::wstring_view text, std::size_t pos, std::wstring_view prefix,
                               bool& cutOff) {
    std::size_t i = 0;
    for (; i < prefix.size() && pos + i < text.size(); ++i) {
        wchar_t c = text[pos + i];
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - 32);
        if (c != prefix[i]) {
            cutOff = false;
            return false;
        }
    }
    // The loop stops short of the prefix without a mismatch only when the text ran out.
    cutOff = i < prefix.size();
    return !cutOff;
}

// "<!DOCTYPE" followed by space, ended by ">" outside quotes and outside its "[ ]" subset.
Node ScanDocumentType(std::wstring_view text, std::size_t start) {
    // Skips the nine characters of "<!DOCTYPE", which the caller has matched.
    std::size_t i = start + 9;
    if (i >= text.size())
        return Unterminated(text, NodeKind::kDocumentType, start);
    if (!IsXmlSpace(text[i]))
        return Malformed(ScanError::kDoctypeTag, start);
    bool inSubset = false;
    while (i < text.size()) {
        const wchar_t c = text[i];
        if (c == L'"' || c == L'\'') {
            // A quoted literal is jumped over whole, so ">", "[" and "]" inside it have no effect.
            // This applies within the subset too.
            const std::size_t close = Find(text, c, i + 1);
            if (close == npos)
                break;
            i = close + 1;
            continue;
        }
        if (c == L'[') {
            // Subsets do not nest. "<!DOCTYPE a [[" fails at offset 13 and becomes a text node of
            // 14 characters, second bracket included.
            if (inSubset)
                return Malformed(ScanError::kDoctypeTag, start, i + 1);
            inSubset = true;
        } else if (c == L']') {
            if (!inSubset)
                return Malformed(ScanError::kDoctypeTag, start, i + 1);
            inSubset = false;
        } else if (c == L'>' && !inSubset) {
            // A ">" inside the subset ends an inner declaration such as "<!ELEMENT a ANY>", so
            // scanning passes over it.
            return Finished(NodeKind::kDocumentType, start, i + 1);
        }
        ++i;
    }
    return Unterminated(text, NodeKind::kDocumentType, start);
}

// The caller guarantees a character at `start` + 2, which is read below without a check. The
// prefixes are tried before the single characters, so that a cut-off opener is reported as
// unterminated rather than malformed.
Node ScanExclamation(std::wstring_view text, std::size_t start) {
    bool cutOff = false;
    if (MatchesPrefix(text, start, L"<!--", cutOff)) {
        return Delimited(text, NodeKind::kComment, start, start + 4, L"-->");
    }
    if (cutOff)
        return Unterminated(text, NodeKind::kText, start);
    if (text[start + 2] == L'-')
        return Malformed(ScanError::kCommentTag, start);
    if (text[start + 2] == L'[') {
        if (MatchesPrefix(text, start, L"<![CDATA[", cutOff)) {
            return Delimited(text, NodeKind::kCdataSection, start, start + 9, L"]]>");
        }
        if (cutOff)
            return Unterminated(text, NodeKind::kText, start);
        return Malformed(ScanError::kCdataSection, start);
    }
    if (MatchesPrefixIgnoringCase(text, start, L"<!DOCTYPE", cutOff)) {
        return ScanDocumentType(text, start);
    }
    if (cutOff)
        return Unterminated(text, NodeKind::kText, start);
    return Malformed(ScanError::kExclamationTag, start);
}

}  // namespace

// `pos` must be inside the text, as text[pos] is read at once.
Node ScanNode(std::wstring_view text, std::size_t pos) {
    if (text[pos] != L'<') {
        const std::size_t next = Find(text, L'<', pos + 1);
        return Finished(NodeKind::kText, pos, next == npos ? text.size() : next);
    }
    if (pos + 1 >= text.size())
        return Unterminated(text, NodeKind::kText, pos);
    const wchar_t c = text[pos + 1];
    if (StartsName(c))
        return ScanStartTag(text, pos);
    if (c == L'/') {
        // The first ">" ends an end tag, even one between quotes. "</>" is accepted here as a node
        // of three characters with an empty name.
        const std::size_t end = Find(text, L'>', pos + 2);
        if (end == npos)
            return Unterminated(text, NodeKind::kEndTag, pos);
        return Finished(NodeKind::kEndTag, pos, end + 1);
    }
    if (c == L'?')
        return Delimited(text, NodeKind::kProcessingInstruction, pos, pos + 2, L"?>");
    if (c == L'!') {
        if (pos + 2 >= text.size())
            return Unterminated(text, NodeKind::kText, pos);
        return ScanExclamation(text, pos);
    }
    // Reached for "<1" or "< ": the "<" becomes text and the rest is scanned as usual.
    return Malformed(ScanError::kFirstTag, pos);
}

bool IsWritableName(std::wstring_view name) {
    // Filled at compile time and indexed by character code, so a name costs one lookup per
    // character.
    static constexpr auto kBreaksMarkup = [] {
        std::array<bool, 128> breaks{};
        for (const char c : std::string_view(" \t\r\n<>/=\"'&"))
            breaks[static_cast<unsigned char>(c)] = true;
        return breaks;
    }();
    // The empty test has to come first, since name[0] is read right after it.
    if (name.empty() || !StartsName(name[0]))
        return false;
    for (const wchar_t c : name) {
        // The unsigned cast turns a negative wchar_t into a large number, so the bound check keeps
        // it out of the table. Characters from 128 up are accepted.
        const auto unit = static_cast<std::uint32_t>(c);
        if (unit < kBreaksMarkup.size() && kBreaksMarkup[unit])
            return false;
    }
    return true;
}

// With no default label, compilers can warn when a kind is added but not named. Text falls through
// to "tag", as its node was cut off before the kind was known.
std::wstring_view UnterminatedKindName(NodeKind kind) {
    switch (kind) {
        case NodeKind::kStartTag:
            return L"start_tag";
        case NodeKind::kEndTag:
            return L"end_tag";
        case NodeKind::kCdataSection:
            return L"cdata_section";
        case NodeKind::kProcessingInstruction:
            return L"processing_instruction";
        case NodeKind::kComment:
            return L"comment";
        case NodeKind::kDocumentType:
            return L"document_type";
        case NodeKind::kText:
            break;
    }
    return L"tag";
}

// kNone gives an empty view, so callers can tell it from the real entry names.
std::wstring_view ScanErrorName(ScanError error) {
    switch (error) {
        case ScanError::kFirstTag:
            return L"first_tag_syntax";
        case ScanError::kExclamationTag:
            return L"exclamation_tag_syntax";
        case ScanError::kDoctypeTag:
            return L"doctype_tag_syntax";
        case ScanError::kCommentTag:
            return L"comment_tag_syntax";
        case ScanError::kCdataSection:
            return L"cdata_section_syntax";
        case ScanError::kUnterminated:
            return L"unterminated_tag_syntax";
        case ScanError::kNone:
            break;
    }
    return {};
}

}  // namespace torvik::xml::detail
