// File: main/service/service_main.h
//
// The whole life of the headless service, from the command line to the exit code: start-up
// as the application object does it, the first showing, the message loop of the
// user-interface thread until SIGTERM or SIGINT, and the shutdown (web service stopped,
// document destroyed, run log written, toolkit stopped, instance lock released).
//
//   int main(int argc, char** argv) {
//       return RunService({argv + 1, argv + argc}, std::cout, std::cerr);
//   }
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace torvik::service {

// Exit codes.
inline constexpr int kExitOk = 0;
// Start-up failed: a project file that cannot be opened, another copy running, the hub's
// server not started.
inline constexpr int kExitStartupFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs the service with the arguments after the program name; `out` takes --help and
// --version, `errors` every event line and start-up error. Call it once per process, from
// the main thread before any other thread is started (the ending signals are blocked for
// every thread started afterwards).
int RunService(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors);

}  // namespace torvik::service
