/*
 * Holds what the dialogs share: callbacks that keep the interface alive during server calls, text
 * lookup by ID, closing, and character filtering for text fields.
 */
#include "ui/dialogs/dialog_support.h"

#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/clipbrd.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <memory>

#include "platform/system/string_table.h"

namespace torvik::ui {

namespace {

// The note shown while a call is awaited, with every window disabled so that no second
// command starts meanwhile.
struct WaitNote {
    // Members are destroyed in reverse order, so the note goes before the windows are enabled
    // again, as in doneWaiting.
    std::unique_ptr<wxWindowDisabler> disabler;
    std::unique_ptr<wxBusyInfo> info;
};

}  // namespace

opcclient::dialogs::DialogCallServices WaitingCallServices(wxWindow* window,
                                                           const DialogContext& context) {
    // Both callbacks hold this note jointly, so it outlives the function and survives copies of
    // the services.
    auto note = std::make_shared<WaitNote>();
    opcclient::dialogs::DialogCallServices services;
    services.timeout = context.callTimeout;
    services.pending = context.pendingCalls;
    services.whileWaiting = [note, window] {
        // whileWaiting may run many times per wait; only the first run creates the note, later
        // ones just process events.
        if (!note->info) {
            note->disabler = std::make_unique<wxWindowDisabler>();
            note->info =
                std::make_unique<wxBusyInfo>(wxBusyInfoFlags().Parent(window).Text(Text(10407)));
        }
        // The argument true makes a nested Yield return quietly instead of raising an assertion.
        wxTheApp->Yield(true);
    };
    services.doneWaiting = [note] {
        note->info.reset();
        note->disabler.reset();
    };
    return services;
}

wxString Text(unsigned id) {
    return wxString(system::LoadString(id));
}

wxString ControlText(unsigned dialog, unsigned control) {
    return Text(system::DialogTextId(dialog, control));
}

// EndModal is valid only in a modal loop, so a dialog shown modelessly stores its code and hides
// instead.
void FinishDialog(wxDialog& dialog, int code) {
    if (dialog.IsModal()) {
        dialog.EndModal(code);
        return;
    }
    dialog.SetReturnCode(code);
    dialog.Hide();
}

// Checks both typing and pasting. A skipped event reaches the field; one that is not skipped is
// swallowed with a beep.
void FilterCharacters(wxTextCtrl& field, std::function<bool(wchar_t)> accepts) {
    field.Bind(wxEVT_CHAR, [accepts](wxKeyEvent& event) {
        const wxChar c = event.GetUnicodeKey();
        // Control keys (editing, navigation) and shortcuts pass.
        if (c == WXK_NONE || c < WXK_SPACE || c == WXK_DELETE || event.HasAnyModifiers() ||
            accepts(static_cast<wchar_t>(c))) {
            event.Skip();
            return;
        }
        wxBell();
    });
    field.Bind(wxEVT_TEXT_PASTE, [accepts](wxClipboardTextEvent& event) {
        wxString pasted;
        if (wxTheClipboard->Open()) {
            wxTextDataObject data;
            if (wxTheClipboard->GetData(data))
                pasted = data.GetText();
            wxTheClipboard->Close();
        }
        // A paste is taken whole or not at all: if only digits are accepted, "12a" inserts
        // nothing.
        for (const wxUniChar c : pasted) {
            if (!accepts(static_cast<wchar_t>(c.GetValue()))) {
                wxBell();
                return;
            }
        }
        event.Skip();
    });
}

}  // namespace torvik::ui
