// File: opcserver/detail/group_worker.h
//
// The thread of one group: it runs the group's queued transactions (asynchronous reads,
// writes, refreshes, cancel completions) one after another, and the group's data change pass
// once per update period. Clients are called back from here, never from their own calls.
//
//   worker.Start([group] { group->SendDataChanges(); }, 1000);
//   DWORD id = worker.Post([group, ...] { ...; });
//   worker.Stop();
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/com/types.h"

namespace torvik::opcserver::detail {

class GroupWorker {
public:
    using Task = std::function<void()>;

    GroupWorker() = default;
    GroupWorker(const GroupWorker&) = delete;
    GroupWorker& operator=(const GroupWorker&) = delete;
    ~GroupWorker();

    // Starts the thread: `tick` runs every `periodMs` milliseconds (the first time one period
    // from now), posted tasks as soon as they come. Once only.
    void Start(Task tick, com::DWORD periodMs);
    // The next tick comes one new period after the last one.
    void SetPeriod(com::DWORD periodMs);
    // Queues `task` with `id` (any number the caller uses for Cancel).
    void Post(com::DWORD id, Task task);
    // Takes a queued task out before it runs; false when it has run or is running.
    bool Cancel(com::DWORD id);
    // Ends the thread after what it is running; queued tasks are dropped. The callbacks (which
    // may hold the last reference to the worker's owner) are released on the thread as its
    // last act. Waits for the thread unless called on it. Idempotent.
    void Stop();

private:
    struct Queued {
        com::DWORD id;
        Task task;
    };

    void Run();

    // Guards everything below except m_thread. A leaf lock: tasks and ticks run without it.
    // Client threads (Post, Cancel, SetPeriod, Stop) and the worker thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Queued> m_tasks;
    std::chrono::milliseconds m_period{1000};
    std::chrono::steady_clock::time_point m_nextTick;
    Task m_tick;
    bool m_stop = false;

    // Set by Start, joined or detached by Stop; touched only by the owner's threads.
    std::thread m_thread;
};

}  // namespace torvik::opcserver::detail
