/*
 * Scans a text node by node for the first place that settles its encoding, and separately turns an
 * encoding name into a code page number. The helpers pass views into the scanned text from one to
 * the next, and only the final result is copied into a string. Nothing is kept between calls.
 */
#include "xml/xml_encoding.h"

#include "xml/detail/charset_table.h"
#include "xml/detail/node_scanner.h"
#include "xml/detail/start_tag.h"

namespace torvik::xml {

namespace {

// Longer names are not charset names; they mean the ANSI code page.
constexpr std::size_t kMaxEncodingNameLength = 99;

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return detail::NamesMatch(a, b, true);
}

// An absent attribute and one without a value both give an empty view. The result points into
// `tag`.
std::wstring_view AttributeValue(std::wstring_view tag, std::wstring_view name) {
    const auto span = detail::FindAttribute(tag, name, true);
    if (!span || !span->hasValue)
        return {};
    return tag.substr(span->valueStart, span->valueLength);
}

// The charset in a Content-Type value such as "text/html; charset=ISO-8859-1".
std::wstring_view CharsetOf(std::wstring_view content) {
    // In "text/html; charset=ISO-8859-1" the word matches at 11, "=" is at 18 and the value runs
    // from 19 to 29. A match with no "=" after it resumes the search one character on.
    for (std::size_t at = 0; at + 7 <= content.size(); ++at) {
        if (!EqualsIgnoringCase(content.substr(at, 7), L"charset"))
            continue;
        std::size_t pos = at + 7;
        while (pos < content.size() && detail::IsXmlSpace(content[pos]))
            ++pos;
        if (pos >= content.size() || content[pos] != L'=')
            continue;
        ++pos;
        while (pos < content.size() && (detail::IsXmlSpace(content[pos]) || content[pos] == L'"' ||
                                        content[pos] == L'\'')) {
            ++pos;
        }
        std::size_t end = pos;
        while (end < content.size() && content[end] != L';' && content[end] != L'"' &&
               content[end] != L'\'' && !detail::IsXmlSpace(content[end])) {
            ++end;
        }
        return content.substr(pos, end - pos);
    }
    return {};
}

// `pi` must start with "<?", the two characters skipped here. Stopping at "?" as well lets
// "<?xml?>" give "xml".
std::wstring_view ProcessingTarget(std::wstring_view pi) {
    std::size_t end = 2;
    while (end < pi.size() && !detail::IsXmlSpace(pi[end]) && pi[end] != L'?')
        ++end;
    return pi.substr(2, end - 2);
}

}  // namespace

std::wstring DeclaredEncoding(std::wstring_view text) {
    bool inHead = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const detail::Node node = detail::ScanNode(text, pos);
        // Moving on before the error test skips a faulty node instead of scanning it again.
        pos = node.start + node.length;
        if (node.error != detail::ScanError::kNone)
            continue;
        const std::wstring_view markup = text.substr(node.start, node.length);
        if (node.kind == detail::NodeKind::kProcessingInstruction) {
            if (ProcessingTarget(markup) == L"xml") {
                // The declaration ends the search even without an encoding, so a later "meta" tag
                // is not consulted.
                return std::wstring(AttributeValue(markup, L"encoding"));
            }
        } else if (node.kind == detail::NodeKind::kStartTag) {
            const std::wstring_view name = markup.substr(1, detail::TagNameEnd(markup, 1) - 1);
            if (EqualsIgnoringCase(name, L"head")) {
                inHead = true;
            } else if (inHead && EqualsIgnoringCase(name, L"meta") &&
                       EqualsIgnoringCase(AttributeValue(markup, L"http-equiv"), L"Content-Type")) {
                const std::wstring_view charset = CharsetOf(AttributeValue(markup, L"content"));
                // An empty charset decides nothing; a later "meta" tag may still supply one.
                if (!charset.empty())
                    return std::wstring(charset);
            }
        } else if (node.kind == detail::NodeKind::kEndTag) {
            const std::wstring_view name = markup.substr(2, detail::TagNameEnd(markup, 2) - 2);
            if (EqualsIgnoringCase(name, L"head"))
                break;
        }
    }
    return {};
}

unsigned EncodingCodePage(std::wstring_view name) {
    // Tested before the length limit and before folding, so "utf-32" goes to the table instead.
    if (name.starts_with(L"UTF-32"))
        return name == L"UTF-32BE" ? 12001 : 12000;
    if (name.size() > kMaxEncodingNameLength)
        return 0;
    std::wstring folded(name);
    for (wchar_t& c : folded) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c + 32);
    }
    return detail::CharsetCodePage(folded);
}

}  // namespace torvik::xml
