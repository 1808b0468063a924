// File: tests/ui/settings/dialog_driving.h
//
// Driving dialogs in GUI tests: a press of a dialog's button as its command event, and
// work done on a modal dialog from inside its own loop, once it shows.
//
//   WhenModalDialogShows([](wxDialog& dialog) { PressButton(dialog, wxID_OK); });
//   frame->ProcessWindowEvent(command);   // opens the dialog modally
#pragma once

#include <wx/app.h>
#include <wx/dialog.h>

#include <chrono>
#include <functional>

#include "gui_support/gui_test_support.h"

namespace torvik::test {

// The command event of a click on button `id` of `dialog`. A simulated mouse click on a
// button that closes its own window is no better under Xvfb and slower.
inline void PressButton(wxDialog& dialog, int id) {
    wxWindow* button = dialog.FindWindow(id);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

// Runs `drive` on the next modal dialog once it is on the screen; `drive` must close it.
inline void WhenModalDialogShows(std::function<void(wxDialog&)> drive) {
    wxTheApp->CallAfter([drive] {
        wxDialog* shown = nullptr;
        const bool found = RunEventsUntil([&] {
            for (wxWindow* window : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(window);
                if (dialog != nullptr && dialog->IsModal() && dialog->IsShownOnScreen()) {
                    shown = dialog;
                }
            }
            return shown != nullptr;
        });
        if (!found) {
            ADD_FAILURE() << "no modal dialog showed";
            return;
        }
        RunEventsFor(std::chrono::milliseconds(150));
        drive(*shown);
    });
}

}  // namespace torvik::test
