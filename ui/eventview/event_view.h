// File: ui/eventview/event_view.h
//
// CVEventView: the event log pane across the bottom of the main frame. A virtual report
// list over the event log model (ui/core/event_log_model.h): rows hold no text, the list asks
// the model for date, time and text when it draws, and an icon marks information or error.
// Timer 1 moves the queued events into the list ten times a second, in one batch with one
// repaint. When the view is destroyed it writes the run log and keeps its column widths and
// the errors-only filter in the profile.
//
//   auto* events = new CVEventView(splitter, {.model = &model, .profile = &profile,
//                                             .loop = &loop, .runLogFolder = folder});
//
// User-interface thread only; the model takes events from any thread.
#pragma once

#include <wx/listctrl.h>
#include <wx/timer.h>

#include <filesystem>
#include <optional>

#include "ui/core/event_log_model.h"

class wxImageList;

namespace torvik::system {
class IMessageLoop;
class IProfile;
}  // namespace torvik::system

namespace torvik::ui {

struct EventViewServices {
    EventLogModel* model = nullptr;        // required; outlives the view
    system::IProfile* profile = nullptr;   // required: column widths and the filter
    system::IMessageLoop* loop = nullptr;  // required: Tab asks the frame for the next pane
    // Where the run log goes when the view is destroyed; none: no run log.
    std::optional<std::filesystem::path> runLogFolder;
};

// Default width of each column, also for a negative stored width.
inline constexpr int kDefaultEventColumnWidth = 120;
// Width of the "Event" column when the columns are re-titled.
inline constexpr int kRetitledEventColumnWidth = 80;

class CVEventView final : public wxListCtrl {
public:
    CVEventView(wxWindow* parent, EventViewServices services);
    ~CVEventView() override;

    // The display tick: moves the queued events into the list. Called by timer 1.
    void DisplayPending();
    // Clear Messages: empties the list; queued events appear at the next tick.
    void ClearEvents();
    // Log Errors Only: the filter applies to events added from now on.
    void ToggleErrorsOnly();
    std::size_t DisplayedCount() const { return m_services.model->DisplayedCount(); }
    bool ErrorsOnly() const { return m_services.model->ErrorsOnly(); }
    // The selected rows as "date,time,text" lines, oldest first.
    wxString SelectedLines() const;
    // Sets the column titles again in the current language.
    void RetitleColumns();

private:
    wxString OnGetItemText(long row, long column) const override;
    int OnGetItemImage(long row) const override;
    void InsertColumns();
    // The event texts take the room that the list has right of the time column.
    void WidenTextColumn();
    void SaveSettings();
    void ShowContextMenu(const wxPoint& position);
    void CopySelection();
    void OnChar(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);

    EventViewServices m_services;
    wxTimer m_displayTimer;
    std::unique_ptr<wxImageList> m_images;
};

}  // namespace torvik::ui
