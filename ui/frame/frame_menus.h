// File: ui/frame/frame_menus.h
//
// The main menu (101), the tray menu (218), the accelerator table (101) and the toolbar
// (101), built from tables in the current language: each entry's text is the string-table
// text of its command in that menu, its help text the first line of the command's prompt
// string and its tooltip the second.
//
//   frame->SetMenuBar(CreateMainMenuBar());
//   frame->SetAcceleratorTable(MainAccelerators());
//
// User-interface thread only.
#pragma once

#include <wx/accel.h>
#include <wx/string.h>

class wxMenu;
class wxMenuBar;
class wxToolBar;

namespace torvik::ui {

// Position of the File menu in the menu bar; its recent-file entries are rebuilt in place.
inline constexpr int kFileMenuPosition = 0;

wxMenuBar* CreateMainMenuBar();
// The tray icon's pop-up: About, a separator, Exit.
wxMenu* CreateTrayMenu();
wxAcceleratorTable MainAccelerators();
// Adds the toolbar's buttons to `toolbar` and realises it.
void AddMainTools(wxToolBar& toolbar);

// The text of command `command` in menu `menu`, with its "&" mnemonics and "\t" accelerator.
wxString MenuText(unsigned menu, int command);
// The status-bar prompt of `command` (the first line of its prompt string).
wxString CommandPrompt(int command);
// The tooltip of `command` (the second line of its prompt string; empty when none).
wxString CommandTooltip(int command);

}  // namespace torvik::ui
