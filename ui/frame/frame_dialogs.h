// File: ui/frame/frame_dialogs.h
//
// The dialogs and desktop services the main frame calls, as replaceable functions: the
// desktop program uses StandardFrameDialogs(); a test replaces the ones that would block
// (a message box waits for an answer) or leave the test (a browser). The Web Setting and
// Language Setting dialogs are plugged in here by the settings dialogs; while a slot is
// empty its command does nothing.
//
// User-interface thread only.
#pragma once

#include <wx/string.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "ui/core/web_setting_model.h"

class wxWindow;

namespace torvik::ui {

struct FrameDialogs {
    // A message box: wxMessageBox's styles and answers (wxYES, wxNO, wxCANCEL, wxOK).
    std::function<int(wxWindow* parent, const wxString& text, long style)> messageBox{};
    // Opens a file or web address with the desktop's default application; false when none
    // could be started.
    std::function<bool(const wxString& target)> openWithDesktop{};
    // The About box, modal.
    std::function<void(wxWindow* parent)> about{};
    // A project file to open (`save` false) or to save to; none when cancelled.
    std::function<std::optional<std::filesystem::path>(wxWindow* parent, bool save,
                                                       const std::filesystem::path& current)>
        chooseProjectFile{};
    // The Web Setting dialog with the current settings; the new ones on OK.
    std::function<std::optional<WebSetting>(wxWindow* parent, const WebSetting& current)>
        webSetting{};
    // The Language Setting dialog; true when OK installed a new language.
    std::function<bool(wxWindow* parent)> languageSetting{};
};

// `dialogs` with its empty slots filled by the standard implementations (the settings
// dialogs' slots stay as they are).
FrameDialogs WithStandardDialogs(FrameDialogs dialogs);

}  // namespace torvik::ui
