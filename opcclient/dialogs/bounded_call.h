// File: opcclient/dialogs/bounded_call.h
//
// The dialogs' calls to a source server run on a thread of their own, and the dialog waits
// for at most a time-out while it keeps its windows drawn (the GUI shows progress in
// `whileWaiting`). A server that stalls, or a machine that does not answer, so costs the
// operator the time-out, never a hung window. A call that times out runs on by itself: it owns
// everything it touches (its result lives in shared state), and its result is dropped.
//
//   DialogCallServices services{.timeout = std::chrono::seconds(10)};
//   std::vector<std::wstring> names;
//   HRESULT hr = RunBounded<std::vector<std::wstring>>(
//       services, [browse](std::vector<std::wstring>& out) { return List(browse, out); }, &names);
//   // hr: the call's own result, or kCallTimedOut
//
// Threads: RunBounded is called on the user-interface thread (or any one thread); `call` runs
// on a new thread and must capture only what it owns (ComPtr copies, values).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/com/hresult.h"

namespace torvik::opcclient::dialogs {

// What a call that did not finish in time gives: RPC_E_TIMEOUT, as a remote call reports it.
inline constexpr com::HRESULT kCallTimedOut = com::hr(0x8001011Fu);

// How long a dialog waits for one server call: long enough for a busy remote server, short
// enough that an operator does not take the program for hung.
inline constexpr std::chrono::milliseconds kDefaultDialogCallTimeout{10'000};
// How often `whileWaiting` runs while a call is in flight.
inline constexpr std::chrono::milliseconds kWaitSlice{30};

// Counts the calls still running, also those that timed out, so that whoever owns what they
// use (a test's fixture, the program on its way out) can wait for them to end. Free-threaded.
class PendingCalls {
public:
    void Started();
    void Finished();
    // Waits until no call runs or `timeout` passes; true when none runs.
    bool WaitUntilNone(std::chrono::milliseconds timeout) const;

private:
    // Guards m_running. A leaf; any thread.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_none;
    int m_running = 0;
};

struct DialogCallServices {
    std::chrono::milliseconds timeout = kDefaultDialogCallTimeout;
    // Called on the waiting thread about every kWaitSlice while a call runs (the GUI keeps its
    // windows drawn and shows progress); empty: just wait.
    std::function<void()> whileWaiting{};
    // Called once when a wait that called `whileWaiting` ends (the GUI takes its progress
    // down); empty: nothing.
    std::function<void()> doneWaiting{};
    // Where calls count themselves while they run; null: nowhere.
    std::shared_ptr<PendingCalls> pending{};
};

// Runs `call` on a thread of its own; returns its HRESULT, or kCallTimedOut when it has not
// finished within the time-out. E_OUTOFMEMORY when no thread can be started.
[[nodiscard]] com::HRESULT RunBoundedCall(const DialogCallServices& services,
                                          std::function<com::HRESULT()> call);

// RunBoundedCall with a result: `call` fills a Result of its own, which is moved to `result`
// when the call finished in time (whatever it returned).
template <class Result, class Call>
[[nodiscard]] com::HRESULT RunBounded(const DialogCallServices& services, Call call,
                                      Result* result) {
    auto shared = std::make_shared<Result>();
    const com::HRESULT hr = RunBoundedCall(
        services, [shared, call = std::move(call)]() mutable { return call(*shared); });
    if (hr != kCallTimedOut)
        *result = std::move(*shared);
    return hr;
}

}  // namespace torvik::opcclient::dialogs
