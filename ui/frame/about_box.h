// File: ui/frame/about_box.h
//
// The About box (dialog 100): product name, build date, the maker's line and the maker's
// name as a link to the maker's web address, opened with the desktop's browser. The link is
// blue until it has been opened, purple after. Also the program's icon.
//
// User-interface thread only.
#pragma once

#include <wx/icon.h>
#include <wx/string.h>

#include <functional>

class wxWindow;

namespace torvik::ui {

// Shows the About box modally; `openWithDesktop` opens the link (false when it could not).
void ShowAboutBox(wxWindow* parent, const std::function<bool(const wxString&)>& openWithDesktop);

// The program's icon (icon 101): the frame's, the tray's and the About box's.
wxIcon ProgramIcon();

}  // namespace torvik::ui
