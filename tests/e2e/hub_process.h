// File: tests/e2e/hub_process.h
//
// A torvikd process for the end-to-end tests: started with its own environment, its standard
// error read line by line on a thread of its own, so that a test can wait for an event line,
// send it a signal and wait for its exit.
//
//   HubProcess hub(program, {"--port", "0", project}, {"HOME=/tmp/x"});
//   const std::string line = hub.WaitForLine("Web Server Listening Port:", 10s);
//   hub.Signal(SIGTERM);
//   EXPECT_EQ(hub.WaitForExit(3s), 0);
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace torvik::e2e {

class HubProcess {
public:
    HubProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& environment) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) !=
            0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        m_reader = std::thread([this, fd = pipeFds[0]] { ReadLines(fd); });
    }

    // Ends a process the test left running and waits for it.
    ~HubProcess() {
        if (!m_exitCode && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_reader.joinable()) {
            m_reader.join();
        }
    }
    HubProcess(const HubProcess&) = delete;
    HubProcess& operator=(const HubProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    // The first line from line number `from` on that contains `part`, waiting up to
    // `timeout`; nullopt when none came. `*next` (when given) is set to the number after it.
    std::optional<std::string> WaitForLine(const std::string& part,
                                           std::chrono::milliseconds timeout, std::size_t from = 0,
                                           std::size_t* next = nullptr) {
        std::unique_lock lock(m_mutex);
        std::optional<std::string> found;
        m_changed.wait_for(lock, timeout, [&] {
            for (std::size_t i = from; i < m_lines.size(); ++i) {
                if (m_lines[i].find(part) != std::string::npos) {
                    found = m_lines[i];
                    if (next != nullptr) {
                        *next = i + 1;
                    }
                    return true;
                }
            }
            return m_ended;
        });
        return found;
    }

    std::size_t LineCount() const {
        std::lock_guard lock(m_mutex);
        return m_lines.size();
    }

    // Every line so far, for failure messages.
    std::string Output() const {
        std::lock_guard lock(m_mutex);
        std::string all;
        for (const std::string& line : m_lines) {
            all += line + "\n";
        }
        return all;
    }

    void Signal(int signal) { ::kill(m_pid, signal); }

    // The exit code, or nullopt when the process has not ended within `timeout` (or ended by
    // a signal, as -1).
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_exitCode) {
            int status = 0;
            const pid_t pid = ::waitpid(m_pid, &status, WNOHANG);
            if (pid == m_pid) {
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return m_exitCode;
    }

private:
    void ReadLines(int fd) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            std::lock_guard lock(m_mutex);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                m_lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            m_changed.notify_all();
        }
        ::close(fd);
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    pid_t m_pid = -1;
    std::optional<int> m_exitCode;
    std::thread m_reader;
    // Guards m_lines and m_ended: the reader thread and the test thread; a leaf lock.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_ended = false;
};

}  // namespace torvik::e2e
