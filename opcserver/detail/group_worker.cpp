#include "opcserver/detail/group_worker.h"

#include <utility>

namespace torvik::opcserver::detail {

namespace {

// Exceptions never leave the thread: a task that runs out of memory is dropped, as a client
// would see a transaction that never completes.
void RunGuarded(const GroupWorker::Task& task) noexcept {
    try {
        task();
    } catch (...) {
    }
}

}  // namespace

GroupWorker::~GroupWorker() {
    Stop();
}

void GroupWorker::Start(Task tick, com::DWORD periodMs) {
    {
        std::lock_guard lock(m_mutex);
        m_tick = std::move(tick);
        m_period = std::chrono::milliseconds(periodMs);
        m_nextTick = std::chrono::steady_clock::now() + m_period;
    }
    m_thread = std::thread([this] { Run(); });
}

void GroupWorker::SetPeriod(com::DWORD periodMs) {
    std::lock_guard lock(m_mutex);
    const auto lastTick = m_nextTick - m_period;
    m_period = std::chrono::milliseconds(periodMs);
    m_nextTick = lastTick + m_period;
    m_wake.notify_one();
}

void GroupWorker::Post(com::DWORD id, Task task) {
    std::lock_guard lock(m_mutex);
    if (m_stop)
        return;
    m_tasks.push_back({id, std::move(task)});
    m_wake.notify_one();
}

bool GroupWorker::Cancel(com::DWORD id) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it->id == id) {
            m_tasks.erase(it);
            return true;
        }
    }
    return false;
}

void GroupWorker::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_wake.notify_one();
    }
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();  // a callback stopped its own group: the thread ends after it
    else
        m_thread.join();
}

void GroupWorker::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_tasks.empty()) {
            Task task = std::move(m_tasks.front().task);
            m_tasks.pop_front();
            lock.unlock();
            RunGuarded(task);
            task = nullptr;
            lock.lock();
            continue;
        }
        if (std::chrono::steady_clock::now() >= m_nextTick) {
            m_nextTick += m_period;
            // A late tick (a slow client) is not made up for with a burst.
            if (m_nextTick < std::chrono::steady_clock::now())
                m_nextTick = std::chrono::steady_clock::now() + m_period;
            lock.unlock();
            RunGuarded(m_tick);
            lock.lock();
            continue;
        }
        m_wake.wait_until(lock, m_nextTick);
    }
    std::deque<Queued> dropped = std::move(m_tasks);
    Task tick = std::move(m_tick);
    lock.unlock();
    // Either may hold the last reference to the owner, whose destruction may end this object.
    dropped.clear();
    tick = nullptr;
}

}  // namespace torvik::opcserver::detail
