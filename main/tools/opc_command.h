// File: main/tools/opc_command.h
//
// torvik-opc, the command-line OPC DA client for operators and tests: lists the servers of a
// machine, browses a server's item ids, reads, writes, and subscribes and prints changes.
// Servers are found through the machine's server list, so that a ProgID works on any machine.
//
//   torvik-opc --machine 127.0.0.1:7135 read Velmora.Torvik.1 Line1.Temp
//
// The remote runtime (and its activator) must be installed before RunOpcCommand.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace torvik::tools {

inline constexpr int kOpcExitOk = 0;
inline constexpr int kOpcExitFailed = 1;
inline constexpr int kOpcExitUsage = 2;

extern const char* const kOpcUsage;

// Runs one command (the arguments after the program name); results go to `out`, one line
// each, failures to `errors` with their HRESULT.
int RunOpcCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors);

}  // namespace torvik::tools
