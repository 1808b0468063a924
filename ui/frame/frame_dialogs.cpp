/*
 * Fills the empty slots of a FrameDialogs with wx-based implementations and leaves alone those a
 * caller has set. The slots are filled in a fixed order, since the standard About box takes its
 * launcher from the slot handled just before it.
 */
#include "ui/frame/frame_dialogs.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "platform/system/string_table.h"
#include "ui/frame/about_box.h"
#include "ui/frame/frame_strings.h"

namespace torvik::ui {
namespace {

constexpr wchar_t kProjectFilter[] = L"Torvik Files (*.o2w)|*.o2w|All files (*)|*";

std::optional<std::filesystem::path> ChooseProjectFile(wxWindow* parent, bool save,
                                                       const std::filesystem::path& current) {
    const long style = save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
    wxFileDialog dialog(parent, wxString(), current.parent_path().wstring(),
                        current.filename().wstring(), kProjectFilter, style);
    if (dialog.ShowModal() != wxID_OK) {
        return std::nullopt;
    }
    std::filesystem::path chosen(dialog.GetPath().ToStdWstring());
    // Saving as "plant" gives "plant.o2w", while "plant.txt" keeps its extension; a file chosen
    // for opening is returned unaltered.
    if (save && chosen.extension().empty()) {
        chosen += L".o2w";
    }
    return chosen;
}

}  // namespace

FrameDialogs WithStandardDialogs(FrameDialogs dialogs) {
    if (!dialogs.messageBox) {
        dialogs.messageBox = [](wxWindow* parent, const wxString& text, long style) {
            return wxMessageBox(text, LoadText(kApplicationTitle), style, parent);
        };
    }
    if (!dialogs.openWithDesktop) {
        dialogs.openWithDesktop = [](const wxString& target) {
            return target.StartsWith("http") ? wxLaunchDefaultBrowser(target)
                                             : wxLaunchDefaultApplication(target);
        };
    }
    if (!dialogs.about) {
        // The launcher is copied into the closure, so this must follow the openWithDesktop step:
        // captured earlier, an empty slot would stay empty inside the About box.
        dialogs.about = [openWithDesktop = dialogs.openWithDesktop](wxWindow* parent) {
            ShowAboutBox(parent, openWithDesktop);
        };
    }
    if (!dialogs.chooseProjectFile) {
        dialogs.chooseProjectFile = ChooseProjectFile;
    }
    return dialogs;
}

}  // namespace torvik::ui
