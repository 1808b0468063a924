#include "ui/settings/csv_file_dialogs.h"

#include <wx/filedlg.h>
#include <wx/utils.h>

#include "app/document.h"
#include "app/group.h"
#include "platform/text/code_page.h"
#include "ui/csv/csv_item_transfer.h"
#include "ui/settings/dialog_texts.h"

namespace torvik::ui {
namespace {

constexpr unsigned kFilterText = 10067;
constexpr unsigned kExportTitle = 10068;
constexpr unsigned kImportTitle = 10069;
constexpr std::wstring_view kDefaultExtension = L".csv";

// The filter as the string table writes it ends in "|"; the file dialog wants none there.
wxString Filter() {
    wxString filter = StringText(kFilterText);
    if (filter.EndsWith("|")) {
        filter.RemoveLast();
    }
    return filter;
}

// The chosen path, with the default extension added when it has none (as the operator
// expects of a save dialog).
std::filesystem::path ChosenPath(const wxFileDialog& dialog) {
    std::filesystem::path path(dialog.GetPath().ToStdWstring());
    if (!path.has_extension()) {
        path += kDefaultExtension;
    }
    return path;
}

}  // namespace

bool ExportItemsCsv(wxWindow* parent, const system::IProfile& profile, const app::CVGroup& group,
                    std::span<const app::CVItem* const> items) {
    wxFileDialog dialog(parent, StringText(kExportTitle), wxString(CsvDialogFolder(profile)),
                        wxString(group.Name()), Filter(), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    wxBusyCursor wait;
    return ExportItemsCsvFile(ChosenPath(dialog), group, items, text::kCodePageAnsi);
}

bool ImportItemsCsv(wxWindow* parent, const system::IProfile& profile, app::CVDocument& document) {
    if (document.CurrentGroup() == nullptr) {
        return false;
    }
    wxFileDialog dialog(parent, StringText(kImportTitle), wxString(CsvDialogFolder(profile)),
                        wxString(document.CurrentGroup()->Name()), Filter(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    wxBusyCursor wait;
    return ImportItemsCsvFile(ChosenPath(dialog), document, text::kCodePageAnsi);
}

}  // namespace torvik::ui
