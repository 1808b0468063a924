/*
 * Checks that a console sink turns each event into one line of local time, kind and UTF-8 text,
 * and then hands the event to an optional next sink. The fixture owns the stream, formatter and
 * clock that each sink works with, and the fixed clock makes the lines predictable. One test
 * compares exact output, the other writes from several threads and looks for broken lines.
 */
#include "ui/core/console_event_sink.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_log_fakes.h"

namespace torvik::ui {
namespace {

using testing::FakeLocalClock;
using testing::MakeTime;

class RecordingSink final : public app::IEventSink {
public:
    void AddEvent(int kind, std::wstring_view text) override {
        events.emplace_back(kind, std::wstring(text));
    }
    std::vector<std::pair<int, std::wstring>> events;
};

class ConsoleEventSinkTest : public ::testing::Test {
protected:
    std::ostringstream m_stream;
    DateTimeFormatter m_formatter;  // the regional defaults
    // Hour 14 prints as 2 pm, and the 42 milliseconds do not appear in the line.
    FakeLocalClock m_clock{MakeTime(2024, 3, 5, 14, 7, 9, 42)};
};

TEST_F(ConsoleEventSinkTest, WritesOneLinePerEventAndPassesItOn) {
    RecordingSink next;
    ConsoleEventSink sink(m_stream, m_formatter, m_clock, &next);
    sink.AddEvent(app::kEventInformation, L"Server 'Sim' connected");
    sink.AddEvent(app::kEventError, L"Caf\u00e9 failed\r\nsecond line");
    // The carriage return and the line feed each become a blank, hence the two blanks before
    // "second".
    EXPECT_EQ(m_stream.str(),
              "3/5/24  2:07:09 pm information Server 'Sim' connected\n"
              "3/5/24  2:07:09 pm error Caf\xC3\xA9 failed  second line\n");
    ASSERT_EQ(next.events.size(), 2u);
    // The next sink gets the text unchanged.
    EXPECT_EQ(next.events[1],
              (std::pair<int, std::wstring>{1, L"Caf\u00e9 failed\r\nsecond line"}));
}

TEST_F(ConsoleEventSinkTest, KeepsLinesOfConcurrentEventsWhole) {
    ConsoleEventSink sink(m_stream, m_formatter, m_clock);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&sink] {
            for (int i = 0; i < 50; ++i) {
                sink.AddEvent(app::kEventError, L"abcdefghijklmnopqrstuvwxyz");
            }
        });
    }
    // All writers must have finished before the stream is read, as reading it takes no part in the
    // sink's locking.
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::istringstream lines(m_stream.str());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line, "3/5/24  2:07:09 pm error abcdefghijklmnopqrstuvwxyz");
        ++count;
    }
    // Four threads with 50 events each give 200 lines; a lost event would leave the rest well
    // formed and show up only here.
    EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace torvik::ui
