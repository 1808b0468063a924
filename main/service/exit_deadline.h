// File: main/service/exit_deadline.h
//
// The promise that an ending service keeps whatever its source servers do: once armed (by
// SIGTERM or SIGINT), the process ends within the deadline with exit code 0. If the orderly
// shutdown has not finished by then (a stalled server holds a call), the last words run (the
// run log) on the deadline's thread and the process ends there and then.
//
//   ExitDeadline deadline(std::chrono::milliseconds(2500));
//   SignalWatcher signals([&](int) { loop.RequestQuit(); deadline.Arm(); });
//   const auto lastWords = deadline.SetLastWords([&] { eventLog.WriteRunLog(folder); });
//   ... orderly shutdown ...
//
// Threads: Arm from any thread; SetLastWords and the destructor on the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace torvik::service {

class ExitDeadline {
public:
    // Clears the last words when it goes, so that they never outlive what they use.
    class LastWords {
    public:
        explicit LastWords(ExitDeadline& deadline) : m_deadline(deadline) {}
        ~LastWords() { m_deadline.SetWords({}); }
        LastWords(const LastWords&) = delete;
        LastWords& operator=(const LastWords&) = delete;

    private:
        ExitDeadline& m_deadline;
    };

    explicit ExitDeadline(std::chrono::milliseconds limit) : m_limit(limit) {}
    // Disarms it: the orderly shutdown finished in time.
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

    // Starts the count on the first call; later calls change nothing.
    void Arm();
    // What runs when the deadline passes, before the process ends; it must not wait for the
    // main thread. Cleared when the returned guard goes.
    [[nodiscard]] LastWords SetLastWords(std::function<void()> words);

private:
    void SetWords(std::function<void()> words);
    void Watch();

    const std::chrono::milliseconds m_limit;
    // Guards the members below; the main thread, the signal watcher and the deadline's
    // thread. The last words run with it held, so that they cannot be cleared meanwhile.
    std::mutex m_mutex;
    std::condition_variable m_disarmed;
    std::function<void()> m_words;
    bool m_armed = false;
    bool m_ending = false;  // the destructor runs: the shutdown finished
    std::thread m_thread;
};

}  // namespace torvik::service
