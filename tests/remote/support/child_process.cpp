/*
 * Runs a program in a child process and hands its output to the test line by line through one
 * pipe. The constructor forks and keeps the read end; ReadLine moves bytes from there into
 * m_buffer and cuts lines out of it, and both WaitForPort and ReadAll are loops over ReadLine.
 * Wait and Kill reap the child and set m_pid to -1, so the destructor's Kill does nothing to a
 * process already reaped.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace torvik::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv, bool mergeErrors) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        // dup2 clears close-on-exec on the copy, so standard output survives execv while both
        // original pipe ends close there.
        dup2(pipeFds[1], STDOUT_FILENO);
        if (mergeErrors)
            dup2(pipeFds[1], STDERR_FILENO);
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held a write end, read would not report end of file after the child exits.
    close(pipeFds[1]);
    m_output = pipeFds[0];
}

ChildProcess::~ChildProcess() {
    Kill();
    if (m_output >= 0)
        close(m_output);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{m_output, POLLIN, 0};
        // The count is tested first because poll takes a negative time-out as "wait for ever". A
        // complete line already in m_buffer is returned above even when the deadline has passed.
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char chunk[256];
        const ssize_t got = read(m_output, chunk, sizeof chunk);
        if (got <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

int ChildProcess::WaitForPort() {
    while (const auto line = ReadLine()) {
        const auto at = line->rfind(" port ");
        if (line->starts_with("listening ") && at != std::string::npos)
            return std::stoi(line->substr(at + 6));
    }
    return 0;
}

std::vector<std::string> ChildProcess::ReadAll(std::chrono::milliseconds timeout) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto line = ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now())))
        lines.push_back(*line);
    return lines;
}

int ChildProcess::Wait() {
    if (m_pid <= 0)
        return -1;
    int status = 0;
    if (waitpid(m_pid, &status, 0) != m_pid)
        return -1;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
    if (m_pid <= 0)
        return;
    // SIGKILL also ends a process that Freeze has stopped, so the waitpid below does not hang on
    // it.
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void ChildProcess::Freeze() {
    if (m_pid > 0)
        kill(m_pid, SIGSTOP);
}

}  // namespace torvik::testing
