// File: tests/remote/support/child_process.h
//
// A program the test starts as a separate process, with its standard output read line by
// line (the server programs announce their ports there). Killed with SIGKILL when it goes.
//
//   ChildProcess sim({TORVIK_SIM_PROGRAM, "--listen", "127.0.0.1:0"});
//   int port = sim.WaitForPort();   // from "listening ... port N"; 0 when it died
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace torvik::testing {

class ChildProcess {
public:
    // `mergeErrors`: standard error goes into the same lines as standard output.
    explicit ChildProcess(std::vector<std::string> argv, bool mergeErrors = false);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The next line of output, or nothing when none came within `timeout`.
    std::optional<std::string> ReadLine(
        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The port of the next "listening ... port N" line; 0 when there was none.
    int WaitForPort();
    // Every line until the process closes its output (or the time-out), then its exit code
    // (-1 when it did not end).
    std::vector<std::string> ReadAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    int Wait();
    // Kills the process at once (SIGKILL) and reaps it.
    void Kill();
    // Stops the process at once (SIGSTOP), as a frozen peer.
    void Freeze();
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_buffer;
};

}  // namespace torvik::testing
