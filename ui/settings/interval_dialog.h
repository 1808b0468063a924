// File: ui/settings/interval_dialog.h
//
// The Interval dialog: the item list's refresh period in milliseconds (IntervalModel).
// OK with a text that is not a whole number from 10 to 1800000 shows the standard prompt and
// keeps the dialog open; otherwise it closes with wxID_OK and the period in Value().
//
//   IntervalDialog dialog(frame, interval);
//   if (dialog.ShowModal() == wxID_OK) SetInterval(dialog.Value());
//
// User-interface thread only.
#pragma once

#include <functional>

#include <wx/dialog.h>

#include <optional>

#include "ui/core/interval_model.h"

class wxTextCtrl;

namespace torvik::ui {

inline constexpr unsigned kIntervalDialogId = 149;
inline constexpr int kIntervalFieldId = 1036;
inline constexpr unsigned kIntervalLabelId = 1100;

class IntervalDialog final : public wxDialog {
public:
    IntervalDialog(wxWindow* parent, int current);

    int Value() const { return m_value; }
    wxTextCtrl* Field() const { return m_field; }
    // Shows the prompt of a refused text; a message box unless a test replaces it.
    void SetPromptShower(std::function<void(const wxString&)> show) {
        m_showPrompt = std::move(show);
    }

private:
    void OnOk(wxCommandEvent& event);

    IntervalModel m_model;
    int m_value;
    wxTextCtrl* m_field = nullptr;
    std::function<void(const wxString&)> m_showPrompt;
};

// Runs the dialog modally over `parent` with the current period; the new one on OK.
std::optional<int> ShowIntervalDialog(wxWindow* parent, int current);

}  // namespace torvik::ui
