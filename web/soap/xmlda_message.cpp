/*
 * Reads the operation element of a SOAP request and writes the reply as one growing text. The
 * reader moves a cursor through the parsed document: its constructor finds the operation,
 * ForEachChild and ForEachItem step through the elements, and the accessors read whatever the
 * cursor is on, so they belong inside those callbacks. The writer opens the envelope, body and
 * response in its constructor and keeps a stack of open elements. The stack entry at m_level is
 * the current element and the one above it is its child. End tags are written late, when a sibling
 * follows or Finish is called, so attributes must be set before children are added.
 */
#include "web/soap/xmlda_message.h"

#include <cassert>

#include "xml/xml_escape.h"

namespace torvik::web::soap {

using namespace std::string_view_literals;

namespace {

constexpr std::wstring_view kDeclaration = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
// Starting capacities, not limits; longer or deeper replies let the buffers grow.
constexpr std::size_t kStartCharacters = 2048;
constexpr std::size_t kStartDepth = 8;
constexpr wchar_t kValueOpening[] = L"=\"";
constexpr wchar_t kEmptyTagEnd[] = L"/>\r\n";
constexpr wchar_t kEndTagStart[] = L"</";
constexpr wchar_t kTagEnd[] = L">\r\n";

// Appends one of the short pieces above. A reply is mostly such pieces, and character by
// character they cost less than a library copy each.
template <std::size_t N>
void AppendPiece(std::wstring& text, const wchar_t (&piece)[N]) {
    // N counts the terminating null of the literal, which must not get into the reply.
    for (std::size_t i = 0; i + 1 < N; ++i) {
        text.push_back(piece[i]);
    }
}

}  // namespace

// The chain stops at the first element that is missing and leaves m_found false. The operation is
// found but not entered, so Attribute reads it directly and the child functions see its children.
CVRequestReader::CVRequestReader(std::wstring_view text, std::wstring_view operation) {
    (void)m_document.SetDocumentText(std::wstring(text));  // ill-formed text is walked as far
                                                           // as it goes
    m_found = m_document.FindElement(L"soap:Envelope") && m_document.EnterElement() &&
              m_document.FindElement(L"soap:Body") && m_document.EnterElement() &&
              m_document.FindElement(operation);
}

// Without the operation element all attributes read as empty, so flags become false and numbers 0.
std::wstring CVRequestReader::Attribute(std::wstring_view name) const {
    return m_found ? m_document.GetAttribute(name) : std::wstring();
}

// The visitor may go into the child, as ForEachItem does, but must leave the cursor on the same
// child, or the search for the next one goes astray.
void CVRequestReader::ForEachChild(const std::function<void(std::wstring_view name)>& visit) {
    if (!m_found) {
        return;
    }
    while (m_document.FindChildElement()) {
        const std::wstring name = m_document.GetChildName();
        visit(name);
    }
}

std::wstring CVRequestReader::ChildAttribute(std::wstring_view name) const {
    return m_document.GetChildAttribute(name);
}

std::wstring CVRequestReader::ChildText() const {
    return m_document.GetChildText();
}

// Reads the attributes of the current child, so it is meant to be called from a ForEachChild
// visitor while that child is the options element.
CVRequestOptions CVRequestReader::ReadOptions() const {
    CVRequestOptions options;
    options.returnErrorText = ReadBoolean(ChildAttribute(L"ReturnErrorText"));
    options.returnDiagnosticInfo = ReadBoolean(ChildAttribute(L"ReturnDiagnosticInfo"));
    options.returnItemTime = ReadBoolean(ChildAttribute(L"ReturnItemTime"));
    options.returnItemPath = ReadBoolean(ChildAttribute(L"ReturnItemPath"));
    options.returnItemName = ReadBoolean(ChildAttribute(L"ReturnItemName"));
    options.requestDeadline = ChildAttribute(L"RequestDeadline");
    options.clientRequestHandle = ChildAttribute(L"ClientRequestHandle");
    options.localeId = ChildAttribute(L"LocaleID");
    return options;
}

void CVRequestReader::ForEachItem(const std::function<void()>& visit, std::wstring_view itemName) {
    // Goes into the current child, the item list. From here until LeaveElement the current child
    // is an item, which is why ItemAttribute can use the same call as ChildAttribute.
    if (!m_document.EnterElement()) {
        return;
    }
    while (m_document.FindChildElement(itemName)) {
        visit();
    }
    (void)m_document.LeaveElement();  // back to the operation, its child on the list again
}

std::wstring CVRequestReader::ItemAttribute(std::wstring_view name) const {
    return m_document.GetChildAttribute(name);
}

std::wstring CVRequestReader::ItemChildText(std::wstring_view name) {
    return ItemChildValue(name).text;
}

// Type, text and entries stay at their defaults when the item has no child of that name. Each
// successful EnterElement is matched by a LeaveElement, so the cursor ends on the same item and
// further children can be read in any order.
RequestValue CVRequestReader::ItemChildValue(std::wstring_view name) {
    RequestValue value;
    // Entering the item afresh starts the search at its first child.
    if (!m_document.EnterElement()) {
        return value;
    }
    if (m_document.FindChildElement(name)) {
        value.type = m_document.GetChildAttribute(L"xsi:type");
        value.text = m_document.GetChildText();
        if (m_document.EnterElement()) {
            ReadEntries(value);
            (void)m_document.LeaveElement();
        }
    }
    (void)m_document.LeaveElement();
    return value;
}

void CVRequestReader::ReadEntries(RequestValue& value) {
    while (m_document.FindChildElement()) {
        std::wstring entryName = m_document.GetChildName();
        // The first entry sets the name and later ones are compared with it, so this test must
        // come before the push below. The entries "float", "float", "int" keep the name "float"
        // but clear entriesPlain; all three texts are still stored.
        if (value.entries.empty()) {
            value.entryName = std::move(entryName);
        } else if (entryName != value.entryName) {
            value.entriesPlain = false;
        }
        value.entries.push_back(m_document.GetChildText());
        if (m_document.EnterElement()) {
            // An entry with elements of its own (a nested array) is no plain entry.
            if (m_document.FindChildElement()) {
                value.entriesPlain = false;
            }
            (void)m_document.LeaveElement();
        }
    }
}

// Leaves the writer three levels deep, inside the response element, so the caller's first
// AddElement writes a child of it. Further attributes of the response cannot be set later.
CVReplyWriter::CVReplyWriter(
    std::wstring_view operation,
    const std::vector<std::pair<std::wstring_view, std::wstring>>& responseAttributes)
    : m_operation(operation) {
    // Room for a short reply and for the usual depth, so that neither grows step by step.
    m_text.reserve(kStartCharacters);
    m_text = kDeclaration;
    m_open.reserve(kStartDepth);
    AddElement(L"soap:Envelope");
    SetAttribute(L"xmlns:soap", kSoapEnvelopeNamespace);
    SetAttribute(L"xmlns:xsi", kSchemaInstanceNamespace);
    SetAttribute(L"xmlns:xsd", kSchemaNamespace);
    Enter();
    AddElement(L"soap:Body");
    Enter();
    AddElement(m_operation + L"Response");
    for (const auto& [name, value] : responseAttributes) {
        SetAttribute(name, value);
    }
    SetAttribute(L"xmlns", kXmlDaNamespace);
    Enter();
}

// The name is remembered by its position in m_text, which stays right when the text is moved to a
// larger buffer. The element's own text waits in m_pendingText because attributes may still
// follow; one such buffer is enough, as an element with a text has no children.
void CVReplyWriter::Start(std::wstring_view name, std::optional<std::wstring_view> text) {
    m_text += L'<';
    m_open.push_back({m_text.size(), name.size(), true, text.has_value()});
    m_text += name;
    if (text) {
        m_pendingText.assign(*text);
    }
}

// The depth serves only the assertion, hence the attribute against an unused parameter in builds
// without assertions.
void CVReplyWriter::AddAttribute([[maybe_unused]] std::size_t depth, std::wstring_view name,
                                 std::wstring_view value) {
    // Attributes go to the element just added, whose start tag is still open.
    assert(depth + 1 == m_open.size() && m_open[depth].startTagOpen);
    AppendAttribute(name, value);
}

// Only the value is escaped; the name is written as it is.
void CVReplyWriter::AppendAttribute(std::wstring_view name, std::wstring_view value) {
    m_text += L' ';
    m_text += name;
    AppendPiece(m_text, kValueOpening);
    xml::AppendEscapedAttribute(m_text, value);
    m_text += L'"';
}

// Closes the innermost element first until `depth` entries remain. An element with neither text
// nor children ends as "<a/>", one with a text as "<a>text</a>", and one with children needs only
// its end tag.
void CVReplyWriter::CloseFrom(std::size_t depth) {
    while (m_open.size() > depth) {
        const OpenElement& element = m_open.back();
        if (element.startTagOpen && !element.hasText) {
            AppendPiece(m_text, kEmptyTagEnd);
        } else {
            if (element.hasText) {
                m_text += L'>';
                xml::AppendEscapedContent(m_text, m_pendingText);
            }
            AppendPiece(m_text, kEndTagStart);
            // Copies the name out of the reply's own earlier text, so the stack needs no name
            // strings.
            m_text.append(m_text, element.nameStart, element.nameLength);
            AppendPiece(m_text, kTagEnd);
        }
        m_open.pop_back();
    }
}

void CVReplyWriter::OpenForChildren(std::size_t depth) {
    OpenElement& element = m_open[depth];
    // Only the first child ends the parent's start tag; for later children this does nothing.
    if (element.startTagOpen) {
        // An element with a text gets no children.
        assert(!element.hasText);
        AppendPiece(m_text, kTagEnd);
        element.startTagOpen = false;
    }
}

// Closes the previous element of this level with everything below it, then adds the new one as the
// current element. At level 0, for the envelope, there is no parent to open.
void CVReplyWriter::AddElement(std::wstring_view name, std::optional<std::wstring_view> text) {
    CloseFrom(m_level);
    if (m_level > 0) {
        OpenForChildren(m_level - 1);
    }
    Start(name, text);
}

// The text goes in unescaped and must be a complete element, in the form EndElement returns. It
// gets no stack entry, so no attribute or child can be added to it afterwards.
void CVReplyWriter::AddWrittenElement(std::wstring_view element) {
    CloseFrom(m_level);
    if (m_level > 0) {
        OpenForChildren(m_level - 1);
    }
    m_text += element;
}

void CVReplyWriter::SetAttribute(std::wstring_view name, std::wstring_view value) {
    AddAttribute(m_level, name, value);
}

void CVReplyWriter::AddChild(std::wstring_view name, std::optional<std::wstring_view> text) {
    assert(m_open.size() > m_level);  // the current element is open
    // Closes the previous child but keeps the current element open.
    CloseFrom(m_level + 1);
    OpenForChildren(m_level);
    Start(name, text);
}

void CVReplyWriter::AddWholeChild(std::wstring_view name,
                                  std::initializer_list<Attribute> attributes,
                                  std::optional<std::wstring_view> text) {
    assert(m_open.size() > m_level);  // the current element is open
    CloseFrom(m_level + 1);
    OpenForChildren(m_level);
    // Written at once, so it needs no entry among the open elements.
    m_text += L'<';
    m_text += name;
    for (const auto& [attribute, value] : attributes) {
        AppendAttribute(attribute, value);
    }
    // No text gives "<a/>", while a text that is present but empty gives "<a></a>".
    if (!text) {
        AppendPiece(m_text, kEmptyTagEnd);
        return;
    }
    m_text += L'>';
    xml::AppendEscapedContent(m_text, *text);
    AppendPiece(m_text, kEndTagStart);
    m_text += name;
    AppendPiece(m_text, kTagEnd);
}

void CVReplyWriter::SetChildAttribute(std::wstring_view name, std::wstring_view value) {
    AddAttribute(m_level + 1, name, value);
}

// Writes nothing itself. After AddElement the next level is still empty and waits for children;
// after AddChild the child itself becomes the current element.
void CVReplyWriter::Enter() {
    assert(m_open.size() > m_level);
    ++m_level;
}

// Children of the level stay open on the stack until the next element is added or Finish closes
// them.
void CVReplyWriter::Leave() {
    assert(m_level > 0);
    --m_level;
}

std::wstring_view CVReplyWriter::EndElement() {
    assert(m_open.size() > m_level);  // the current element is open
    // Taken before CloseFrom removes the entry; one less than the name's position is the "<". The
    // returned view points into m_text, so it must be used or copied before anything more is
    // written.
    const std::size_t start = m_open[m_level].nameStart - 1;
    CloseFrom(m_level);
    return std::wstring_view(m_text).substr(start);
}

std::wstring CVReplyWriter::Finish() {
    // Closes all that is open whatever the level, so Enter calls need no matching Leave before the
    // end. The text is then moved out, which leaves the writer used up.
    CloseFrom(0);
    return std::move(m_text);
}

void CVReplyWriter::AddResult(const CVReplyBase& header) {
    AddElement(m_operation + L"Result");
    SetAttribute(L"RcvTime"sv, header.receiveTime);
    SetAttribute(L"ReplyTime"sv, header.replyTime);
    SetAttribute(L"ClientRequestHandle"sv, header.clientRequestHandle);
    SetAttribute(L"RevisedLocaleID"sv, header.revisedLocale);
    // State 0 is "running" and 2 is "noConfig"; any other number is reported as "failed".
    const std::wstring_view state = header.serverState == 0   ? L"running"sv
                                    : header.serverState == 2 ? L"noConfig"sv
                                                              : L"failed"sv;
    SetAttribute(L"ServerState"sv, state);
}

void CVReplyWriter::AddValue(const ValueContent& content) {
    // An empty entry name marks a single value, written with its text. Otherwise the entries
    // become child elements, and an array without entries ends as an empty Value tag.
    if (content.entryName.empty()) {
        AddWholeChild(L"Value"sv, {{L"xsi:type"sv, content.type}}, content.text);
        return;
    }
    AddChild(L"Value"sv);
    SetChildAttribute(L"xsi:type"sv, content.type);
    // Value becomes the current element here, so the entries go inside it. The Leave below returns
    // to the item, so that WriteItemValue can add Quality next to Value.
    Enter();
    for (const std::wstring& entry : content.entries) {
        AddWholeChild(content.entryName, {}, entry);
    }
    Leave();
}

// Expects the item's element to be current with its start tag still open. All attributes come
// before AddValue, which ends that tag.
void CVReplyWriter::WriteItemValue(const CVItemValue& result) {
    if (!result.clientItemHandle.empty()) {
        SetAttribute(L"ClientItemHandle"sv, result.clientItemHandle);
    }
    // A failed item (unknown name, a write the source server did not take) carries its error
    // and name only.
    if (!result.resultId.empty()) {
        SetAttribute(L"ResultID"sv, result.resultId);
        SetAttribute(L"ItemName"sv, result.itemName);
        return;
    }
    if (!result.timestamp.empty()) {
        SetAttribute(L"Timestamp"sv, result.timestamp);
    }
    if (!result.valueTypeQualifier.empty()) {
        SetAttribute(L"ValueTypeQualifier"sv, result.valueTypeQualifier);
    }
    if (!result.itemName.empty()) {
        SetAttribute(L"ItemName"sv, result.itemName);
    }
    if (result.value) {
        AddValue(*result.value);
    }
    const std::wstring_view quality = QualityFieldText(result.quality);
    const std::wstring_view limit = LimitFieldText(result.quality);
    // LimitField is written only when a limit applies: quality 0xC0 gives "good" alone, 0xC1 gives
    // "good" with "low".
    if (limit == L"none"sv) {
        AddWholeChild(L"Quality"sv, {{L"QualityField"sv, quality}});
    } else {
        AddWholeChild(L"Quality"sv, {{L"QualityField"sv, quality}, {L"LimitField"sv, limit}});
    }
}

void CVReplyWriter::AddItemsElement(const CVItemValue& result) {
    AddElement(L"Items"sv);
    WriteItemValue(result);
}

// Adds the errors as siblings at the current level, so any Enter made for the results must have
// been undone by Leave first. An entry has a text only if the request asked for error texts.
void CVReplyWriter::AddErrors(const CVErrorList& errors) {
    for (const CVOpcError& entry : errors.Entries()) {
        AddElement(L"Errors"sv);
        SetAttribute(L"ID"sv, entry.id);
        if (!entry.text.empty()) {
            AddChild(L"Text"sv, entry.text);
        }
    }
}

}  // namespace torvik::web::soap
