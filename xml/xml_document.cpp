/*
 * Keeps an XML document as one wide string beside a flat vector of elements holding offsets into
 * it, and supports moving through, reading and editing it. Parse fills the vector; m_parent,
 * m_main and m_child then hold indexes into it. Entry 0 stands for the document itself, so index 0
 * also serves as "none" for children, siblings and positions. Additions build markup in m_markup,
 * InsertMarkup chooses the place, ReplaceText changes the text and shifts the stored offsets, and
 * LinkChild joins the new entry to its siblings.
 */
#include "xml/xml_document.h"

#include <algorithm>
#include <charconv>

#include "platform/text/large_text.h"
#include "xml/detail/escaping.h"
#include "xml/detail/node_scanner.h"
#include "xml/detail/open_element_stack.h"
#include "xml/detail/start_tag.h"
#include "xml/detail/xml_file.h"
#include "xml/xml_escape.h"

namespace torvik::xml {

using detail::Node;
using detail::NodeKind;
using detail::ScanError;

namespace {

// Offsets and lengths are 32-bit; longer texts are refused.
constexpr std::size_t kMaxTextLength = 0xFFFFFFFEu;

// The index starts with room for one element per this many characters and grows as needed.
constexpr std::size_t kCharactersPerElementGuess = 64;

// Written around added elements unless kXmlAddNoLineBreak is set; InsertMarkup also recognises a
// lone CR or LF when it looks for an existing break.
constexpr std::wstring_view kLineBreak = L"\r\n";
constexpr std::wstring_view kValueOpening = L"=\"";
constexpr std::wstring_view kEmptyTagEnd = L"/>";
constexpr std::wstring_view kSpacedEmptyTagEnd = L" />";

// Bits that are combined in Element::state. kUnended is also set by Insert for an element
// deliberately written as a start tag alone.
enum ElementState : std::uint32_t {
    kUnended = 0x1,        // closed by an outer end tag or the end of the text, not its own
    kHasLoneEndTag = 0x2,  // an end tag inside matched no open element
    kEmptyElement = 0x4,   // "<name/>"
    kIllFormed = 0x8,      // a syntax error inside its content
};

}  // namespace

// Formats the number without the heap. The narrow buffer has as many places as m_digits, so what
// to_chars writes fits when widened, and the cast is enough because the output is just ASCII
// digits and a minus sign. The longest 32-bit value, -2147483648, takes 11 characters.
XmlAttribute::XmlAttribute(std::wstring_view name, int value) : m_name(name) {
    char digits[std::size(m_digits)];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (const char* c = digits; c != end; ++c)
        m_digits[m_digitCount++] = static_cast<wchar_t>(*c);
}

CXmlDocument::CXmlDocument() {
    Reset();
}

// Leaves just the document entry, sized from m_text, so m_text must already hold its new value
// when this is called.
void CXmlDocument::Reset() {
    m_elements.clear();
    m_elements.emplace_back();
    m_elements[0].length = static_cast<std::uint32_t>(m_text.size());
    m_lastStart = 0;
    ResetPositions();
}

// A false result from Parse still leaves the text and its index in place, so a malformed document
// can be navigated. Text over the length limit is different: it leaves the document empty.
bool CXmlDocument::SetDocumentText(std::wstring text) {
    // Cleared by the callers and not in Parse, because LoadFile must keep what ReadXmlFile
    // reported before parsing starts.
    m_diagnostics.Clear();
    if (text.size() > kMaxTextLength) {
        m_text.clear();
        Reset();
        return false;
    }
    m_text = std::move(text);
    return Parse();
}

bool CXmlDocument::LoadFile(const std::filesystem::path& path) {
    m_diagnostics.Clear();
    detail::LoadedText loaded;
    if (!detail::ReadXmlFile(path, loaded, m_diagnostics) || loaded.text.size() > kMaxTextLength) {
        m_text.clear();
        Reset();
        return false;
    }
    // Takes over the form of the file just read, so a later SaveFile writes the same form, and
    // drops the append flag. A failed load returns earlier and keeps the old flags.
    m_flags = (m_flags & ~(kXmlFileForms | kXmlAppendFile)) | loaded.form;
    m_text = std::move(loaded.text);
    return Parse();
}

bool CXmlDocument::SaveFile(const std::filesystem::path& path) {
    m_diagnostics.Clear();
    return detail::WriteXmlFile(path, m_text, m_flags, m_diagnostics);
}

// Encodes as for a file, byte-order mark included. The method is const, so encoding messages go to
// a local object and m_diagnostics keeps its contents.
std::string CXmlDocument::GetFileBytes() const {
    detail::DiagnosticText ignored;
    return detail::EncodeXmlText(m_text, m_flags, true, ignored).bytes;
}

// Builds the element index in one pass with an explicit stack, so nesting depth costs heap,
// not call stack.
bool CXmlDocument::Parse() {
    // This view and the names pushed on the stack point into m_text, which must not change until
    // the pass is over.
    const std::wstring_view text = m_text;
    Reset();
    m_elements.reserve(text.size() / kCharactersPerElementGuess + 8);
    if (text.empty())
        return false;

    const bool ignoreCase = (m_flags & kXmlIgnoreCase) != 0;
    detail::OpenElementStack open(ignoreCase);
    std::size_t errors = 0;
    // With no element open this is entry 0, so errors outside the root are recorded on the
    // document itself.
    auto enclosing = [&] { return open.Empty() ? Index{0} : open.Top().element; };
    // Closes the innermost open element at `end`, leaving its end tag length unset. In
    // "<a><b></a>" the outer end tag starts at 6, so b, which starts at 3, gets length 3.
    auto closeUnended = [&](std::uint32_t end) {
        Element& element = m_elements[open.Top().element];
        element.length = end - element.start;
        element.state |= kUnended;
        ++errors;
        // The error is counted before this test, so a full diagnostic text does not change the
        // result of Parse.
        if (!m_diagnostics.IsFull()) {
            m_diagnostics.Add(L"unended_start_tag",
                              {{L"tagname", open.Top().name}, {L"offset", element.start}});
        }
        open.Pop();
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        const Node node = detail::ScanNode(text, pos);
        // Moving past the node before looking at its error lets scanning resume after a malformed
        // one. The loop ends only if ScanNode consumes at least one character per call.
        pos = node.start + node.length;
        if (node.error != ScanError::kNone) {
            ++errors;
            m_elements[enclosing()].state |= kIllFormed;
            if (m_diagnostics.IsFull())
                continue;
            if (node.error == ScanError::kUnterminated) {
                m_diagnostics.Add(
                    L"unterminated_tag_syntax",
                    {{L"type", detail::UnterminatedKindName(node.kind)}, {L"offset", node.start}});
            } else {
                m_diagnostics.Add(detail::ScanErrorName(node.error), {{L"offset", node.start}});
            }
            // A malformed node neither opens nor closes an element; it just marks the enclosing
            // one.
            continue;
        }
        // Only start and end tags affect the index. Text, comments and CDATA sections get no
        // entry, and TextOf scans the content again when it needs them.
        if (node.kind == NodeKind::kStartTag) {
            const auto index = static_cast<Index>(m_elements.size());
            Element& element = m_elements.emplace_back();
            element.start = static_cast<std::uint32_t>(node.start);
            // Tags are met in text order, so the latest start is also the greatest, which
            // ReplaceText relies on to skip its shifting pass.
            m_lastStart = element.start;
            element.startTagLength = static_cast<std::uint32_t>(node.length);
            element.parent = enclosing();
            LinkChild(element.parent, 0, false, index);
            if (node.emptyElement) {
                m_elements[index].length = static_cast<std::uint32_t>(node.length);
                m_elements[index].state |= kEmptyElement;
            } else {
                const std::size_t nameEnd = detail::TagNameEnd(text, node.start + 1);
                // The length stays open until the end tag, or closeUnended, supplies it.
                open.Push(index, text.substr(node.start + 1, nameEnd - node.start - 1));
            }
        } else if (node.kind == NodeKind::kEndTag) {
            const std::size_t nameEnd = detail::TagNameEnd(text, node.start + 2);
            // pos - 1 is the closing ">", and the minimum keeps it out of the name. For "</b>" at
            // offset 6, pos is 10, and the length is at most 9 - 6 - 2 = 1.
            const std::wstring_view name =
                text.substr(node.start + 2, std::min(nameEnd, pos - 1) - node.start - 2);
            const std::size_t depth = open.FindInnermost(name);
            // An end tag that matches nothing is skipped without closing anything, so the elements
            // around it keep their nesting.
            if (depth == detail::OpenElementStack::npos) {
                ++errors;
                m_elements[enclosing()].state |= kHasLoneEndTag;
                if (!m_diagnostics.IsFull()) {
                    m_diagnostics.Add(L"lone_end_tag",
                                      {{L"tagname", name}, {L"offset", node.start}});
                }
                continue;
            }
            // Elements opened inside the matching one are closed first, innermost first, at the
            // start of this end tag. Afterwards the match is on top of the stack.
            while (open.Size() > depth + 1)
                closeUnended(static_cast<std::uint32_t>(node.start));
            Element& element = m_elements[open.Top().element];
            element.length = static_cast<std::uint32_t>(pos - element.start);
            element.endTagLength = static_cast<std::uint32_t>(node.length);
            open.Pop();
        }
    }
    while (!open.Empty())
        closeUnended(static_cast<std::uint32_t>(text.size()));

    // The sibling links of entry 0 now show whether there is exactly one top-level element.
    // Further siblings after the second add no more errors.
    const Index root = m_elements[0].firstChild;
    if (root == 0) {
        ++errors;
        m_diagnostics.Add(L"no_root_element");
    } else if (m_elements[root].nextSibling != 0) {
        ++errors;
        const Index second = m_elements[root].nextSibling;
        m_diagnostics.Add(L"root_has_sibling",
                          {{L"tagname", NameOf(second)}, {L"offset", m_elements[second].start}});
    }
    return errors == 0;
}

// The sibling list is circular in one direction: nextSibling of the last child is 0, but
// previousSibling of the first child is the last child. That finds the end without a walk, and an
// only child points back to itself. Reference 0 appends, whatever `before` says.
void CXmlDocument::LinkChild(Index parent, Index reference, bool before, Index element) {
    Element& added = m_elements[element];
    Element& owner = m_elements[parent];
    added.parent = parent;
    if (owner.firstChild == 0) {
        owner.firstChild = element;
        added.previousSibling = element;
        return;
    }
    // Fetched before any link changes, since its previousSibling must be updated whenever the last
    // child changes.
    Element& first = m_elements[owner.firstChild];
    if (reference == 0) {
        const Index last = first.previousSibling;
        m_elements[last].nextSibling = element;
        added.previousSibling = last;
        first.previousSibling = element;
    } else if (!before) {
        Element& ref = m_elements[reference];
        added.nextSibling = ref.nextSibling;
        added.previousSibling = reference;
        ref.nextSibling = element;
        if (added.nextSibling != 0) {
            m_elements[added.nextSibling].previousSibling = element;
        } else {
            // The new element was placed after the last child, so the first child must now point
            // back to it.
            first.previousSibling = element;
        }
    } else {
        Element& ref = m_elements[reference];
        added.nextSibling = reference;
        // When `reference` was the first child, this copies its link to the last child, which the
        // new first child must carry. An only child links to itself, so the new element then
        // correctly points to it as the last.
        added.previousSibling = ref.previousSibling;
        if (owner.firstChild == reference) {
            owner.firstChild = element;
        } else {
            m_elements[ref.previousSibling].nextSibling = element;
        }
        ref.previousSibling = element;
    }
}

// The view points into m_text and is invalid once the text is edited.
std::wstring_view CXmlDocument::StartTagOf(Index element) const {
    const Element& e = m_elements[element];
    return std::wstring_view(m_text).substr(e.start, e.startTagLength);
}

// Must not be called with 0: the document entry has no start tag to cut a name from. The end found
// is relative to the tag, so for "<ab>" it is 3, and two characters are taken from 1.
std::wstring_view CXmlDocument::NameOf(Index element) const {
    const std::wstring_view tag = StartTagOf(element);
    return tag.substr(1, detail::TagNameEnd(tag, 1) - 1);
}

bool CXmlDocument::NamesEqual(std::wstring_view a, std::wstring_view b) const {
    return detail::NamesMatch(a, b, (m_flags & kXmlIgnoreCase) != 0);
}

// An empty name matches the first candidate. `position` is written on success only, so a failed
// search leaves the caller's current position where it was.
bool CXmlDocument::FindAmong(Index first, std::wstring_view name, Index& position) const {
    for (Index candidate = first; candidate != 0; candidate = m_elements[candidate].nextSibling) {
        if (name.empty() || NamesEqual(NameOf(candidate), name)) {
            position = candidate;
            return true;
        }
    }
    return false;
}

// Starts after the current element, or at the parent's first child when there is none, so repeated
// calls walk the siblings. The child position belongs to the old element and is cleared on a
// match.
bool CXmlDocument::FindElement(std::wstring_view name) {
    if (m_text.empty())
        return false;
    const Index first =
        m_main != 0 ? m_elements[m_main].nextSibling : m_elements[m_parent].firstChild;
    if (!FindAmong(first, name, m_main))
        return false;
    m_child = 0;
    return true;
}

bool CXmlDocument::FindChildElement(std::wstring_view name) {
    if (m_text.empty())
        return false;
    // Without a current element the next one is taken first, and it stays current even if the
    // child search then fails.
    if (m_main == 0 && !FindElement())
        return false;
    const Index first =
        m_child != 0 ? m_elements[m_child].nextSibling : m_elements[m_main].firstChild;
    return FindAmong(first, name, m_child);
}

// Moves one level down. With no child selected the main position becomes 0, so the next
// FindElement starts at the first child.
bool CXmlDocument::EnterElement() {
    if (m_main == 0)
        return false;
    m_parent = m_main;
    m_main = m_child;
    m_child = 0;
    return true;
}

// Undoes EnterElement: with parent 0, main 1 and child 3, entering gives 1, 3, 0 and leaving
// restores 0, 1, 3.
bool CXmlDocument::LeaveElement() {
    if (m_parent == 0)
        return false;
    m_child = m_main;
    m_main = m_parent;
    m_parent = m_elements[m_parent].parent;
    return true;
}

// A missing attribute, one without a value and one with an empty value all give an empty string.
std::wstring CXmlDocument::AttributeOf(Index element, std::wstring_view name) const {
    if (element == 0 || name.empty())
        return {};
    const std::wstring_view tag = StartTagOf(element);
    const auto span = detail::FindAttribute(tag, name, (m_flags & kXmlIgnoreCase) != 0);
    std::wstring value;
    if (span && span->hasValue) {
        detail::AppendUnescaped(value, tag.substr(span->valueStart, span->valueLength));
    }
    return value;
}

std::wstring CXmlDocument::GetAttribute(std::wstring_view name) const {
    return AttributeOf(m_main, name);
}

std::wstring CXmlDocument::GetChildAttribute(std::wstring_view name) const {
    return AttributeOf(m_child, name);
}

bool CXmlDocument::SetAttributeOf(Index element, std::wstring_view name, std::wstring_view value) {
    if (element == 0 || !detail::IsWritableName(name))
        return false;
    const std::wstring_view tag = StartTagOf(element);
    const auto span = detail::FindAttribute(tag, name, (m_flags & kXmlIgnoreCase) != 0);
    m_markup.clear();
    std::size_t from;
    std::size_t to;
    // An existing attribute keeps its name as written, and what follows the name up to the
    // attribute's end is replaced. So for b='1' set to 2 the text ='1' becomes ="2".
    if (span) {
        from = span->nameEnd;
        to = span->end;
    } else {
        from = detail::AttributesEnd(tag);
        const std::size_t nameEnd = detail::TagNameEnd(tag, 1);
        // Steps back over trailing space so the new attribute directly follows the last one, or
        // the name, and the space stays behind it. The name's end is the lower bound.
        while (from > nameEnd && detail::IsXmlSpace(tag[from - 1]))
            --from;
        to = from;
        m_markup += L' ';
        m_markup += name;
    }
    m_markup += kValueOpening;
    AppendEscapedAttribute(m_markup, value);
    m_markup += L'"';
    const std::size_t oldLength = to - from;
    // Checked before the edit, so a refusal leaves the document unchanged.
    if (m_text.size() - oldLength + m_markup.size() > kMaxTextLength)
        return false;
    ReplaceText(m_elements[element].start + from, oldLength, m_markup, element);
    // ReplaceText has already adjusted the element's whole length; only the start tag's share is
    // left. The cast wraps modulo 2^32, so a shorter value reduces it correctly.
    m_elements[element].startTagLength += static_cast<std::uint32_t>(m_markup.size() - oldLength);
    return true;
}

bool CXmlDocument::SetAttribute(std::wstring_view name, std::wstring_view value) {
    return SetAttributeOf(m_main, name, value);
}

bool CXmlDocument::SetAttribute(std::wstring_view name, int value) {
    // The temporary lives until the end of the full expression, so its digits remain valid
    // throughout the call.
    return SetAttributeOf(m_main, name, XmlAttribute(name, value).Value());
}

bool CXmlDocument::SetChildAttribute(std::wstring_view name, std::wstring_view value) {
    return SetAttributeOf(m_child, name, value);
}

bool CXmlDocument::SetChildAttribute(std::wstring_view name, int value) {
    return SetAttributeOf(m_child, name, XmlAttribute(name, value).Value());
}

// Replaces text and keeps the index in step: elements after the edit move, and `container`
// and its ancestors, which hold the edit, change length.
void CXmlDocument::ReplaceText(std::size_t pos, std::size_t oldLength,
                               std::wstring_view replacement, Index container) {
    // Unsigned wraparound also covers shrinking: replacing 5 characters with 3 gives 0xFFFFFFFE,
    // and adding that to 100 gives 98.
    const auto delta = static_cast<std::uint32_t>(replacement.size() - oldLength);  // mod 2^32
    const std::size_t newSize = m_text.size() - oldLength + replacement.size();
    // At least doubling the capacity keeps a long run of appends from copying the text each time.
    // The buffer may move here, so `replacement` must not point into m_text.
    if (newSize > m_text.capacity())
        text::ReserveLargeText(m_text, std::max(newSize, 2 * m_text.capacity()));
    m_text.replace(pos, oldLength, replacement);
    // Documents are mostly built by appending, where no element starts after the edit.
    if (pos + oldLength <= m_lastStart) {
        std::uint32_t lastStart = 0;
        // Starts at 1 because the document entry must stay at offset 0, even when text is inserted
        // at the very beginning.
        for (std::size_t i = 1; i < m_elements.size(); ++i) {
            Element& element = m_elements[i];
            // An element that starts exactly where the replaced range ends moves too; one that
            // contains the edit starts earlier and stays.
            if (element.start >= pos + oldLength)
                element.start += delta;
            lastStart = std::max(lastStart, element.start);
        }
        m_lastStart = lastStart;
    }
    for (Index owner = container; owner != 0; owner = m_elements[owner].parent) {
        m_elements[owner].length += delta;
    }
    // The loop above stops at 0, so the document entry is sized separately.
    m_elements[0].length = static_cast<std::uint32_t>(m_text.size());
}

namespace {

// Appends "<name>text</name>", "<name/>", "<name />" or "<name>" by the flags to `markup`;
// `startTagLength` and `endTagLength` receive the parts' lengths.
void AppendElementMarkup(std::wstring& markup, std::wstring_view name,
                         std::optional<std::wstring_view> text, unsigned flags,
                         std::size_t& startTagLength, std::size_t& endTagLength) {
    markup += L'<';
    markup += name;
    endTagLength = 0;
    // A missing text gives "<name/>", while an empty but present one goes on to give
    // "<name></name>".
    if (!text && (flags & kXmlAddStartTagOnly) == 0) {
        markup += (flags & kXmlAddSpacedEmpty) != 0 ? kSpacedEmptyTagEnd : kEmptyTagEnd;
        // The sizes are taken from the start of `markup`, so the caller must pass it empty.
        startTagLength = markup.size();
        return;
    }
    markup += L'>';
    startTagLength = markup.size();
    // Must come before the text is used: a start tag alone has none. Past this point `text` holds
    // a value.
    if ((flags & kXmlAddStartTagOnly) != 0)
        return;
    if ((flags & kXmlAddCdata) != 0) {
        // "]]>" cannot occur inside a section: end it after "]]" and start a new one.
        markup += L"<![CDATA[";
        std::size_t from = 0;
        // For "a]]>b" the first section receives "a]]" and the second ">b"; TextOf joins them
        // again.
        for (std::size_t at; (at = text->find(L"]]>", from)) != std::wstring_view::npos;
             from = at + 2) {
            markup += text->substr(from, at + 2 - from);
            markup += L"]]><![CDATA[";
        }
        markup += text->substr(from);
        markup += L"]]>";
    } else {
        AppendEscapedContent(markup, *text);
    }
    const std::size_t before = markup.size();
    markup += L"</";
    markup += name;
    markup += L'>';
    endTagLength = markup.size() - before;
}

}  // namespace

// Turns an empty-element parent "<p/>" into "<p>" + the insertion + "</p>"; sets `pos` to
// where the replacement starts and returns the offset of the insertion within it.
std::size_t CXmlDocument::OpenEmptyParent(Index parent, std::size_t& pos,
                                          std::wstring_view insertion) {
    // A copy, since a view into m_text would not survive ReplaceText and the size is needed
    // afterwards.
    const std::wstring name(NameOf(parent));
    const Element& owner = m_elements[parent];
    pos = owner.start + owner.startTagLength - 2;  // at "/>"
    std::wstring replacement = L">";
    replacement += insertion;
    replacement += L"</";
    replacement += name;
    replacement += L'>';
    ReplaceText(pos, 2, replacement, parent);
    Element& opened = m_elements[parent];
    // "<p/>" has 4 characters and "<p>" has 3. ReplaceText has already changed the parent's whole
    // length.
    opened.startTagLength -= 1;
    opened.endTagLength = static_cast<std::uint32_t>(name.size() + 3);
    opened.state &= ~kEmptyElement;
    // The insertion follows the ">" that now closes the start tag.
    return 1;
}

// Refuses text together with a start tag alone, since there would be no end tag to close the text.
bool CXmlDocument::Insert(Index parent, Index reference, std::wstring_view name,
                          std::optional<std::wstring_view> text, unsigned flags, Index& created) {
    const bool startTagOnly = (flags & kXmlAddStartTagOnly) != 0;
    if (!detail::IsWritableName(name) || (text && startTagOnly))
        return false;
    std::size_t startTagLength;
    std::size_t endTagLength;
    m_markup.clear();
    AppendElementMarkup(m_markup, name, text, flags, startTagLength, endTagLength);
    std::uint32_t state = 0;
    if (!text && !startTagOnly)
        state |= kEmptyElement;
    if (startTagOnly)
        state |= kUnended;
    return InsertMarkup(parent, reference, startTagLength, endTagLength, state, flags, created);
}

// Expects m_markup to hold exactly the element's markup, as its size becomes the element's length.
// With a reference the element goes after or before it; without one it becomes the parent's last
// child.
bool CXmlDocument::InsertMarkup(Index parent, Index reference, std::size_t startTagLength,
                                std::size_t endTagLength, std::uint32_t state, unsigned flags,
                                Index& created) {
    const bool lineBreaks = (flags & kXmlAddNoLineBreak) == 0;
    m_insertion.clear();
    std::size_t pos;
    const Element& owner = m_elements[parent];
    const bool openParent = reference == 0 && parent != 0 && (owner.state & kEmptyElement) != 0;
    if (reference != 0) {
        const Element& ref = m_elements[reference];
        pos = ref.End();
        if ((flags & kXmlAddBefore) != 0) {
            pos = ref.start;
        } else if (m_text.compare(pos, 2, kLineBreak) == 0) {
            pos += 2;
        } else if (pos < m_text.size() && (m_text[pos] == L'\n' || m_text[pos] == L'\r')) {
            pos += 1;
        }
    } else if (parent == 0) {
        pos = m_text.size();
    } else {
        pos = owner.ContentEnd();
        // "<p></p>" has nothing between its tags, so a leading break puts the child on its own
        // line. The break written after the child then separates it from "</p>".
        const bool noContent =
            owner.endTagLength != 0 && owner.ContentStart() == owner.ContentEnd();
        if (noContent && lineBreaks)
            m_insertion = kLineBreak;
    }
    if (openParent && lineBreaks)
        m_insertion = kLineBreak;
    std::size_t lead = m_insertion.size();  // characters of the insertion before the element
    m_insertion += m_markup;
    if (lineBreaks)
        m_insertion += kLineBreak;
    // Room for the end tag that an opened "<p/>" gains. It is counted before anything is edited,
    // so a refusal changes neither text nor index.
    const std::size_t parentEndTag = openParent ? NameOf(parent).size() + 3 : 0;
    if (m_text.size() + m_insertion.size() + parentEndTag > kMaxTextLength)
        return false;

    if (openParent) {
        // For "<p/>" at 0 receiving "<c/>" with line breaks, pos becomes 2 and lead 2 + 1 = 3. The
        // child therefore starts at 5, after "<p>" and the break.
        lead += OpenEmptyParent(parent, pos, m_insertion);
    } else {
        ReplaceText(pos, 0, m_insertion, parent);
    }
    created = static_cast<Index>(m_elements.size());
    // Added after the text edit, or ReplaceText would shift its offset as well. Growing the vector
    // invalidates `owner`, and entries no longer follow text order, so the sibling links must be
    // used for that.
    Element& element = m_elements.emplace_back();
    element.start = static_cast<std::uint32_t>(pos + lead);
    m_lastStart = std::max(m_lastStart, element.start);
    element.length = static_cast<std::uint32_t>(m_markup.size());
    element.startTagLength = static_cast<std::uint32_t>(startTagLength);
    element.endTagLength = static_cast<std::uint32_t>(endTagLength);
    element.state = state;
    LinkChild(parent, reference, (flags & kXmlAddBefore) != 0, created);
    return true;
}

// Places the element beside the current one, or last in the parent when there is none, and makes
// it current. On failure the positions stay as they were.
bool CXmlDocument::AddElement(std::wstring_view name, std::optional<std::wstring_view> text,
                              unsigned flags) {
    Index created;
    if (!Insert(m_parent, m_main, name, text, flags, created))
        return false;
    m_main = created;
    m_child = 0;
    return true;
}

bool CXmlDocument::AddChildElement(std::wstring_view name, std::optional<std::wstring_view> text,
                                   unsigned flags) {
    if (m_main == 0)
        return false;
    Index created;
    if (!Insert(m_main, m_child, name, text, flags, created))
        return false;
    m_child = created;
    return true;
}

bool CXmlDocument::AddElementWithAttributes(std::wstring_view name,
                                            std::span<const XmlAttribute> attributes,
                                            unsigned flags) {
    // One edit gives the same text as the steps when every name is written and none repeats.
    bool oneEdit = (flags & kXmlAddStartTagOnly) == 0 && detail::IsWritableName(name);
    for (std::size_t i = 0; oneEdit && i < attributes.size(); ++i) {
        oneEdit = detail::IsWritableName(attributes[i].Name());
        for (std::size_t k = 0; oneEdit && k < i; ++k)
            oneEdit = !NamesEqual(attributes[k].Name(), attributes[i].Name());
    }
    if (!oneEdit) {
        bool all = AddElement(name, std::nullopt, flags);
        if (!all)
            return false;
        // SetAttribute stands before "&& all" so that a failed attribute does not stop the
        // following ones. The element stays in the document even when the result is false.
        for (const XmlAttribute& attribute : attributes)
            all = SetAttribute(attribute.Name(), attribute.Value()) && all;
        return all;
    }
    m_markup.clear();
    m_markup += L'<';
    m_markup += name;
    for (const XmlAttribute& attribute : attributes) {
        m_markup += L' ';
        m_markup += attribute.Name();
        m_markup += kValueOpening;
        AppendEscapedAttribute(m_markup, attribute.Value());
        m_markup += L'"';
    }
    m_markup += (flags & kXmlAddSpacedEmpty) != 0 ? kSpacedEmptyTagEnd : kEmptyTagEnd;
    Index created;
    // An empty element consists of its start tag alone, so the whole markup is the start tag and
    // the end tag length is 0.
    if (!InsertMarkup(m_parent, m_main, m_markup.size(), 0, kEmptyElement, flags, created))
        return false;
    m_main = created;
    m_child = 0;
    return true;
}

// Gives an empty string for an element with child elements. Otherwise it joins the unescaped text
// and the CDATA sections and leaves out other nodes, such as comments.
std::wstring CXmlDocument::TextOf(Index element) const {
    std::wstring result;
    if (element == 0)
        return result;
    const Element& e = m_elements[element];
    if (e.firstChild != 0 || (e.state & kEmptyElement) != 0)
        return result;
    const std::wstring_view content =
        std::wstring_view(m_text).substr(e.ContentStart(), e.ContentEnd() - e.ContentStart());
    std::size_t pos = 0;
    while (pos < content.size()) {
        const Node node = detail::ScanNode(content, pos);
        pos = node.start + node.length;
        if (node.kind == NodeKind::kText) {
            detail::AppendUnescaped(result, content.substr(node.start, node.length));
        } else if (node.kind == NodeKind::kCdataSection && node.error == ScanError::kNone) {
            // Cuts off the 9 characters of "<![CDATA[" and the 3 of "]]>", so a section of 14
            // characters yields 2. The contents are copied without unescaping, and the error test
            // ensures that the closing part is there.
            result += content.substr(node.start + 9, node.length - 12);
        }
    }
    return result;
}

std::wstring CXmlDocument::GetElementText() const {
    return TextOf(m_main);
}

std::wstring CXmlDocument::GetChildText() const {
    return TextOf(m_child);
}

std::wstring CXmlDocument::GetElementName() const {
    return m_main == 0 ? std::wstring() : std::wstring(NameOf(m_main));
}

std::wstring CXmlDocument::GetChildName() const {
    return m_child == 0 ? std::wstring() : std::wstring(NameOf(m_child));
}

}  // namespace torvik::xml
