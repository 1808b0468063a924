/*
 * Gives the settings dialogs a shared build and close: MakeDialogButtons makes the button row,
 * LayOutDialog stacks it under the content, and CloseDialog ends the dialog in whichever way it
 * was shown.
 */
#include "ui/settings/dialog_layout.h"

#include <wx/button.h>
#include <wx/dialog.h>

#include "ui/settings/dialog_texts.h"

namespace torvik::ui {
namespace {

// The control ids of OK and Cancel in the string table's dialog texts.
constexpr unsigned kOkTextId = 1;
constexpr unsigned kCancelTextId = 2;

}  // namespace

wxBoxSizer* MakeDialogButtons(wxDialog* dialog, unsigned dialogId) {
    auto* ok = new wxButton(dialog, wxID_OK, DialogText(dialogId, kOkTextId));
    auto* cancel = new wxButton(dialog, wxID_CANCEL, DialogText(dialogId, kCancelTextId));
    ok->SetDefault();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxRIGHT, kDialogGap);
    buttons->Add(cancel);
    return buttons;
}

// EndModal is valid only while the dialog runs modally. A modeless dialog is just hidden, not
// destroyed, so its owner can still read the return code.
void CloseDialog(wxDialog* dialog, int code) {
    if (dialog->IsModal()) {
        dialog->EndModal(code);
    } else {
        dialog->SetReturnCode(code);
        dialog->Hide();
    }
}

void LayOutDialog(wxDialog* dialog, wxSizer* content, wxSizer* buttons) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 gives the content all extra height.
    sizer->Add(content, 1, wxEXPAND | wxALL, kDialogMargin);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kDialogMargin);
    dialog->SetSizerAndFit(sizer);
    dialog->CentreOnParent();
}

}  // namespace torvik::ui
