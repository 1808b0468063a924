// File: main/service/command_line.h
//
// The command line of the headless service:
//
//   torvikd [--foreground] [--port N] [project.o2w]
//   torvikd --help | --version
//
// The service always runs in the foreground (what a service manager of "simple" type
// expects); --foreground is accepted so that unit files can say so.
//
//   const CommandLine line = ParseCommandLine({"--port", "8080", "plant.o2w"});
//   if (!line.error.empty()) { std::cerr << line.error << '\n'; return 2; }
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::service {

// The name the service reports itself by.
inline constexpr std::string_view kServiceName = "torvikd";

struct ServiceOptions {
    bool help = false;
    bool version = false;
    bool foreground = false;
    // Replaces the port that the profile's "WhichPort" choice gives; 0 lets the system choose.
    std::optional<int> port;
    std::optional<std::filesystem::path> project;
};

struct CommandLine {
    ServiceOptions options;
    // One line naming what is wrong; empty when the line was understood.
    std::string error;
};

// Reads the arguments after the program name. "--" ends the options, so that a project file
// whose name starts with "-" can be given.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text of --help, ending with a line break.
std::string UsageText();
// The text of --version, ending with a line break.
std::string VersionText();

}  // namespace torvik::service
