// File: ui/dialogs/dialog_support.h
//
// What every dialog of ui/dialogs shares: the services they are opened with, the wait for a
// server call with a progress note over the dialog (windows disabled, events dispatched), the
// texts by number, and ending a dialog that may or may not run modally (tests show dialogs
// modelessly and press their buttons).
//
//   DialogContext context{.client = &clientServices, .loop = &uiLoop, .profile = &profile};
//   opcclient::dialogs::DialogCallServices calls = WaitingCallServices(this, context);
//
// User-interface thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

#include <chrono>
#include <functional>
#include <memory>

#include "opcclient/client_services.h"
#include "opcclient/dialogs/bounded_call.h"
#include "platform/system/message_loop.h"
#include "platform/system/profile.h"

class wxTextCtrl;

namespace torvik::ui {

struct DialogContext {
    const opcclient::ClientServices* client = nullptr;  // required for connecting and writing
    system::IMessageLoop* loop = nullptr;               // where WM_ITEM_CHANGED goes; may be null
    system::IProfile* profile = nullptr;                // the "Add Items" settings; may be null
    // How long a dialog waits for one server call.
    std::chrono::milliseconds callTimeout = opcclient::dialogs::kDefaultDialogCallTimeout;
    // Counts the dialogs' server calls while they run (also those that timed out), so that
    // the program can let them end before it tears down; may be null.
    std::shared_ptr<opcclient::dialogs::PendingCalls> pendingCalls{};
};

// Call services that keep `window`'s program drawn and show "Waiting for the server..." while
// a call runs longer than a moment.
opcclient::dialogs::DialogCallServices WaitingCallServices(wxWindow* window,
                                                           const DialogContext& context);

// String `id` of the string table, and the text of control `control` of dialog `dialog`.
wxString Text(unsigned id);
wxString ControlText(unsigned dialog, unsigned control);

// Ends `dialog` with `code`: EndModal when it runs modally, else it is hidden with that
// return code.
void FinishDialog(wxDialog& dialog, int code);

// Refuses, with a beep, a typed character of `field` that `accepts` refuses, and a paste
// that holds one.
void FilterCharacters(wxTextCtrl& field, std::function<bool(wchar_t)> accepts);

}  // namespace torvik::ui
