/*
 * Checks the event log model on the way from queueing to display to the run log on disk. AddEvent
 * stamps an event with the clock's time and queues it; DisplayPending, the tick, moves the queue
 * into the displayed rows and reports how many rows left the front and how many were appended.
 * Tests therefore run a tick before they read rows, and skip it where they want an event to stay
 * queued. Each test has its own model and a clock that stands at 9:05 on 5 March 2024 until the
 * test sets it.
 */
#include "ui/core/event_log_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "event_log_fakes.h"
#include "platform/system/profile.h"
#include "platform/text/utf.h"

namespace torvik::ui {
namespace {

using testing::FakeLocalClock;
using testing::MakeTime;
using testing::ReadBytes;
using testing::TempFolder;

// The literal numbers in the tests, such as event 1025, count on a cap of 1024.
constexpr std::size_t kCap = EventLogModel::kMaxDisplayedEvents;

class EventLogModelTest : public ::testing::Test {
protected:
    // Both ends are included: 1 and 3 queue "event 1", "event 2" and "event 3". None of them is
    // displayed before the next tick.
    void AddNumbered(std::size_t first, std::size_t last, int kind = app::kEventInformation) {
        for (std::size_t i = first; i <= last; ++i) {
            m_model.AddEvent(kind, L"event " + std::to_wstring(i));
        }
    }
    std::wstring Text(std::size_t row) const { return m_model.CellText(row, EventColumn::kText); }

    DateTimeFormatter m_formatter;  // the regional defaults
    FakeLocalClock m_clock{MakeTime(2024, 3, 5, 9, 5, 0, 0)};
    // Must stay below the formatter and the clock: members are built in the order of declaration,
    // and the model is constructed from both.
    EventLogModel m_model{m_formatter, m_clock};
};

TEST_F(EventLogModelTest, ShowsQueuedEventsOnlyAtTheTick) {
    EXPECT_EQ(m_model.DisplayPending(), DisplayChange{});
    AddNumbered(1, 3);
    EXPECT_EQ(m_model.DisplayedCount(), 0u);
    EXPECT_EQ(m_model.DisplayPending(), (DisplayChange{0, 3}));
    EXPECT_EQ(m_model.DisplayedCount(), 3u);
    EXPECT_EQ(Text(0), L"event 1");
    EXPECT_EQ(Text(2), L"event 3");
    EXPECT_EQ(m_model.DisplayPending(), DisplayChange{});
}

TEST_F(EventLogModelTest, The1025thEventRemovesTheOldestRow) {
    AddNumbered(1, kCap);
    EXPECT_EQ(m_model.DisplayPending(), (DisplayChange{0, kCap}));
    AddNumbered(kCap + 1, kCap + 1);
    // Rows 0 to 1023 held events 1 to 1024. The new event pushes out event 1, so event 2 moves to
    // row 0 and event 1025 takes row 1023.
    EXPECT_EQ(m_model.DisplayPending(), (DisplayChange{1, 1}));
    ASSERT_EQ(m_model.DisplayedCount(), kCap);
    EXPECT_EQ(Text(0), L"event 2");
    EXPECT_EQ(Text(kCap - 1), L"event 1025");
}

TEST_F(EventLogModelTest, ABurstBeyondTheCapKeepsTheNewest) {
    AddNumbered(1, 10);
    (void)m_model.DisplayPending();
    // 3000 events in one period: all ten rows go, and only the newest 1024 are shown.
    AddNumbered(11, 3010);
    // Only rows that were on display count as removed: 10, not the 1976 queued events that were
    // never shown. Row 0 is then event 3010 - 1024 + 1 = 1987.
    EXPECT_EQ(m_model.DisplayPending(), (DisplayChange{10, kCap}));
    ASSERT_EQ(m_model.DisplayedCount(), kCap);
    EXPECT_EQ(Text(0), L"event " + std::to_wstring(3010 - kCap + 1));
    EXPECT_EQ(Text(kCap - 1), L"event 3010");
}

TEST_F(EventLogModelTest, ErrorsOnlyDropsOtherKindsForGood) {
    AddNumbered(1, 1);
    m_model.ToggleErrorsOnly();
    EXPECT_TRUE(m_model.ErrorsOnly());
    m_model.AddEvent(app::kEventInformation, L"dropped information");
    m_model.AddEvent(2, L"dropped: only kind 1 passes");
    m_model.AddEvent(app::kEventError, L"kept error");
    // The filter is off again before the tick, so an event missing afterwards was dropped when it
    // was added, not when it was displayed.
    m_model.ToggleErrorsOnly();
    EXPECT_FALSE(m_model.ErrorsOnly());

    // The event queued before the filter was set stays; the dropped ones never come back.
    (void)m_model.DisplayPending();
    ASSERT_EQ(m_model.DisplayedCount(), 2u);
    EXPECT_EQ(Text(0), L"event 1");
    EXPECT_EQ(Text(1), L"kept error");

    m_model.SetErrorsOnly(true);
    m_model.SetErrorsOnly(false);
    m_model.AddEvent(app::kEventInformation, L"shown again");
    (void)m_model.DisplayPending();
    EXPECT_EQ(Text(2), L"shown again");
}

TEST_F(EventLogModelTest, KeepsTheFilterInTheProfile) {
    system::MemoryProfile profile;
    // With nothing stored in the profile the filter is off.
    m_model.LoadErrorsOnly(profile);
    EXPECT_FALSE(m_model.ErrorsOnly());
    // A stored 2 also switches the filter on, not just a 1.
    ASSERT_TRUE(profile.WriteInt(L"Event View", L"Log Errors Only", 2));
    m_model.LoadErrorsOnly(profile);
    EXPECT_TRUE(m_model.ErrorsOnly());

    m_model.ToggleErrorsOnly();
    ASSERT_TRUE(m_model.SaveErrorsOnly(profile));
    EXPECT_EQ(profile.GetString(L"Event View", L"Log Errors Only", L""), L"0");
}

TEST_F(EventLogModelTest, ClearLeavesQueuedEventsForTheNextTick) {
    AddNumbered(1, 2);
    (void)m_model.DisplayPending();
    AddNumbered(3, 3);
    // The count covers displayed rows only, so the queued event 3 is not in it. The next tick
    // reports no removal for the cleared rows either.
    EXPECT_EQ(m_model.ClearEvents(), 2u);
    EXPECT_EQ(m_model.DisplayedCount(), 0u);
    EXPECT_EQ(m_model.ClearEvents(), 0u);
    EXPECT_EQ(m_model.DisplayPending(), (DisplayChange{0, 1}));
    EXPECT_EQ(Text(0), L"event 3");
}

TEST_F(EventLogModelTest, GivesEachRowItsTextsAndImage) {
    m_model.AddEvent(app::kEventInformation, L"information");
    // At 700 milliseconds the time shown rounds up to midnight, while the date column stays on 30
    // November.
    m_clock.Set(MakeTime(2024, 11, 30, 23, 59, 59, 700));
    m_model.AddEvent(app::kEventError, L"error");
    m_model.AddEvent(7, L"unknown kind");
    (void)m_model.DisplayPending();

    // The time is the one at which the event was added, not shown.
    m_clock.Set(MakeTime(2025, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(m_model.CellText(0, EventColumn::kDate), L"3/5/24");
    // A one-digit hour is padded with a space.
    EXPECT_EQ(m_model.CellText(0, EventColumn::kTime), L" 9:05:00 am");
    EXPECT_EQ(m_model.CellText(1, EventColumn::kDate), L"11/30/24");
    EXPECT_EQ(m_model.CellText(1, EventColumn::kTime), L"12:00:00 am");
    EXPECT_EQ(m_model.CellText(1, EventColumn::kText), L"error");
    EXPECT_EQ(m_model.RowImage(0), kInformationImage);
    EXPECT_EQ(m_model.RowImage(1), kErrorImage);
    EXPECT_EQ(m_model.RowImage(2), kErrorImage);

    // Row 3 is one past the last; it gives an empty text and the information image instead of
    // failing.
    EXPECT_EQ(m_model.CellText(3, EventColumn::kText), L"");
    EXPECT_EQ(m_model.RowImage(3), kInformationImage);
}

TEST_F(EventLogModelTest, RunLogHoldsTheDisplayedEventsOnly) {
    TempFolder folder;
    // One event over the cap in a single tick: event 1 never becomes a row, so the log must begin
    // with event 2.
    AddNumbered(1, kCap + 1);
    (void)m_model.DisplayPending();
    m_model.AddEvent(app::kEventError, L"still queued");
    m_clock.Set(MakeTime(2024, 3, 5, 14, 7, 9, 42));

    const auto path = m_model.WriteRunLog(folder.path());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->filename(), "2024-03-05 14-07-09-042.log");
    // The first two bytes precede the UTF-16 text and are skipped.
    const std::wstring log = text::Utf16LeToWide(ReadBytes(*path).substr(2));
    std::wstring expected;
    for (std::size_t i = 2; i <= kCap + 1; ++i) {
        expected += L"3/5/24, 9:05:00 am,event " + std::to_wstring(i) + L"\r\n";
    }
    // The closing line takes the time of writing, while the rows keep the time they were added.
    // The space after the second comma is the padding of the hour.
    expected += L"3/5/24, 2:07:09 pm,Quit Application normally!\r\n";
    EXPECT_EQ(log, expected);
}

TEST_F(EventLogModelTest, RunLogAfterClearHoldsLaterEventsOnly) {
    TempFolder folder;
    AddNumbered(1, 5);
    (void)m_model.DisplayPending();
    (void)m_model.ClearEvents();
    m_model.AddEvent(app::kEventError, L"after the clear");
    (void)m_model.DisplayPending();

    const auto path = m_model.WriteRunLog(folder.path());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(text::Utf16LeToWide(ReadBytes(*path).substr(2)),
              L"3/5/24, 9:05:00 am,after the clear\r\n"
              L"3/5/24, 9:05:00 am,Quit Application normally!\r\n");
}

// Eight threads log at once while the UI thread keeps draining: every event arrives once,
// and each thread's events stay in the order it logged them.
TEST_F(EventLogModelTest, LosesNoEventLoggedFromManyThreadsBelowTheCap) {
    constexpr int kThreads = 8;
    constexpr int kEventsPerThread = 120;
    // 8 times 120 is 960 events, below the cap, so no tick may remove a row and the appended
    // counts add up to the total.
    static_assert(kThreads * kEventsPerThread <= static_cast<int>(kCap));

    std::atomic<int> running = kThreads;
    // Counts the eight threads and the test's own, so that logging and draining begin together.
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because it changes with each turn of the loop; the counter and
        // the latch outlive the threads, which are joined below.
        threads.emplace_back([this, t, &running, &start] {
            start.arrive_and_wait();
            for (int i = 0; i < kEventsPerThread; ++i) {
                m_model.AddEvent(i % 2, std::to_wstring(t) + L" " + std::to_wstring(i));
            }
            --running;
        });
    }
    std::size_t rows = 0;
    start.arrive_and_wait();
    while (running > 0) {
        const DisplayChange change = m_model.DisplayPending();
        EXPECT_EQ(change.rowsRemovedFromFront, 0u);
        rows += change.rowsAppended;
        (void)m_model.CellText(rows == 0 ? 0 : rows - 1, EventColumn::kTime);
        std::this_thread::yield();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Picks up events queued after the loop's last tick; after the joins no more can arrive.
    rows += m_model.DisplayPending().rowsAppended;

    ASSERT_EQ(rows, static_cast<std::size_t>(kThreads * kEventsPerThread));
    ASSERT_EQ(m_model.DisplayedCount(), rows);
    // Holds the index expected next from each thread. Rows of different threads may mix, but "3
    // 17" is accepted only after 17 earlier rows of thread 3.
    std::vector<int> next(kThreads, 0);
    for (std::size_t row = 0; row < rows; ++row) {
        int thread = 0;
        int index = 0;
        ASSERT_EQ(std::swscanf(Text(row).c_str(), L"%d %d", &thread, &index), 2);
        ASSERT_EQ(index, next[thread]) << "thread " << thread;
        ++next[thread];
        // The kind was chosen as index % 2, so a matching image shows that kind and text stayed
        // together.
        EXPECT_EQ(m_model.RowImage(row), index % 2);
    }
}

}  // namespace
}  // namespace torvik::ui
