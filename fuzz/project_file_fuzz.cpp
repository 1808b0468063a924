// Feeds arbitrary bytes to the project reader twice: as the bytes of a project file (so that
// the byte-order mark and encoding detection of the loader see them) and as text, decoded as
// UTF-8 and saved with a byte-order mark (so that mutations reach the project structure
// without being garbled by a guessed encoding). Each document is read with the null server
// connector and then checked:
//   - saving it and opening the saved file gives a project whose configuration text holds the
//     same lines (the lists come back reversed), and a second save and open gives the first
//     configuration text again, byte for byte;
//   - once the documents are gone, the total item count is what it was before.
// Record identities are blanked before texts are compared: they belong to one run.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/document.h"
#include "app/item_count.h"
#include "app/server_connector.h"
#include "platform/text/utf.h"
#include "xml/xml_document.h"

namespace {

using torvik::app::CVDocument;

// The folder of one input's scratch files, removed again when the input is done (libFuzzer
// leaves without running exit handlers). Saves fsync their files, so it lives in memory where
// there is a place for it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        m_path = base / ("torvik-project-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path File(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        std::abort();  // the scratch folder must take what we write
}

// A document on the null connector, with its own "web enabled" switch.
torvik::app::DocumentServices NullServices() {
    return {.connector = &torvik::app::NullServerConnector()};
}

// Blanks the value of every ID attribute. The writer puts it first in the start tag, and
// values are written escaped, so "<Item ID=\"" can only be such a start tag.
std::wstring WithoutIdentities(std::wstring text) {
    for (const std::wstring_view tag : {L"<Server ID=\"", L"<Group ID=\"", L"<Item ID=\""}) {
        for (std::size_t at = text.find(tag); at != std::wstring::npos; at = text.find(tag, at)) {
            at += tag.size();
            const std::size_t end = text.find(L'"', at);
            if (end == std::wstring::npos)
                std::abort();  // a written attribute is always closed
            text.erase(at, end - at);
        }
    }
    return text;
}

std::vector<std::wstring_view> SortedLines(std::wstring_view text) {
    std::vector<std::wstring_view> lines;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring_view::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::wstring ConfigurationOf(const CVDocument& document) {
    return WithoutIdentities(document.GetConfigurationText());
}

// Saves `document` to `path`, opens the file into `reopened` and returns its configuration.
std::wstring SaveAndReopen(CVDocument& document, const std::filesystem::path& path,
                           CVDocument& reopened) {
    if (!document.SaveDocument(path))
        std::abort();
    if (!reopened.OpenDocument(path))
        std::abort();
    return ConfigurationOf(reopened);
}

// Opens `path` and checks that the project survives being saved and read back.
void CheckRoundTrip(const std::filesystem::path& path, const ScratchFolder& scratch) {
    CVDocument read(NullServices());
    if (!read.OpenDocument(path))
        std::abort();  // the file exists and is readable
    const std::wstring first = ConfigurationOf(read);

    CVDocument once(NullServices());
    const std::wstring reversed = SaveAndReopen(read, scratch.File("once.o2w"), once);
    if (SortedLines(reversed) != SortedLines(first))
        std::abort();  // saving and reading lost, changed or invented a record or a field

    CVDocument twice(NullServices());
    const std::wstring again = SaveAndReopen(once, scratch.File("twice.o2w"), twice);
    if (again != first)
        std::abort();  // two reversals must give the first text again
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int itemsBefore = torvik::app::GetItemCount();
    const ScratchFolder scratch;

    const std::filesystem::path asBytes = scratch.File("bytes.o2w");
    WriteBytes(asBytes, bytes);
    CheckRoundTrip(asBytes, scratch);

    const std::filesystem::path asText = scratch.File("text.o2w");
    torvik::xml::CXmlDocument text;
    text.SetDocumentFlags(torvik::xml::kXmlUtf8Bom);
    static_cast<void>(text.SetDocumentText(torvik::text::Utf8ToWide(bytes)));
    if (!text.SaveFile(asText))
        std::abort();
    CheckRoundTrip(asText, scratch);

    if (torvik::app::GetItemCount() != itemsBefore)
        std::abort();  // every item linked while reading was unlinked with its document
    return 0;
}
