#include "remote/remote_loop.h"

#include <kj/debug.h>

#include <chrono>

namespace torvik::remote {
namespace {

// Workers beyond which tasks queue: enough for calls that call back into their caller
// several levels deep, few enough that a flood of calls cannot exhaust the process.
constexpr std::size_t kMaxWorkers = 64;
constexpr std::size_t kFirstWorkers = 2;

// How long a thread keeps polling after activity before it sleeps: longer than a round trip
// on loopback, short enough that an idle process costs nothing.
constexpr auto kPollingTime = std::chrono::microseconds(50);

using Clock = std::chrono::steady_clock;

// Polls `ready` until it holds or the polling time has passed.
template <class Ready>
void PollFor(Ready ready) {
    const auto until = Clock::now() + kPollingTime;
    while (!ready()) {
        if (Clock::now() >= until)
            return;
        // Gives the core to a thread with work: there may be fewer cores than pollers.
        std::this_thread::yield();
    }
}

}  // namespace

HRESULT HresultOfException(const kj::Exception& exception) {
    switch (exception.getType()) {
        case kj::Exception::Type::DISCONNECTED:
            return com::RPC_E_DISCONNECTED;
        case kj::Exception::Type::OVERLOADED:
            return RPC_E_TIMEOUT;
        default:
            return com::RPC_E_SERVERFAULT;
    }
}

// Failed background tasks have reported their own outcome; nothing is left to do with them.
class RemoteLoop::Errors final : public kj::TaskSet::ErrorHandler {
public:
    void taskFailed(kj::Exception&&) override {}
};

RemoteLoop::RemoteLoop() {
    m_loopThread = std::thread([this] { LoopMain(); });
    std::unique_lock lock(m_postMutex);
    m_startedChanged.wait(lock, [this] { return m_started; });
    lock.unlock();
    for (std::size_t i = 0; i < kFirstWorkers; ++i) {
        std::lock_guard workLock(m_workMutex);
        m_workers.emplace_back([this] { WorkerMain(); });
    }
}

RemoteLoop::~RemoteLoop() {
    {
        std::lock_guard lock(m_postMutex);
        m_stopping = true;
        if (m_wake) {
            m_wake->fulfill();
            m_wake = nullptr;
        }
    }
    m_loopThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_workMutex);
        m_workStopping = true;
        workers.swap(m_workers);
    }
    m_workChanged.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void RemoteLoop::LoopMain() {
    auto io = kj::setupAsyncIo();
    Errors errors;
    auto tasks = kj::heap<kj::TaskSet>(errors);
    {
        std::lock_guard lock(m_postMutex);
        m_loopThreadId = std::this_thread::get_id();
        m_io = &io;
        m_tasks = tasks.get();
        m_started = true;
    }
    m_startedChanged.notify_all();
    bool stopped = false;
    auto drained = DrainPosted()
                       .then([this, &stopped] {
                           stopped = true;
                           KeepPolling();
                       })
                       .eagerlyEvaluate(nullptr);
    for (;;) {
        PollWhileActive(io.waitScope, stopped);
        if (stopped)
            break;
        SleepUntilActive(io.waitScope);
    }
    // The tasks go, and what their ending set in motion runs before the loop does.
    tasks = nullptr;
    m_tasks = nullptr;
    io.waitScope.poll();
}

void RemoteLoop::PollWhileActive(kj::WaitScope& waitScope, const bool& stopped) {
    std::uint64_t seen = m_activity - 1;
    while (!stopped && seen != m_activity) {
        seen = m_activity;
        PollFor([&] {
            waitScope.poll();
            return stopped || seen != m_activity;
        });
    }
}

void RemoteLoop::SleepUntilActive(kj::WaitScope& waitScope) {
    auto active = kj::newPromiseAndFulfiller<void>();
    m_onActivity = kj::mv(active.fulfiller);
    active.promise.wait(waitScope);
}

void RemoteLoop::KeepPolling() {
    ++m_activity;
    if (m_onActivity) {
        m_onActivity->fulfill();
        m_onActivity = nullptr;
    }
}

kj::Promise<void> RemoteLoop::DrainPosted() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_postMutex);
        if (m_posted.empty()) {
            if (m_stopping)
                return kj::READY_NOW;
            auto wake = kj::newPromiseAndCrossThreadFulfiller<void>();
            m_wake = kj::mv(wake.fulfiller);
            return wake.promise.then([this] { return DrainPosted(); });
        }
        batch.swap(m_posted);
    }
    for (std::function<void()>& task : batch) {
        // A task that throws has failed alone; the loop goes on with the next.
        KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] { task(); })) {
            static_cast<void>(exception);
        }
    }
    batch.clear();
    return kj::evalLater([this] { return DrainPosted(); });
}

HRESULT RemoteLoop::Run(std::function<kj::Promise<HRESULT>()> make) {
    if (IsLoopThread())
        return RPC_E_CANTCALLOUT_ININPUTSYNCCALL;
    // The answer comes back under a mutex of ours, not through kj's own cross-thread
    // signalling, so that the caller sees everything the loop wrote for it.
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        bool done = false;
        std::atomic<bool> polledDone{false};  // `done`, for the caller to poll without the lock
        HRESULT hr = com::RPC_E_DISCONNECTED;
        void Give(HRESULT result) {
            std::lock_guard lock(mutex);
            if (!done)
                hr = result;
            done = true;
            polledDone.store(true, std::memory_order_release);
            given.notify_all();
        }
    };
    auto answer = std::make_shared<Answer>();
    const bool posted = Post([this, &make, answer] {
        KeepPolling();
        m_tasks->add(kj::evalNow(make)
                         .catch_([](kj::Exception&& e) { return HresultOfException(e); })
                         .then([this, answer](HRESULT hr) {
                             answer->Give(hr);
                             // The caller's next call may follow at once.
                             KeepPolling();
                         })
                         .attach(kj::defer([answer] { answer->Give(com::RPC_E_DISCONNECTED); })));
    });
    if (!posted)
        return com::RPC_E_DISCONNECTED;
    PollFor([&] { return answer->polledDone.load(std::memory_order_acquire); });
    std::unique_lock lock(answer->mutex);
    answer->given.wait(lock, [&] { return answer->done; });
    return answer->hr;
}

kj::Promise<void> RemoteLoop::OffLoop(std::function<void()> work, bool callerWaits) {
    auto done = kj::newPromiseAndFulfiller<void>();
    auto fulfiller = std::make_shared<kj::Own<kj::PromiseFulfiller<void>>>(kj::mv(done.fulfiller));
    if (callerWaits)
        KeepPolling();
    Queue({[this, work = std::move(work), fulfiller, callerWaits]() mutable {
               work();
               work = nullptr;
               // The fulfiller moves on: it must be fulfilled and destroyed on the loop only.
               Post([this, fulfiller = std::move(fulfiller), callerWaits] {
                   (*fulfiller)->fulfill();
                   if (callerWaits)
                       KeepPolling();
               });
           },
           callerWaits});
    return kj::mv(done.promise);
}

bool RemoteLoop::Post(std::function<void()> task) {
    std::unique_lock lock(m_postMutex);
    if (m_stopping) {
        lock.unlock();
        // The loop is gone, and what the task holds may belong to it: destroying it here
        // would touch the loop from the wrong thread. This happens only at process exit.
        new std::function<void()>(std::move(task));
        return false;
    }
    m_posted.push_back(std::move(task));
    if (m_wake) {
        m_wake->fulfill();
        m_wake = nullptr;
    }
    return true;
}

void RemoteLoop::Work(std::function<void()> task) {
    Queue({std::move(task), false});
}

void RemoteLoop::Queue(Job job) {
    {
        std::lock_guard lock(m_workMutex);
        if (m_workStopping)
            return;
        m_work.push_back(std::move(job));
        m_workQueued.store(m_work.size(), std::memory_order_relaxed);
        // Polling workers take what is queued first; only the rest needs a sleeper or a new one.
        if (m_work.size() <= m_pollingWorkers)
            return;
        if (m_idleWorkers == 0 && m_workers.size() < kMaxWorkers)
            m_workers.emplace_back([this] { WorkerMain(); });
    }
    m_workChanged.notify_one();
}

void RemoteLoop::WorkerMain() {
    const auto workQueued = [this] { return m_workStopping || !m_work.empty(); };
    std::unique_lock lock(m_workMutex);
    // After a job whose caller waits for each answer, and while jobs keep coming (the releases
    // after a call, the next call), the worker polls before it sleeps.
    bool polling = false;
    for (;;) {
        if (polling) {
            ++m_pollingWorkers;
            lock.unlock();
            PollFor([this] { return m_workQueued.load(std::memory_order_relaxed) != 0; });
            lock.lock();
            --m_pollingWorkers;
        }
        if (!workQueued()) {
            polling = false;
            ++m_idleWorkers;
            m_workChanged.wait(lock, workQueued);
            --m_idleWorkers;
        }
        if (m_work.empty())
            return;
        Job job = std::move(m_work.front());
        m_work.pop_front();
        m_workQueued.store(m_work.size(), std::memory_order_relaxed);
        lock.unlock();
        job.task();
        job.task = nullptr;
        lock.lock();
        polling = polling || job.pollAfter;
    }
}

bool RemoteLoop::IsLoopThread() const {
    return std::this_thread::get_id() == m_loopThreadId;
}

kj::AsyncIoProvider& RemoteLoop::Io() {
    return *m_io->provider;
}

kj::Timer& RemoteLoop::Timer() {
    return m_io->provider->getTimer();
}

kj::TaskSet& RemoteLoop::Tasks() {
    return *m_tasks;
}

}  // namespace torvik::remote
