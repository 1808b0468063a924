// File: ui/settings/dialog_layout.h
//
// The common frame of the small settings dialogs: content above, OK and Cancel (in the
// dialog's language) below, even margins.
#pragma once

#include <wx/sizer.h>

class wxDialog;

namespace torvik::ui {

inline constexpr int kDialogGap = 8;
inline constexpr int kDialogMargin = 12;

// A row with the dialog's OK (default button) and Cancel, labelled from dialog `dialogId`.
wxBoxSizer* MakeDialogButtons(wxDialog* dialog, unsigned dialogId);

// Closes `dialog` with `code`, modal or not (a modeless one keeps the code too).
void CloseDialog(wxDialog* dialog, int code);

// Sets `content` above `buttons` as the dialog's sizer and fits the dialog to them.
void LayOutDialog(wxDialog* dialog, wxSizer* content, wxSizer* buttons);

}  // namespace torvik::ui
