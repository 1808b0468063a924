// File: remote/remote_loop.h
//
// The one event-loop thread of the remote layer in a process, and the worker threads beside
// it. Every Cap'n Proto object (connections, capabilities, requests) lives on the loop
// thread; other threads reach it in two ways:
//   - Run(): a synchronous call that blocks the caller until the promise made on the loop
//     resolves (calls through proxies, connecting);
//   - Post(): hands a task over without waiting (releases, queued callbacks).
// The loop never blocks: methods of local objects called by a peer run on the workers
// (Work()), and so do final releases of local objects, whose destructors may join threads.
//
// Waking a sleeping thread costs tens of microseconds, more than a round trip itself, so
// around a call that someone waits for each thread polls for a short while before it sleeps:
// a caller of Run() and the loop while the answer is due, and after it for the next call; the
// loop and the worker likewise for a waiting peer's call. Callbacks that nobody waits for, and
// an idle process, sleep.
//
//   RemoteLoop loop;
//   HRESULT hr = loop.Run([&]() -> kj::Promise<HRESULT> { return SomeCall(); });
//   loop.Post([object = std::move(proxy)] { /* dropped on the loop */ });
//
// Hand-overs between threads go through this class's own locks, so that what one thread
// wrote is seen by the next (and by the thread sanitizer, which cannot see into kj).
//
// Threads: every method is free-threaded. Run() from the loop thread itself answers
// RPC_E_CANTCALLOUT_ININPUTSYNCCALL instead of blocking, since the loop would wait for itself.
#pragma once

#include <kj/async-io.h>
#include <kj/timer.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/com/hresult.h"

namespace torvik::remote {

using com::HRESULT;

// A synchronous call made from inside a callback the loop delivers.
inline constexpr HRESULT RPC_E_CANTCALLOUT_ININPUTSYNCCALL = com::hr(0x8001010Du);
// A call that was not answered within its time-out.
inline constexpr HRESULT RPC_E_TIMEOUT = com::hr(0x8001011Fu);

// Maps what a failed promise threw to the HRESULT a COM client expects: a lost connection
// to RPC_E_DISCONNECTED, a time-out to RPC_E_TIMEOUT, anything else to RPC_E_SERVERFAULT.
HRESULT HresultOfException(const kj::Exception& exception);

class RemoteLoop {
public:
    // Starts the loop thread and the first workers.
    RemoteLoop();
    RemoteLoop(const RemoteLoop&) = delete;
    RemoteLoop& operator=(const RemoteLoop&) = delete;
    // Runs the tasks posted so far, stops the loop and joins every thread. Objects still on
    // the loop at that moment are destroyed with it.
    ~RemoteLoop();

    // Runs `make` on the loop and waits for the HRESULT its promise gives. A promise that
    // fails gives HresultOfException; a stopped loop gives RPC_E_DISCONNECTED.
    [[nodiscard]] HRESULT Run(std::function<kj::Promise<HRESULT>()> make);

    // Runs `task` on the loop later, in the order posted; false (and the task never runs)
    // once the loop has stopped.
    bool Post(std::function<void()> task);

    // Runs `task` on a worker thread; workers are added while all are busy, up to a limit,
    // after which tasks wait their turn.
    void Work(std::function<void()> task);

    // Runs `work` on a worker and resolves the promise on the loop when it is done. With
    // `callerWaits` (a peer blocks for the answer) the loop and the worker poll for the end
    // and then for the next call. Loop thread only.
    kj::Promise<void> OffLoop(std::function<void()> work, bool callerWaits);

    bool IsLoopThread() const;

    // Tells the loop that a waited-for call came in or goes out, so that it polls for a while
    // before it sleeps. Loop thread only.
    void KeepPolling();

    // Loop thread only.
    kj::AsyncIoProvider& Io();
    kj::Timer& Timer();
    kj::TaskSet& Tasks();

private:
    class Errors;
    void LoopMain();
    // Runs what is ready until no KeepPolling() has come for the polling time, or the loop has
    // stopped.
    void PollWhileActive(kj::WaitScope& waitScope, const bool& stopped);
    // Sleeps until KeepPolling() is called from an event of the loop.
    void SleepUntilActive(kj::WaitScope& waitScope);
    struct Job {
        std::function<void()> task;
        bool pollAfter;  // for the next job: its caller waits for each answer
    };
    void Queue(Job job);
    void WorkerMain();
    kj::Promise<void> DrainPosted();

    std::thread m_loopThread;
    std::thread::id m_loopThreadId;
    kj::AsyncIoContext* m_io = nullptr;
    kj::TaskSet* m_tasks = nullptr;
    // KeepPolling() calls so far, and the sleep that the next one ends. Loop thread only.
    std::uint64_t m_activity = 0;
    kj::Own<kj::PromiseFulfiller<void>> m_onActivity;

    // Guards the posted tasks, the wake-up and the stop flag. A leaf lock: no task runs while
    // it is held. Any thread.
    std::mutex m_postMutex;
    std::deque<std::function<void()>> m_posted;
    kj::Own<kj::CrossThreadPromiseFulfiller<void>> m_wake;
    bool m_stopping = false;
    bool m_started = false;
    std::condition_variable m_startedChanged;

    // Guards the worker queue and counts. A leaf lock. Any thread.
    std::mutex m_workMutex;
    std::condition_variable m_workChanged;
    std::deque<Job> m_work;
    std::vector<std::thread> m_workers;
    std::size_t m_idleWorkers = 0;             // asleep on m_workChanged
    std::size_t m_pollingWorkers = 0;          // looking out for m_workQueued before they sleep
    std::atomic<std::size_t> m_workQueued{0};  // m_work.size(), to poll without the lock
    bool m_workStopping = false;
};

}  // namespace torvik::remote
