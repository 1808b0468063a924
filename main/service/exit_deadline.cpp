/*
 * Ends the process from a second thread when shutdown outlasts the limit. Arm starts the thread,
 * which sleeps in Watch until the destructor sets m_ending or the time runs out.
 */
#include "main/service/exit_deadline.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace torvik::service {

ExitDeadline::~ExitDeadline() {
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_disarmed.notify_all();
    }
    // Joined with the mutex released, because Watch must take it again to leave its wait.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ExitDeadline::Arm() {
    std::lock_guard lock(m_mutex);
    if (m_armed || m_ending) {
        return;
    }
    m_armed = true;
    try {
        m_thread = std::thread(&ExitDeadline::Watch, this);
    } catch (const std::system_error&) {
        // Without a thread the orderly shutdown is all there is.
    }
}

ExitDeadline::LastWords ExitDeadline::SetLastWords(std::function<void()> words) {
    SetWords(std::move(words));
    return LastWords(*this);
}

void ExitDeadline::SetWords(std::function<void()> words) {
    std::lock_guard lock(m_mutex);
    m_words = std::move(words);
}

void ExitDeadline::Watch() {
    std::unique_lock lock(m_mutex);
    if (m_disarmed.wait_for(lock, m_limit, [this] { return m_ending; })) {
        return;
    }
    if (m_words) {
        try {
            m_words();
        } catch (...) {
            // The process ends all the same.
        }
    }
    // _Exit runs no destructors or exit handlers and need not flush streams, so the C output
    // streams are flushed here first.
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

}  // namespace torvik::service
