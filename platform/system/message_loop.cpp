/*
 * Feeds one thread with posted messages and timer callbacks, one at a time. Posting, waking and
 * asking to quit change state under m_mutex and then signal m_changed; PumpOne, PumpPending and
 * Run do the dispatching, all through DispatchOne. Posted messages go before a quit, and a quit
 * goes before timers. Callbacks run with the mutex released, so what they need is copied out
 * first.
 */
#include "platform/system/message_loop.h"

#include <algorithm>

namespace torvik::system {
namespace {

const IClock& DefaultClock() {
    static const SystemClock s_clock;
    return s_clock;
}

}  // namespace

ThreadMessageLoop::ThreadMessageLoop() : ThreadMessageLoop(DefaultClock()) {}

ThreadMessageLoop::ThreadMessageLoop(const IClock& clock) : m_clock(clock) {}

void ThreadMessageLoop::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back({message, wParam, lParam});
    }
    m_changed.notify_one();
}

void ThreadMessageLoop::Wake() {
    {
        std::lock_guard lock(m_mutex);
        // A flag, not a count: several calls before the next check give one kWoken.
        m_woken = true;
    }
    m_changed.notify_one();
}

void ThreadMessageLoop::RequestQuit() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_one();
}

bool ThreadMessageLoop::QuitRequested() const {
    std::lock_guard lock(m_mutex);
    return m_quit;
}

void ThreadMessageLoop::SetMessageHandler(MessageHandler handler) {
    // Shared ownership lets a handler replace itself while it runs, as DispatchOne holds its own
    // reference. An empty handler is stored as null, which DispatchOne tests.
    auto shared = handler ? std::make_shared<const MessageHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(m_mutex);
    m_handler = std::move(shared);
}

void ThreadMessageLoop::SetTimer(unsigned timerId, DWORD intervalMs, TimerCallback callback) {
    // A restart counts from now and replaces the timer in place, so an id occurs once in m_timers.
    // An interval of 3 becomes 10.
    Timer timer{timerId, std::max(intervalMs, kMinTimerIntervalMs), m_clock.TickCount(),
                std::make_shared<const TimerCallback>(std::move(callback))};
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_timers.begin(), m_timers.end(),
                                        [&](const Timer& t) { return t.id == timerId; });
        if (found != m_timers.end()) {
            *found = std::move(timer);
        } else {
            m_timers.push_back(std::move(timer));
        }
    }
    m_changed.notify_one();
}

bool ThreadMessageLoop::KillTimer(unsigned timerId) {
    std::lock_guard lock(m_mutex);
    return std::erase_if(m_timers, [&](const Timer& t) { return t.id == timerId; }) > 0;
}

// Picks the timer furthest past its due time; a tie goes to the earlier one in m_timers. At 120, a
// timer of 100 last fired at 0 is 20 late and one of 30 last fired at 40 is 50 late, so the second
// wins. Needs m_mutex held.
ThreadMessageLoop::Timer* ThreadMessageLoop::DueTimer(DWORD now) {
    Timer* due = nullptr;
    DWORD mostOverdue = 0;
    for (Timer& timer : m_timers) {
        const DWORD elapsed = TicksElapsed(timer.lastFired, now);
        if (elapsed >= timer.interval &&
            (due == nullptr || elapsed - timer.interval > mostOverdue)) {
            due = &timer;
            mostOverdue = elapsed - timer.interval;
        }
    }
    return due;
}

std::optional<DWORD> ThreadMessageLoop::NextTimerIn(DWORD now) const {
    std::optional<DWORD> next;
    for (const Timer& timer : m_timers) {
        const DWORD elapsed = TicksElapsed(timer.lastFired, now);
        const DWORD remaining = elapsed >= timer.interval ? 0 : timer.interval - elapsed;
        next = next ? std::min(*next, remaining) : remaining;
    }
    return next;
}

// Returns true with `lock` released and false with it still held, which is why PumpPending locks
// again after each success.
bool ThreadMessageLoop::DispatchOne(std::unique_lock<std::mutex>& lock) {
    if (!m_posted.empty()) {
        // Taken off the queue before unlocking, so a handler that pumps again gets the next
        // message, not this one.
        const Posted posted = m_posted.front();
        m_posted.pop_front();
        const auto handler = m_handler;
        lock.unlock();
        if (handler) {
            try {
                (*handler)(posted.message, posted.wParam, posted.lParam);
            } catch (...) {
                // A failing handler loses its message; the loop must keep running.
            }
        }
        return true;
    }
    if (m_quit) {
        return false;
    }
    const DWORD now = m_clock.TickCount();
    Timer* timer = DueTimer(now);
    if (timer == nullptr) {
        return false;
    }
    // Windows timers do not catch up: the next firing is one period after this one.
    timer->lastFired = now;
    // `timer` may dangle once the lock is released, as the callback can kill or add timers; only
    // these copies are used from here.
    const unsigned id = timer->id;
    const auto callback = timer->callback;
    lock.unlock();
    try {
        (*callback)(id);
    } catch (...) {
        // As for handlers: the timer keeps running.
    }
    return true;
}

PumpResult ThreadMessageLoop::PumpOne(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (DispatchOne(lock)) {
            return PumpResult::kDispatched;
        }
        if (m_quit) {
            return PumpResult::kQuit;
        }
        if (m_woken) {
            m_woken = false;
            return PumpResult::kWoken;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return PumpResult::kTimedOut;
        }
        // The cast rounds down, so 0.4 ms left would give a wait of 0 and a busy loop; the extra
        // millisecond prevents that.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                    std::chrono::milliseconds(1);
        if (const auto next = NextTimerIn(m_clock.TickCount())) {
            wait = std::min(wait, std::chrono::milliseconds(*next));
        }
        m_changed.wait_for(lock, wait);
    }
}

std::size_t ThreadMessageLoop::PumpPending() {
    std::unique_lock lock(m_mutex);
    // Bounded by what is pending now, so a handler that posts to itself cannot hold the
    // caller here for ever.
    const std::size_t limit = m_posted.size() + m_timers.size();
    std::size_t dispatched = 0;
    while (dispatched < limit && DispatchOne(lock)) {
        ++dispatched;
        lock.lock();
    }
    return dispatched;
}

void ThreadMessageLoop::Run() {
    // Time-outs and wake-ups just start another round, so the hour only bounds a single wait.
    while (PumpOne(std::chrono::hours(1)) != PumpResult::kQuit) {
    }
}

}  // namespace torvik::system
