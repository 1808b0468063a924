#include "platform/system/single_instance.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/system/profile.h"

namespace torvik::system {
namespace {

constexpr mode_t kLockFileMode = 0600;

// Locks the whole file for writing without waiting. Open-file-description locks belong
// to the descriptor, not the process, so closing another descriptor of the same file
// cannot drop them; kernels without them get the classic per-process lock.
int TryLock(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    if (fcntl(fd, F_OFD_SETLK, &whole) == 0) {
        return 0;
    }
    if (errno != EINVAL) {
        return errno;
    }
#endif
    return fcntl(fd, F_SETLK, &whole) == 0 ? 0 : errno;
}

}  // namespace

std::filesystem::path SingleInstanceLock::DefaultFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        return runtime;
    }
    return ProfilePaths::ConfigFolder();
}

SingleInstanceLock::SingleInstanceLock(std::string_view name)
    : SingleInstanceLock(name, DefaultFolder()) {}

SingleInstanceLock::SingleInstanceLock(std::string_view name, const std::filesystem::path& folder)
    : m_file(folder / (std::string(name) + ".lock")) {
    if (!ProfilePaths::CreatePrivateFolder(folder)) {
        m_error = errno;
        return;
    }
    m_fd = open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    const int lockError = TryLock(m_fd);
    if (lockError == 0) {
        m_state = State::kAcquired;
        // The holder's process id, for whoever wonders which copy runs.
        const std::string pid = std::to_string(getpid()) + "\n";
        if (ftruncate(m_fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = pwrite(m_fd, pid.data(), pid.size(), 0);
        }
        return;
    }
    close(m_fd);
    m_fd = -1;
    if (lockError == EACCES || lockError == EAGAIN) {
        m_state = State::kAlreadyRunning;
    } else {
        m_error = lockError;
    }
}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_fd >= 0) {
        // The file stays: removing it would let a third process lock a new file while a
        // second one still holds the old.
        close(m_fd);
    }
}

}  // namespace torvik::system
