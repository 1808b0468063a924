// File: main/service/signal_watcher.h
//
// Turns the signals that end a service (SIGTERM, SIGINT) into a call on a thread of its own,
// so that no work happens in a signal handler: the signals are blocked and read from a
// signalfd. Blocking only holds for threads started after the watcher, so the program makes
// it first, before any other thread exists.
//
//   SignalWatcher signals([&](int signal) { loop.RequestQuit(); });
//   ... run ...
//   // the destructor stops the watcher thread; the signals stay blocked
#pragma once

#include <functional>
#include <thread>

namespace torvik::service {

class SignalWatcher {
public:
    // Blocks SIGTERM and SIGINT in the calling thread (and so in every thread it starts
    // later) and calls `onSignal` with the signal's number, on the watcher's thread, for each
    // one that arrives. `onSignal` must not throw. Throws std::system_error when the signals
    // cannot be watched.
    explicit SignalWatcher(std::function<void(int signal)> onSignal);
    // Ends the watcher thread and waits for it; a signal arriving afterwards stays pending.
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void Watch();

    std::function<void(int)> m_onSignal;
    int m_signalFd = -1;
    int m_stopFd = -1;  // an eventfd: written once by the destructor
    std::thread m_thread;
};

}  // namespace torvik::service
