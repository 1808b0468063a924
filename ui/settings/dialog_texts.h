// File: ui/settings/dialog_texts.h
//
// Texts of the settings dialogs from the string table in the current language.
#pragma once

#include <wx/string.h>

namespace torvik::ui {

// The text of control `control` of dialog `dialog` (0: its caption).
wxString DialogText(unsigned dialog, unsigned control);
// String `id` of the string table.
wxString StringText(unsigned id);

}  // namespace torvik::ui
