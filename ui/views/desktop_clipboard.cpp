#include "ui/views/desktop_clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

namespace torvik::ui {
namespace {

wxDataFormat FormatNamed(std::string_view name) {
    return wxDataFormat(wxString::FromUTF8(name.data(), name.size()));
}

// Opens the clipboard for the lifetime of the object.
class OpenClipboard {
public:
    OpenClipboard() : m_open(wxTheClipboard->Open()) {}
    ~OpenClipboard() {
        if (m_open)
            wxTheClipboard->Close();
    }
    OpenClipboard(const OpenClipboard&) = delete;
    OpenClipboard& operator=(const OpenClipboard&) = delete;
    explicit operator bool() const { return m_open; }

private:
    const bool m_open;
};

}  // namespace

bool PutOnClipboard(std::string_view formatName, std::string block) {
    OpenClipboard clipboard;
    if (!clipboard)
        return false;
    wxTheClipboard->Clear();
    auto* data = new wxCustomDataObject(FormatNamed(formatName));
    data->SetData(block.size(), block.data());
    return wxTheClipboard->SetData(data);  // the clipboard owns `data` from here
}

bool ClipboardHolds(std::string_view formatName) {
    OpenClipboard clipboard;
    return clipboard && wxTheClipboard->IsSupported(FormatNamed(formatName));
}

std::optional<std::string> TakeFromClipboard(std::string_view formatName) {
    OpenClipboard clipboard;
    const wxDataFormat format = FormatNamed(formatName);
    if (!clipboard || !wxTheClipboard->IsSupported(format))
        return std::nullopt;
    wxCustomDataObject data(format);
    if (!wxTheClipboard->GetData(data))
        return std::nullopt;
    return std::string(static_cast<const char*>(data.GetData()), data.GetSize());
}

void EmptyClipboard() {
    OpenClipboard clipboard;
    if (!clipboard)
        return;
    // Clearing drops only what this program offers; taking the clipboard with an empty text
    // also ends another owner's offer.
    wxTheClipboard->Clear();
    wxTheClipboard->SetData(new wxTextDataObject(wxEmptyString));
}

}  // namespace torvik::ui
