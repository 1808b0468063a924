#include "remote/remote_loop.h"

#include <kj/debug.h>

namespace torvik::remote {
namespace {

// Workers beyond which tasks queue: enough for calls that call back into their caller
// several levels deep, few enough that a flood of calls cannot exhaust the process.
constexpr std::size_t kMaxWorkers = 64;
constexpr std::size_t kFirstWorkers = 2;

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
    kj::TaskSet tasks(errors);
    kj::Own<const kj::Executor> executor = kj::getCurrentThreadExecutor().addRef();
    {
        std::lock_guard lock(m_postMutex);
        m_loopThreadId = std::this_thread::get_id();
        m_executor = executor.get();
        m_io = &io;
        m_tasks = &tasks;
        m_started = true;
    }
    m_startedChanged.notify_all();
    DrainPosted().wait(io.waitScope);
    std::lock_guard lock(m_postMutex);
    m_executor = nullptr;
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
    const kj::Executor* executor = nullptr;
    {
        std::lock_guard lock(m_postMutex);
        if (m_stopping || m_executor == nullptr)
            return com::RPC_E_DISCONNECTED;
        executor = m_executor;
    }
    HRESULT result = com::RPC_E_DISCONNECTED;
    KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] {
                     result = executor->executeSync([&]() -> kj::Promise<HRESULT> {
                         return kj::evalNow(make).catch_(
                             [](kj::Exception&& e) { return HresultOfException(e); });
                     });
                 })) {
        result = HresultOfException(*exception);
    }
    return result;
}

void RemoteLoop::Post(std::function<void()> task) {
    std::unique_lock lock(m_postMutex);
    if (m_stopping) {
        lock.unlock();
        // The loop is gone, and what the task holds may belong to it: destroying it here
        // would touch the loop from the wrong thread. This happens only at process exit.
        new std::function<void()>(std::move(task));
        return;
    }
    m_posted.push_back(std::move(task));
    if (m_wake) {
        m_wake->fulfill();
        m_wake = nullptr;
    }
}

void RemoteLoop::Work(std::function<void()> task) {
    {
        std::lock_guard lock(m_workMutex);
        if (m_workStopping)
            return;
        m_work.push_back(std::move(task));
        if (m_idleWorkers == 0 && m_workers.size() < kMaxWorkers)
            m_workers.emplace_back([this] { WorkerMain(); });
    }
    m_workChanged.notify_one();
}

void RemoteLoop::WorkerMain() {
    std::unique_lock lock(m_workMutex);
    for (;;) {
        ++m_idleWorkers;
        m_workChanged.wait(lock, [this] { return m_workStopping || !m_work.empty(); });
        --m_idleWorkers;
        if (m_work.empty())
            return;
        std::function<void()> task = std::move(m_work.front());
        m_work.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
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
