// File: platform/system/single_instance.h
//
// The single-instance lock: the first process to take the lock named "Torvik" holds it
// until the lock object is destroyed (or the process ends, however it ends); a second
// process sees that another copy runs. It is an fcntl lock on an open file description
// of a file in $XDG_RUNTIME_DIR (or, without one, the configuration folder), so a
// second lock object in the same process also sees the first.
//
//   SingleInstanceLock lock("Torvik");
//   if (lock.state() == SingleInstanceLock::State::kAlreadyRunning) { ...; return 1; }
#pragma once

#include <filesystem>
#include <string_view>

namespace torvik::system {

class SingleInstanceLock {
public:
    enum class State {
        kAcquired,        // this object holds the lock
        kAlreadyRunning,  // another holder has it
        kFailed,          // the lock file could not be opened or locked (see error())
    };

    // Takes the lock `name` in DefaultFolder().
    explicit SingleInstanceLock(std::string_view name);
    // Takes the lock `name` in `folder`, which is created when missing.
    SingleInstanceLock(std::string_view name, const std::filesystem::path& folder);
    ~SingleInstanceLock();  // releases the lock
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    State state() const { return m_state; }
    // errno of the failure when state() is kFailed, else 0.
    int error() const { return m_error; }
    const std::filesystem::path& file() const { return m_file; }

    // $XDG_RUNTIME_DIR when set to an absolute path, else ProfilePaths::ConfigFolder().
    static std::filesystem::path DefaultFolder();

private:
    std::filesystem::path m_file;
    int m_fd = -1;
    State m_state = State::kFailed;
    int m_error = 0;
};

}  // namespace torvik::system
