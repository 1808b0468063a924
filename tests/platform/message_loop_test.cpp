/*
 * Drives a message loop step by step and checks what each pump returns and delivers. Messages
 * posted from other threads are queued and handled on the pumping thread, while timers come due by
 * the clock given to the loop, so a fake clock can stand in for sleeping. The fixture records
 * received messages and fired timers, which shows the order of delivery. After a quit request,
 * posted messages still go out but timers do not.
 */
#include "platform/system/message_loop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/fake_clock.h"

namespace torvik::system {
namespace {

using std::chrono::milliseconds;

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Message&) const = default;
};

class MessageLoopTest : public ::testing::Test {
protected:
    MessageLoopTest() : m_loop(m_clock) {
        m_loop.SetMessageHandler([this](UINT message, WPARAM w, LPARAM l) {
            m_received.push_back({message, w, l});
        });
    }
    // Must stay declared before m_loop, which goes on reading it: members are built in this order
    // and destroyed in reverse.
    FakeClock m_clock;
    ThreadMessageLoop m_loop;
    std::vector<Message> m_received;  // loop thread only
    std::vector<unsigned> m_fired;    // loop thread only
};

TEST_F(MessageLoopTest, PostedMessagesArriveInOrder) {
    m_loop.PostMessage(1028, 0, 42);
    m_loop.PostMessage(1032, 7, -1);
    EXPECT_EQ(m_loop.PumpOne(milliseconds(0)), PumpResult::kDispatched);
    EXPECT_EQ(m_loop.PumpOne(milliseconds(0)), PumpResult::kDispatched);
    EXPECT_EQ(m_loop.PumpOne(milliseconds(0)), PumpResult::kTimedOut);
    EXPECT_EQ(m_received, (std::vector<Message>{{1028, 0, 42}, {1032, 7, -1}}));
}

TEST_F(MessageLoopTest, MessagesFromManyThreadsAllArriveInTheirOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The message number names the posting thread and lParam counts its posts, so that
                // the order can be checked for each thread.
                m_loop.PostMessage(static_cast<UINT>(t), 0, i);
            }
        });
    }
    // The loop thread waits for messages without spinning; each wait ends with a post.
    while (m_received.size() < kThreads * kPerThread) {
        ASSERT_NE(m_loop.PumpOne(std::chrono::hours(1)), PumpResult::kTimedOut);
    }
    for (auto& poster : posters) {
        poster.join();
    }
    // Only the order within one thread is promised; messages from different threads may
    // interleave. Each slot holds the number expected next from that thread.
    std::vector<LPARAM> next(kThreads, 0);
    for (const Message& m : m_received) {
        EXPECT_EQ(m.lParam, next[m.message]++);
    }
}

TEST_F(MessageLoopTest, WakeEndsAWaitFromAnotherThread) {
    std::thread waker([&] { m_loop.Wake(); });
    // The other thread may call Wake before this wait begins, so a wake has to be remembered. It
    // ends one wait only: the pump after the join times out.
    EXPECT_EQ(m_loop.PumpOne(std::chrono::hours(1)), PumpResult::kWoken);
    waker.join();
    EXPECT_EQ(m_loop.PumpOne(milliseconds(0)), PumpResult::kTimedOut);
}

TEST_F(MessageLoopTest, TimersFireByTheClockAndRepeat) {
    m_loop.SetTimer(2, 30000, [this](unsigned id) { m_fired.push_back(id); });
    m_loop.SetTimer(1, 100, [this](unsigned id) { m_fired.push_back(id); });
    EXPECT_EQ(m_loop.PumpPending(), 0u);
    m_clock.Advance(99);
    EXPECT_EQ(m_loop.PumpPending(), 0u);
    m_clock.Advance(1);
    EXPECT_EQ(m_loop.PumpPending(), 1u);
    m_clock.Advance(250);  // late: fires once, not three times
    EXPECT_EQ(m_loop.PumpPending(), 1u);
    // The clock now stands at 30350 ms. Timer 2 came due at 30000, while timer 1 has been due
    // since 450 at the latest, so timer 1 fires first.
    m_clock.Advance(30000);
    EXPECT_EQ(m_loop.PumpPending(), 2u);
    EXPECT_EQ(m_fired, (std::vector<unsigned>{1, 1, 1, 2}));  // most overdue first
}

TEST_F(MessageLoopTest, TimersSurviveTheTickCountWrap) {
    // The start is 0xFFFFFFCD, so the due time of start + 100 wraps to 49. Comparing the two
    // numbers directly would make the timer look due at once; the elapsed difference has to be
    // used.
    m_clock.SetTickCount(0xFFFFFFFFu - 50);
    m_loop.SetTimer(1, 100, [this](unsigned id) { m_fired.push_back(id); });
    m_clock.Advance(99);
    EXPECT_EQ(m_loop.PumpPending(), 0u);
    m_clock.Advance(1);
    EXPECT_EQ(m_loop.PumpPending(), 1u);
}

TEST_F(MessageLoopTest, TimersAreReplacedKilledAndMayKillThemselves) {
    m_loop.SetTimer(1, 100, [this](unsigned) { m_fired.push_back(100); });
    // Setting a timer with an id already in use replaces both interval and callback, so 100 never
    // appears in m_fired.
    m_loop.SetTimer(1, 200, [this](unsigned) { m_fired.push_back(200); });
    m_loop.SetTimer(3, 1, [this](unsigned id) {
        m_fired.push_back(id);
        // The timer still counts as registered while its own callback runs, and the callback has
        // to survive the removal.
        EXPECT_TRUE(m_loop.KillTimer(id));
    });
    m_clock.Advance(kMinTimerIntervalMs);  // a 1 ms timer is raised to the minimum
    EXPECT_EQ(m_loop.PumpPending(), 1u);
    m_clock.Advance(200);
    EXPECT_EQ(m_loop.PumpPending(), 1u);
    EXPECT_EQ(m_fired, (std::vector<unsigned>{3, 200}));
    EXPECT_TRUE(m_loop.KillTimer(1));
    EXPECT_FALSE(m_loop.KillTimer(1));
    m_clock.Advance(1000);
    EXPECT_EQ(m_loop.PumpPending(), 0u);
}

TEST_F(MessageLoopTest, PostedMessagesGoBeforeDueTimers) {
    m_loop.SetTimer(1, 10, [this](unsigned id) { m_fired.push_back(id); });
    m_clock.Advance(10);
    m_loop.PostMessage(5, 0, 0);
    EXPECT_EQ(m_loop.PumpOne(milliseconds(0)), PumpResult::kDispatched);
    EXPECT_EQ(m_received.size(), 1u);
    EXPECT_TRUE(m_fired.empty());
    EXPECT_EQ(m_loop.PumpOne(milliseconds(0)), PumpResult::kDispatched);
    EXPECT_EQ(m_fired.size(), 1u);
}

TEST_F(MessageLoopTest, QuitDrainsPostedMessagesAndStopsTimers) {
    m_loop.SetTimer(1, 10, [this](unsigned id) { m_fired.push_back(id); });
    m_loop.PostMessage(5, 0, 0);
    m_loop.RequestQuit();
    m_clock.Advance(10);
    EXPECT_TRUE(m_loop.QuitRequested());
    // The waits of an hour show that, once quit is requested, PumpOne returns at once whether a
    // message is left or not.
    EXPECT_EQ(m_loop.PumpOne(std::chrono::hours(1)), PumpResult::kDispatched);
    EXPECT_EQ(m_loop.PumpOne(std::chrono::hours(1)), PumpResult::kQuit);
    EXPECT_TRUE(m_fired.empty());
}

TEST_F(MessageLoopTest, RunEndsOnQuitFromAnotherThread) {
    m_loop.SetMessageHandler([this](UINT message, WPARAM, LPARAM) {
        if (message == 9) {
            m_loop.RequestQuit();
        }
    });
    std::thread poster([&] { m_loop.PostMessage(9, 0, 0); });
    m_loop.Run();
    poster.join();
    EXPECT_TRUE(m_loop.QuitRequested());
}

TEST_F(MessageLoopTest, HandlersMayPostAndPumpAgain) {
    // Counts handler calls and is not lowered on return. It ends at 2, for message 1 and the
    // nested message 2; the two messages numbered 3 stay in the queue.
    int depth = 0;
    m_loop.SetMessageHandler([&](UINT message, WPARAM, LPARAM) {
        ++depth;
        if (message == 1) {
            m_loop.PostMessage(2, 0, 0);
            // The way the document waits for its worker: pump while inside a handler.
            EXPECT_EQ(m_loop.PumpOne(milliseconds(0)), PumpResult::kDispatched);
        }
        m_loop.PostMessage(3, 0, 0);  // a handler that always posts more
    });
    m_loop.PostMessage(1, 0, 0);
    // The message dispatched by the nested PumpOne is not part of this count.
    EXPECT_EQ(m_loop.PumpPending(), 1u);  // bounded by what was pending at the start
    EXPECT_EQ(depth, 2);
}

TEST_F(MessageLoopTest, AThrowingHandlerDoesNotStopTheLoop) {
    m_loop.SetMessageHandler([](UINT, WPARAM, LPARAM) { throw std::runtime_error("boom"); });
    m_loop.PostMessage(1, 0, 0);
    // The exception is swallowed inside the loop, and the message still counts as dispatched.
    EXPECT_EQ(m_loop.PumpOne(milliseconds(0)), PumpResult::kDispatched);
    // With an empty handler a message is taken from the queue and reported as dispatched all the
    // same.
    m_loop.SetMessageHandler({});
    m_loop.PostMessage(2, 0, 0);
    EXPECT_EQ(m_loop.PumpOne(milliseconds(0)), PumpResult::kDispatched);
}

TEST(ThreadMessageLoop, WaitsForARealTimerWithoutSpinning) {
    ThreadMessageLoop loop;  // the system clock
    int fired = 0;
    loop.SetTimer(1, kMinTimerIntervalMs, [&](unsigned) { ++fired; });
    // The timer has to cut the wait short; reaching the ten seconds would give kTimedOut.
    EXPECT_EQ(loop.PumpOne(std::chrono::seconds(10)), PumpResult::kDispatched);
    EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace torvik::system
