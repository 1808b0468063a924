/*
 * Events pass through two lists under one mutex: logging threads append to the pending list, and
 * the display tick moves the whole batch to the displayed list, which the row queries, clearing
 * and the run log use. The tick and the clearing return row counts, so a view that applies them in
 * order keeps its rows in step with the displayed list. Times are formatted and the run log is
 * written after the lock is released.
 */
#include "ui/core/event_log_model.h"

#include <algorithm>
#include <iterator>

#include "ui/core/run_log.h"

namespace torvik::ui {

EventLogModel::EventLogModel(DateTimeFormatter& formatter, const ILocalClock& clock)
    : m_formatter(formatter), m_clock(clock) {}

void EventLogModel::AddEvent(int kind, std::wstring_view text) {
    try {
        // The text is copied and the time taken before locking, which keeps the lock short. Two
        // threads logging at once may therefore queue their entries slightly out of time order.
        EventEntry entry{std::wstring(text), m_clock.Now().value_or(com::SYSTEMTIME{}), kind};
        const std::lock_guard lock(m_mutex);
        if (m_errorsOnly && kind != app::kEventError) {
            return;
        }
        if (m_pending.size() == kMaxDisplayedEvents) {
            m_pending.pop_front();
        }
        m_pending.push_back(std::move(entry));
    } catch (...) {
        // Out of memory: the event is dropped, as logging must never fail its caller.
    }
}

DisplayChange EventLogModel::DisplayPending() {
    const std::lock_guard lock(m_mutex);
    if (m_pending.empty()) {
        return {};
    }
    // The pending list never exceeds the cap, so only displayed rows need to make room.
    const std::size_t total = m_displayed.size() + m_pending.size();
    // With 1000 events displayed and 100 pending, the total of 1100 removes 76 rows at the front
    // and appends 100, leaving 1024.
    const std::size_t removed = total > kMaxDisplayedEvents ? total - kMaxDisplayedEvents : 0;
    m_displayed.erase(m_displayed.begin(), m_displayed.begin() + removed);
    // Recorded before the pending list is cleared, since its size is the number of appended rows.
    const DisplayChange change{removed, m_pending.size()};
    std::move(m_pending.begin(), m_pending.end(), std::back_inserter(m_displayed));
    m_pending.clear();
    return change;
}

std::size_t EventLogModel::ClearEvents() {
    const std::lock_guard lock(m_mutex);
    const std::size_t removed = m_displayed.size();
    m_displayed.clear();
    return removed;
}

bool EventLogModel::ErrorsOnly() const {
    const std::lock_guard lock(m_mutex);
    return m_errorsOnly;
}

void EventLogModel::SetErrorsOnly(bool errorsOnly) {
    const std::lock_guard lock(m_mutex);
    m_errorsOnly = errorsOnly;
}

void EventLogModel::ToggleErrorsOnly() {
    const std::lock_guard lock(m_mutex);
    m_errorsOnly = !m_errorsOnly;
}

void EventLogModel::LoadErrorsOnly(const system::IProfile& profile) {
    SetErrorsOnly(profile.GetInt(kEventViewSection, kErrorsOnlyKey, 0) != 0);
}

bool EventLogModel::SaveErrorsOnly(system::IProfile& profile) const {
    // ErrorsOnly() takes and releases the lock by itself, so the profile is written without
    // holding it.
    return profile.WriteInt(kEventViewSection, kErrorsOnlyKey, ErrorsOnly() ? 1 : 0);
}

std::size_t EventLogModel::DisplayedCount() const {
    const std::lock_guard lock(m_mutex);
    return m_displayed.size();
}

std::wstring EventLogModel::CellText(std::size_t row, EventColumn column) const {
    com::SYSTEMTIME time;
    {
        const std::lock_guard lock(m_mutex);
        if (row >= m_displayed.size()) {
            return {};
        }
        if (column == EventColumn::kText) {
            return m_displayed[row].text;
        }
        // Copying the time out lets the formatter take its own lock after this one is released,
        // and the row may be discarded meanwhile without harm to the result.
        time = m_displayed[row].time;
    }
    return column == EventColumn::kDate ? m_formatter.FormatDate(time)
                                        : m_formatter.FormatTime(time, true);
}

int EventLogModel::RowImage(std::size_t row) const {
    const std::lock_guard lock(m_mutex);
    // A row past the end gets the information image, so a query for a row already removed needs no
    // special handling.
    if (row >= m_displayed.size() || m_displayed[row].kind == app::kEventInformation) {
        return kInformationImage;
    }
    return kErrorImage;
}

std::optional<std::filesystem::path> EventLogModel::WriteRunLog(
    const std::filesystem::path& folder) const {
    EventList events;
    {
        // A copy, so that loggers never wait for the file.
        const std::lock_guard lock(m_mutex);
        events = m_displayed;
    }
    // The namespace must be named: inside this member, plain WriteRunLog would find the member
    // itself and not the free function.
    return ui::WriteRunLog(folder, events, m_formatter, m_clock);
}

}  // namespace torvik::ui
