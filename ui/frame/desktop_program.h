// File: ui/frame/desktop_program.h
//
// The desktop program `torvik` from its command line to its exit code: the wxWidgets
// application object that starts the hub's controller with the main frame as its main
// window, shows the frame, runs the message loop and, once the frame is gone, stops the hub.
//
//   int main(int argc, char** argv) { return torvik::ui::RunDesktopProgram(argc, argv); }
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvik::ui {

inline constexpr int kDesktopExitOk = 0;
// No display, another copy running, the hub's server not started.
inline constexpr int kDesktopExitStartupFailed = 1;
inline constexpr int kDesktopExitUsage = 2;

struct DesktopOptions {
    bool help = false;
    bool version = false;
    // Replaces the port of the profile's "WhichPort" choice; 0 lets the system choose.
    std::optional<int> port;
    std::optional<std::filesystem::path> project;
};

struct DesktopCommandLine {
    DesktopOptions options;
    std::string error;  // one line naming what is wrong; empty when understood
};

//   torvik [--port N] [project.o2w]
//   torvik --help | --version
// "--" ends the options, so that a project whose name starts with "-" can be given.
DesktopCommandLine ParseDesktopCommandLine(const std::vector<std::string>& args);

// The usage text of --help.
std::string DesktopUsageText();

// Runs the program with the options of its command line; `programName` is argv[0]. Call
// once, from main.
int RunDesktopProgram(const char* programName, const DesktopOptions& options);

}  // namespace torvik::ui
