// Project files: the whole project as one XML text with all data in attributes, written and
// read with CXmlDocument. Every list is written head first; the reader links every record at
// the head of its list, so a project opened and saved again has its lists reversed.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>

#include "app/document.h"
#include "platform/text/code_page.h"
#include "xml/xml_document.h"

namespace torvik::app {
namespace {

constexpr std::wstring_view kXmlDeclaration = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
// The dead band text is read through a buffer of this many characters.
constexpr std::size_t kMaxDeadbandText = 255;

// The integer value of the leading decimal digits of `text`, as the C library reads them:
// blanks skipped, an optional sign, then digits; 0 when there are none. Values beyond the
// 32-bit range stop at its ends.
std::int32_t ReadInteger(std::wstring_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = std::min(value * 10 + (text[i] - L'0'), kLimit);
    }
    value = negative ? -value : std::min<std::int64_t>(value, kLimit - 1);
    return static_cast<std::int32_t>(value);
}

// The C locale for number texts, so that a decimal comma of the process locale never changes
// what a project file means.
locale_t NumericLocale() {
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The dead band as the C library's floating-point conversion reads it; 0 for no number.
float ReadDeadband(std::wstring_view text) {
    const std::string bytes =
        text::WideToCodePage(text.substr(0, kMaxDeadbandText), text::kCodePageAnsi);
    return static_cast<float>(strtod_l(bytes.c_str(), nullptr, NumericLocale()));
}

// The shortest decimal form of `value` that ReadDeadband turns back into it; whole numbers
// have no fraction.
std::wstring DeadbandText(float value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (result.ec != std::errc() ||
        static_cast<float>(strtod_l(text.c_str(), nullptr, NumericLocale())) != value) {
        // Nine significant digits always survive the trip through a double.
        result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
        text.assign(buffer, result.ptr);
    }
    return std::wstring(text.begin(), text.end());
}

int AsAttribute(std::uint32_t value) {
    return static_cast<int>(value);
}

// Each element is added with its attributes in one edit of the text, in the order of the file.
void WriteItem(xml::CXmlDocument& xml, const CVItem& item) {
    // The attributes refer to their texts, which the item hands out as copies.
    const std::wstring accessPath = item.AccessPath();
    const std::wstring itemId = item.ItemID();
    const std::wstring description = item.Description();
    const xml::XmlAttribute attributes[] = {
        {L"ID", AsAttribute(item.Identity())},
        {L"AccessPath", accessPath},
        {L"ItemID", itemId},
        {L"Active", item.Active()},
        {L"DataType", static_cast<int>(item.DataType())},
        {L"AccessRights", item.AccessRights()},
        {L"Description", description},
    };
    xml.AddElementWithAttributes(L"Item", attributes);
}

void WriteGroup(xml::CXmlDocument& xml, const CVGroup& group) {
    const std::wstring deadband = DeadbandText(group.Deadband());
    const xml::XmlAttribute attributes[] = {
        {L"ID", AsAttribute(group.Identity())},
        {L"Name", group.Name()},
        {L"UpdateRate", AsAttribute(group.UpdateRate())},
        {L"LanguageID", AsAttribute(group.LanguageID())},
        {L"Bias", group.Bias()},
        {L"Deadband", deadband},
        {L"Active", group.Active()},
        {L"UpdateMethod", group.UpdateMethod()},
    };
    xml.AddElementWithAttributes(L"Group", attributes);
    xml.EnterElement();
    xml.AddElement(L"Items");
    xml.EnterElement();
    for (const CVItem* item = group.FirstItem(); item != nullptr; item = item->Next()) {
        WriteItem(xml, *item);
    }
    xml.LeaveElement();
    xml.LeaveElement();
}

void WriteServer(xml::CXmlDocument& xml, const CVServer& server) {
    const xml::XmlAttribute attributes[] = {
        {L"ID", AsAttribute(server.Identity())},
        {L"ProgID", server.ProgID()},
        {L"RemoteMachine", server.RemoteMachine()},
    };
    xml.AddElementWithAttributes(L"Server", attributes);
    xml.EnterElement();
    xml.AddElement(L"Groups");
    xml.EnterElement();
    for (const CVGroup* group = server.FirstGroup(); group != nullptr; group = group->Next()) {
        WriteGroup(xml, *group);
    }
    xml.LeaveElement();
    xml.LeaveElement();
}

// Reads the child element Item at the child position into a new item of `group`.
void ReadItem(const xml::CXmlDocument& xml, CVGroup& group) {
    auto item = std::make_unique<CVItem>(&group);
    item->SetAccessPath(xml.GetChildAttribute(L"AccessPath"));
    item->SetItemID(xml.GetChildAttribute(L"ItemID"));
    item->SetActive(ReadInteger(xml.GetChildAttribute(L"Active")));
    item->SetDataType(static_cast<com::VARTYPE>(ReadInteger(xml.GetChildAttribute(L"DataType"))));
    item->SetAccessRights(ReadInteger(xml.GetChildAttribute(L"AccessRights")));
    item->SetDescription(xml.GetChildAttribute(L"Description"));
    item->PublishTag();
    group.LinkItem(item.release());
}

// Reads the child element Group at the child position, with its items, into `group`.
void ReadGroup(xml::CXmlDocument& xml, CVGroup& group) {
    group.SetName(xml.GetChildAttribute(L"Name"));
    group.SetUpdateRate(static_cast<com::DWORD>(ReadInteger(xml.GetChildAttribute(L"UpdateRate"))));
    group.SetLanguageID(static_cast<com::DWORD>(ReadInteger(xml.GetChildAttribute(L"LanguageID"))));
    group.SetBias(ReadInteger(xml.GetChildAttribute(L"Bias")));
    group.SetDeadband(ReadDeadband(xml.GetChildAttribute(L"Deadband")));
    group.SetActive(ReadInteger(xml.GetChildAttribute(L"Active")));
    group.SetUpdateMethod(ReadInteger(xml.GetChildAttribute(L"UpdateMethod")));
    xml.EnterElement();  // into the Group
    if (xml.FindChildElement(L"Items")) {
        xml.EnterElement();
        while (xml.FindChildElement(L"Item")) {
            ReadItem(xml, group);
        }
        xml.LeaveElement();
    }
    xml.LeaveElement();
}

// Reads the main element Server into a new server.
std::unique_ptr<CVServer> ReadServer(xml::CXmlDocument& xml) {
    auto server = std::make_unique<CVServer>();
    server->SetProgID(xml.GetAttribute(L"ProgID"));
    server->SetRemoteMachine(xml.GetAttribute(L"RemoteMachine"));
    if (xml.FindChildElement(L"Groups")) {
        xml.EnterElement();
        while (xml.FindChildElement(L"Group")) {
            auto group = std::make_unique<CVGroup>(server.get());
            ReadGroup(xml, *group);
            server->LinkGroup(group.release());
        }
        xml.LeaveElement();
    }
    return server;
}

// Makes the data written to `path` durable before it replaces anything.
bool FlushToDisk(const std::filesystem::path& path, int flags) {
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool flushed = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return flushed;
}

// Where a save writes first: beside the target, so that the rename stays in one file system.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    temporary += ".saving-" + std::to_string(::getpid());
    return temporary;
}

// The file a save replaces: the target of a symbolic link rather than the link.
std::filesystem::path SaveTarget(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
        if (!error) {
            return resolved;
        }
    }
    return path;
}

// Writes `xml` to `path` so that a failed or interrupted save leaves an existing file as it
// was: the text goes to a temporary file beside it, is flushed to disk, takes over the old
// file's permissions and only then is renamed over it.
bool SaveReplacing(xml::CXmlDocument& xml, const std::filesystem::path& path) {
    const std::filesystem::path target = SaveTarget(path);
    const std::filesystem::path temporary = TemporaryPathFor(target);
    std::error_code error;
    bool saved = xml.SaveFile(temporary) && FlushToDisk(temporary, O_RDONLY);
    if (saved) {
        const auto status = std::filesystem::status(target, error);
        if (!error && std::filesystem::exists(status)) {
            std::filesystem::permissions(temporary, status.permissions(), error);
        }
        saved = ::rename(temporary.c_str(), target.c_str()) == 0;
    }
    if (!saved) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    FlushToDisk(folder, O_RDONLY | O_DIRECTORY);  // the rename itself; best effort
    return true;
}

bool CanOpenForReading(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    return !std::filesystem::is_directory(path);
}

}  // namespace

bool CVDocument::WriteProject(xml::CXmlDocument& xml) const {
    xml.SetDocumentText(std::wstring(kXmlDeclaration));
    xml.AddElement(L"Torvik");
    xml.SetAttribute(L"EnableWeb", WebEnabled());
    xml.SetAttribute(L"IsAsyn20", WebWriteMode());
    xml.EnterElement();
    xml.AddElement(L"Servers");
    xml.EnterElement();
    {
        // The web thread asks for the configuration text; the lists must hold still.
        std::lock_guard lock(m_project.Lock());
        for (const CVServer* server = FirstServer(); server != nullptr; server = server->Next()) {
            WriteServer(xml, *server);
        }
    }
    xml.LeaveElement();
    xml.LeaveElement();
    return true;
}

bool CVDocument::ReadProject(const std::filesystem::path& path) {
    xml::CXmlDocument xml;
    xml.SetDocumentFlags(xml::kXmlUtf8Bom);
    // A text that is not well-formed is still read as far as its elements go.
    static_cast<void>(xml.LoadFile(path));
    if (!xml.FindElement(L"Torvik")) {
        return true;
    }
    SetWebEnabled(ReadInteger(xml.GetAttribute(L"EnableWeb")));
    m_webWriteMode.store(ReadInteger(xml.GetAttribute(L"IsAsyn20")), std::memory_order_relaxed);
    xml.EnterElement();
    if (!xml.FindElement(L"Servers")) {
        return true;
    }
    xml.EnterElement();
    try {
        while (xml.FindElement(L"Server")) {
            InsertServer(ReadServer(xml).release(), false);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory ends the reading quietly; what was read so far stays.
    }
    return true;
}

std::wstring CVDocument::GetConfigurationText() const {
    xml::CXmlDocument xml;
    WriteProject(xml);
    return xml.GetDocumentText();
}

bool CVDocument::SaveDocument(const std::filesystem::path& path) {
    const bool wasModified = m_modified;
    SetModified(false);
    xml::CXmlDocument xml;
    xml.SetDocumentFlags(xml::kXmlUtf8Bom);
    WriteProject(xml);
    if (SaveReplacing(xml, path)) {
        return true;
    }
    // The project is still unsaved; the flag must keep saying so, or closing would not ask.
    SetModified(wasModified);
    return false;
}

bool CVDocument::NewDocument() {
    DeleteContents();
    SetModified(false);
    return true;
}

bool CVDocument::OpenDocument(const std::filesystem::path& path) {
    if (!CanOpenForReading(path)) {
        return false;
    }
    DeleteContents();
    ReadProject(path);
    // Reading leaves its passing texts scattered through the heap between the records it
    // made; a large project would keep those pages for good.
    malloc_trim(0);
    SetModified(false);
    if (m_servers.Empty()) {
        return true;
    }
    UpdateAllViews({.number = kHintProjectLoaded, .server = m_servers.Head()});
    std::vector<CVServer*> servers;
    try {
        servers.reserve(static_cast<std::size_t>(m_servers.Count()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (CVServer* server = m_servers.Head(); server != nullptr; server = server->Next()) {
        servers.push_back(server);
    }
    RunRequest({.kind = kRequestConnectServers, .servers = servers});
    return true;
}

void CVDocument::DeleteContents() {
    UpdateAllViews({.number = kHintProjectEmptying});
    while (CVServer* server = m_servers.Head()) {
        RemoveServer(server);
    }
    m_currentServer = nullptr;
    m_currentGroup = nullptr;
}

}  // namespace torvik::app
