/*
 * Checks how messages become events: the number picks both the text and the kind, long texts are
 * cut, and the result goes to whichever sink is installed at that moment. The fixture tests log
 * through an installed capturing sink and compare what it stored. The sink is shared by the whole
 * process, so a test that installs one by hand must take it out again before that sink is
 * destroyed.
 */
#include "app/event_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/capture_event_sink.h"

namespace torvik::app {
namespace {

using test::CaptureEventSink;

struct Event {
    int kind;
    std::wstring text;
    bool operator==(const Event&) const = default;
};

// Copies the captured events into the local struct, whose defaulted comparison lets a test check a
// whole sequence with one EXPECT_EQ.
std::vector<Event> EventsOf(const CaptureEventSink& sink) {
    std::vector<Event> events;
    for (const auto& event : sink.Events()) {
        events.push_back({event.kind, event.text});
    }
    return events;
}

class EventLogTest : public ::testing::Test {
protected:
    std::vector<Event> Events() const { return EventsOf(m_sink); }
    CaptureEventSink m_sink;  // installed for the test's length
};

TEST_F(EventLogTest, LogEventFormatsTheStringAndTakesTheKindFromItsNumber) {
    LogEvent(15000, L"Sim.1");
    // 0x80040154 does not fit a positive 32-bit integer, so the cast yields a negative number; the
    // expected text shows that its bits are printed as eight hex digits, not as a signed decimal.
    LogEvent(16000, L"Sim.1", static_cast<std::int32_t>(0x80040154));
    LogEvent(15025, L"G2", L"G1", 0, L"Sim.1");
    EXPECT_EQ(
        Events(),
        (std::vector<Event>{
            {kEventInformation, L"Connected to server 'Sim.1'."},
            {kEventError, L"Failed to connect to server 'Sim.1' (HR = 80040154)."},
            {kEventInformation, L"Cloned group 'G2' from group 'G1' (0 items) on server 'Sim.1'."},
        }));
}

TEST_F(EventLogTest, LongMessagesAreCutTo511Characters) {
    const std::wstring longId(600, L'x');
    LogEvent(16031, longId);
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text.size(), kMaxEventTextLength);
    // The fixed text up to and including the opening quote takes 29 characters, so the first 32
    // end with three of the 600 x's.
    EXPECT_EQ(events[0].text.substr(0, 32), L"Invalid array data for item 'xxx");
}

TEST_F(EventLogTest, AddEventPassesKindAndTextUnchanged) {
    AddEvent(kEventError, L"Write OPC Error!");
    AddEvent(7, L"odd kind");
    EXPECT_EQ(Events(), (std::vector<Event>{{kEventError, L"Write OPC Error!"}, {7, L"odd kind"}}));
}

TEST(EventLog, KindByMessageRange) {
    EXPECT_EQ(EventKindFromMessageId(15000), kEventInformation);
    EXPECT_EQ(EventKindFromMessageId(15999), kEventInformation);
    EXPECT_EQ(EventKindFromMessageId(16000), kEventError);
    EXPECT_EQ(EventKindFromMessageId(16999), kEventError);
    // Both numbers below 15000 count as errors, so information is not simply everything under
    // 16000.
    EXPECT_EQ(EventKindFromMessageId(14999), kEventError);
    EXPECT_EQ(EventKindFromMessageId(109), kEventError);
}

TEST(EventLog, EventsWithoutASinkAreDropped) {
    // Logged before the sink exists: a sink installed later must not be handed earlier events.
    LogEvent(15000, L"nobody listens");
    CaptureEventSink sink;
    EXPECT_TRUE(sink.Events().empty());
}

// Counts its calls; installed by hand, unlike CaptureEventSink.
class RecordingSink : public IEventSink {
public:
    void AddEvent(int, std::wstring_view) override { ++m_count; }
    int Count() const { return m_count; }

private:
    std::atomic<int> m_count{0};
};

// Holds its first call until released, so a test can remove the sink mid-call.
class BlockingSink : public IEventSink {
public:
    void AddEvent(int, std::wstring_view) override {
        std::unique_lock lock(m_mutex);
        // Only the first call is held. The test's own loop may still reach this sink before the
        // replacement takes effect, and would hang if those calls waited too.
        if (++m_calls > 1) {
            return;
        }
        m_entered = true;
        m_changed.notify_all();
        // Waiting gives up the mutex, so WaitEntered, Release and Calls can take it while the
        // first call is held.
        m_changed.wait(lock, [&] { return m_released; });
    }
    void WaitEntered() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_entered; });
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;  // guards the flags and the count
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
    int m_calls = 0;
};

// Three threads take part: one is held inside the old sink, one replaces the sink and must wait
// for that call, and the test's own thread keeps logging until an event reaches the new sink.
TEST(EventLog, RemovalWaitsForCallsInFlightButNotForNewCallers) {
    BlockingSink oldSink;
    RecordingSink newSink;
    SetEventSink(&oldSink);
    std::thread slowCaller([] { AddEvent(kEventError, L"held"); });
    // Without this wait the sink could be replaced before the slow caller got into it, and no call
    // would be in flight.
    oldSink.WaitEntered();

    std::atomic<bool> replaced{false};
    std::thread replacer([&] {
        SetEventSink(&newSink);
        replaced = true;
    });
    // Callers arriving during the removal reach the new sink at once.
    while (newSink.Count() == 0) {
        AddEvent(kEventInformation, L"new");
        std::this_thread::yield();
    }
    // The held call has not been released, so SetEventSink must not have returned. EXPECT lets the
    // test go on to release and join; leaving here would destroy joinable threads and end the
    // process.
    EXPECT_FALSE(replaced);
    oldSink.Release();
    replacer.join();
    slowCaller.join();
    EXPECT_TRUE(replaced);
    // Events from the loop may have landed in the old sink before the switch, so the count is
    // compared with this snapshot and not with 1.
    const int oldCalls = oldSink.Calls();
    AddEvent(kEventInformation, L"after");
    EXPECT_EQ(oldSink.Calls(), oldCalls);
    SetEventSink(nullptr);
}

}  // namespace
}  // namespace torvik::app
