// File: platform/system/message_loop.h
//
// The user-interface thread's message loop as the core sees it: other threads post
// numbered messages to it, the loop thread dispatches them one at a time to the owner's
// handler, and runs timers. The GUI implements IMessageLoop on wxWidgets; ThreadMessageLoop
// is the small default for the headless service and tests.
//
//   ThreadMessageLoop loop;
//   loop.SetMessageHandler([&](UINT message, WPARAM w, LPARAM l) { ... });
//   loop.SetTimer(2, 30000, [&](unsigned) { Watchdog(); });
//   worker = std::thread([&] { ...; loop.PostMessage(kDone, 0, 0); });
//   while (!done) loop.PumpOne(std::chrono::milliseconds(100));
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/system/tick_count.h"

namespace torvik::system {

using com::UINT;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

using MessageHandler = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;
using TimerCallback = std::function<void(unsigned timerId)>;

enum class PumpResult {
    kDispatched,  // one message or timer was handled
    kTimedOut,    // nothing arrived in time
    kWoken,       // Wake() was called; nothing was dispatched
    kQuit,        // a quit was requested and no posted message is left
};

class IMessageLoop {
public:
    virtual ~IMessageLoop() = default;

    // Queues a message for the loop thread; never blocks on the loop. Any thread.
    virtual void PostMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Makes a waiting PumpOne return kWoken (once). Any thread.
    virtual void Wake() = 0;
    // Asks the loop to end: once the posted messages are dispatched, PumpOne returns kQuit
    // and timers no longer fire. Any thread; repeating it changes nothing.
    virtual void RequestQuit() = 0;
    virtual bool QuitRequested() const = 0;

    // The handler of posted messages; replaces the previous one (empty drops messages).
    // Loop thread.
    virtual void SetMessageHandler(MessageHandler handler) = 0;
    // Starts or restarts timer `timerId`, first due `intervalMs` from now and again every
    // `intervalMs` (raised to kMinTimerIntervalMs) after each firing. Loop thread.
    virtual void SetTimer(unsigned timerId, DWORD intervalMs, TimerCallback callback) = 0;
    // Stops the timer; false when it was not running. Loop thread, also from its callback.
    virtual bool KillTimer(unsigned timerId) = 0;

    // Dispatches one posted message (posted messages first, in order) or one due timer,
    // waiting up to `timeout` for one. Loop thread; handlers run on it with no lock held,
    // so they may post, set timers and pump again.
    virtual PumpResult PumpOne(std::chrono::milliseconds timeout) = 0;
    // Dispatches what is pending now (the messages already posted and the timers already
    // due), without waiting; returns how many were dispatched. Loop thread.
    virtual std::size_t PumpPending() = 0;
};

// Shortest timer period: shorter ones would keep the loop busy for no visible gain.
inline constexpr DWORD kMinTimerIntervalMs = 10;

// The default loop, on a mutex and a condition variable. Timers are due by `clock` (a
// FakeClock in tests: advance it, then PumpOne with a zero timeout); the timeout of a
// wait is measured in real time.
class ThreadMessageLoop final : public IMessageLoop {
public:
    ThreadMessageLoop();
    explicit ThreadMessageLoop(const IClock& clock);
    ThreadMessageLoop(const ThreadMessageLoop&) = delete;
    ThreadMessageLoop& operator=(const ThreadMessageLoop&) = delete;

    void PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Wake() override;
    void RequestQuit() override;
    bool QuitRequested() const override;
    void SetMessageHandler(MessageHandler handler) override;
    void SetTimer(unsigned timerId, DWORD intervalMs, TimerCallback callback) override;
    bool KillTimer(unsigned timerId) override;
    PumpResult PumpOne(std::chrono::milliseconds timeout) override;
    std::size_t PumpPending() override;

    // Pumps until a quit is requested. Loop thread.
    void Run();

private:
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    struct Timer {
        unsigned id;
        DWORD interval;
        DWORD lastFired;
        std::shared_ptr<const TimerCallback> callback;
    };

    Timer* DueTimer(DWORD now);
    // Milliseconds until the next timer is due; nullopt without timers.
    std::optional<DWORD> NextTimerIn(DWORD now) const;
    // Runs with `lock` held on entry; unlocks it to call out.
    bool DispatchOne(std::unique_lock<std::mutex>& lock);

    const IClock& m_clock;
    // Guards every member below. A leaf lock: never held while a handler or timer
    // callback runs.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Posted> m_posted;
    std::vector<Timer> m_timers;
    std::shared_ptr<const MessageHandler> m_handler;
    bool m_quit = false;
    bool m_woken = false;
};

}  // namespace torvik::system
