// File: tests/common/capture_event_sink.h
//
// An event sink for tests that records every event. It installs itself as the process-wide
// sink when constructed and removes itself when destroyed, so one may exist at a time.
//
//   CaptureEventSink events;
//   RunSomething();
//   ASSERT_EQ(events.Events().size(), 1u);
//   EXPECT_EQ(events.Events()[0].text, L"Invalid array data for item 'Tag1'.");
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/event_log.h"

namespace torvik::test {

class CaptureEventSink final : public app::IEventSink {
public:
    struct Event {
        int kind = 0;
        std::wstring text;
    };

    CaptureEventSink() { app::SetEventSink(this); }
    ~CaptureEventSink() override { app::SetEventSink(nullptr); }
    CaptureEventSink(const CaptureEventSink&) = delete;
    CaptureEventSink& operator=(const CaptureEventSink&) = delete;

    void AddEvent(int kind, std::wstring_view text) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back({kind, std::wstring(text)});
    }

    // A copy of the events so far, in arrival order.
    std::vector<Event> Events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    void Clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    // Guards m_events; a leaf lock, taken by the threads that log and by the test.
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

}  // namespace torvik::test
