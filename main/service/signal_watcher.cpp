/*
 * Blocks the ending signals and reads them from a descriptor on a separate thread, which hands
 * each number to the callback. That thread sleeps in poll on two descriptors, one for signals and
 * one that the destructor writes to wake it for the last time.
 */
#include "main/service/signal_watcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>

namespace torvik::service {
namespace {

sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

[[noreturn]] void ThrowSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
    const sigset_t signals = EndingSignals();
    // This call returns its error code instead of setting errno, so ThrowSystemError would report
    // the wrong cause.
    if (const int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr); error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    }
    m_signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (m_signalFd < 0) {
        ThrowSystemError("signalfd");
    }
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(m_signalFd);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    try {
        // Started last, since Watch reads both descriptors at once.
        m_thread = std::thread(&SignalWatcher::Watch, this);
    } catch (...) {
        ::close(m_stopFd);
        ::close(m_signalFd);
        throw;
    }
}

SignalWatcher::~SignalWatcher() {
    const std::uint64_t one = 1;
    // An eventfd write of 8 bytes cannot fail short of a full counter, which one write
    // never reaches.
    static_cast<void>(::write(m_stopFd, &one, sizeof one));
    m_thread.join();
    ::close(m_stopFd);
    ::close(m_signalFd);
}

void SignalWatcher::Watch() {
    pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            // An interrupted wait is no failure; poll simply starts again.
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Stopping takes precedence: a signal that is ready in the same round is left unread.
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) != 0 &&
            ::read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            m_onSignal(static_cast<int>(info.ssi_signo));
        }
    }
}

}  // namespace torvik::service
