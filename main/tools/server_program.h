// File: main/tools/server_program.h
//
// What the server programs (the activation endpoint, the standalone simulation server) share:
// their command line, the remote runtime with its log on standard error, listening, offering
// classes to an endpoint, and running until SIGTERM or SIGINT.
//
//   ServerProgramOptions options;
//   if (int exit = ParseServerProgramArgs(args, kUsage, std::cout, std::cerr, &options))
//       return exit - 1;
//   return RunServerProgram(options, {clsid}, std::cout, std::cerr);
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "remote/remote_settings.h"

namespace torvik::tools {

struct ServerProgramOptions {
    std::vector<std::string> listen;      // "host:port" (port 0: any) or "unix:/path"
    std::optional<std::string> endpoint;  // the endpoint's local socket to register with
    remote::RemoteSettings settings;
};

// The options every program around the remote layer takes, "--tls FOLDER" and "--allow
// NAME" (repeatable), moved from `args` into `settings`.
std::vector<std::string> TakeTlsOptions(const std::vector<std::string>& args,
                                        remote::RemoteSettings* settings);

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The program's usage text: `head` with its own lines and "%s" where the options every server
// program has (--tls, --allow, --help) and the output line go.
std::string UsageOf(const char* head);

// Fills `options`; nothing when the program should go on, else its exit code (after --help
// or a usage error).
std::optional<int> ParseServerProgramArgs(const std::vector<std::string>& args,
                                          const std::string& usage, std::ostream& out,
                                          std::ostream& errors, ServerProgramOptions* options);

// Listens where the options say, offers `classes` to the endpoint, writes one line
// "listening <address> port <n>" per listener to `out`, and serves until a signal comes.
int RunServerProgram(const ServerProgramOptions& options, const std::vector<com::CLSID>& classes,
                     std::ostream& out, std::ostream& errors);

}  // namespace torvik::tools
