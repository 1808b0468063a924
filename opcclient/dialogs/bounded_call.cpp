#include "opcclient/dialogs/bounded_call.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace torvik::opcclient::dialogs {

namespace {

// The meeting point of the waiting thread and the call's thread; shared, so that a call that
// timed out can still finish into it.
struct CallState {
    // Guards done and result. A leaf; the waiting thread and the call's thread.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    com::HRESULT result = com::E_FAIL;
};

}  // namespace

void PendingCalls::Started() {
    std::lock_guard lock(m_mutex);
    ++m_running;
}

void PendingCalls::Finished() {
    std::lock_guard lock(m_mutex);
    if (--m_running == 0)
        m_none.notify_all();
}

bool PendingCalls::WaitUntilNone(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_none.wait_for(lock, timeout, [this] { return m_running == 0; });
}

com::HRESULT RunBoundedCall(const DialogCallServices& services,
                            std::function<com::HRESULT()> call) {
    auto state = std::make_shared<CallState>();
    if (services.pending)
        services.pending->Started();
    try {
        std::thread([state, call = std::move(call), pending = services.pending]() mutable {
            com::HRESULT hr = com::E_FAIL;
            try {
                hr = call();
            } catch (...) {
                hr = com::E_UNEXPECTED;  // an exception inside a server call
            }
            call = nullptr;  // what the call holds goes before the call counts as ended
            {
                std::lock_guard lock(state->mutex);
                state->result = hr;
                state->done = true;
                state->finished.notify_all();
            }
            if (pending)
                pending->Finished();
        }).detach();
    } catch (const std::system_error&) {
        if (services.pending)
            services.pending->Finished();
        return com::E_OUTOFMEMORY;
    }
    const auto deadline = std::chrono::steady_clock::now() + services.timeout;
    bool waited = false;
    com::HRESULT result = kCallTimedOut;
    std::unique_lock lock(state->mutex);
    while (true) {
        if (state->done) {
            result = state->result;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        state->finished.wait_until(lock, std::min(deadline, now + kWaitSlice));
        if (!state->done && services.whileWaiting) {
            waited = true;
            lock.unlock();
            services.whileWaiting();
            lock.lock();
        }
    }
    lock.unlock();
    if (waited && services.doneWaiting)
        services.doneWaiting();
    return result;
}

}  // namespace torvik::opcclient::dialogs
