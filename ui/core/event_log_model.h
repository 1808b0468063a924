// File: ui/core/event_log_model.h
//
// The event log without its window: events queued from any thread, moved into the displayed
// list by the user-interface thread's 100 ms tick, the newest 1024 kept, the "Log Errors Only"
// filter, the texts and icon of each row, and the run log written at exit. The list view
// mirrors it: after each tick it applies the DisplayChange and asks for row texts when it
// draws.
//
//   EventLogModel model(DateTimeFormatter::Process(), clock);
//   app::SetEventSink(&model);
//   ...every 100 ms on the UI thread:
//   const DisplayChange change = model.DisplayPending();
//   list.DeleteFirstRows(change.rowsRemovedFromFront);
//   list.AppendRows(change.rowsAppended);
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/event_log.h"
#include "platform/system/profile.h"
#include "ui/core/date_time_formatter.h"
#include "ui/core/event_entry.h"
#include "ui/core/local_clock.h"

namespace torvik::ui {

enum class EventColumn { kDate = 0, kTime = 1, kText = 2 };

// Where the errors-only filter is kept between runs.
inline constexpr std::wstring_view kEventViewSection = L"Event View";
inline constexpr std::wstring_view kErrorsOnlyKey = L"Log Errors Only";

// Row images of the list: information and error.
inline constexpr int kInformationImage = 0;
inline constexpr int kErrorImage = 1;

// How the list must change to show the displayed events again: delete this many rows at the
// top, then append this many at the end and scroll the last one into view.
struct DisplayChange {
    std::size_t rowsRemovedFromFront = 0;
    std::size_t rowsAppended = 0;

    bool operator==(const DisplayChange&) const = default;
};

class EventLogModel final : public app::IEventSink {
public:
    // The list shows at most this many events, the newest.
    static constexpr std::size_t kMaxDisplayedEvents = 1024;

    // Both are borrowed and must outlive the model.
    EventLogModel(DateTimeFormatter& formatter, const ILocalClock& clock);

    // Queues an event stamped with the local time now. With the errors-only filter set, an
    // event of any kind but error is dropped. Free-threaded; holds the lock only to append.
    void AddEvent(int kind, std::wstring_view text) override;

    // Moves the queued events to the end of the displayed list, discarding the oldest beyond
    // kMaxDisplayedEvents, and says how the list changed. UI thread only (the display tick).
    DisplayChange DisplayPending();

    // Discards the displayed events (queued ones stay for the next tick) and returns how
    // many rows the list must delete. UI thread only.
    std::size_t ClearEvents();

    bool ErrorsOnly() const;
    // The filter applies to events added from now on; displayed events stay.
    void SetErrorsOnly(bool errorsOnly);
    void ToggleErrorsOnly();
    // Sets the filter from the profile (any nonzero value sets it; default off).
    void LoadErrorsOnly(const system::IProfile& profile);
    // Stores the filter as 0 or 1; false when the profile refused the value.
    [[nodiscard]] bool SaveErrorsOnly(system::IProfile& profile) const;

    std::size_t DisplayedCount() const;

    // The text of `column` of displayed row `row`; empty for a row that does not exist.
    std::wstring CellText(std::size_t row, EventColumn column) const;
    // The image of displayed row `row`: the error image for any kind but information.
    int RowImage(std::size_t row) const;

    // Writes the displayed events (not the queued ones) to a new run log in `folder`, after
    // deleting the earlier run logs there. Returns the path written, or nothing.
    std::optional<std::filesystem::path> WriteRunLog(const std::filesystem::path& folder) const;

private:
    DateTimeFormatter& m_formatter;
    const ILocalClock& m_clock;

    // The event view's lock: guards the two lists and the filter flag. Taken by any thread
    // that logs and by the UI thread; it comes before the formatter's lock in the lock order,
    // though the model never holds it while formatting.
    mutable std::mutex m_mutex;
    // Events added since the last tick; at most kMaxDisplayedEvents, as older ones could
    // never be shown after the next tick.
    EventList m_pending;
    // The events shown, oldest first; row i of the list shows m_displayed[i].
    EventList m_displayed;
    bool m_errorsOnly = false;
};

}  // namespace torvik::ui
