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

#include "ui/frame/frame_dialogs.h"

namespace torvik::system {
class IProfile;
}
namespace torvik::remote {
class RemoteRuntime;
}
namespace torvik::hub {
class HubController;
}

namespace torvik::ui {

class CMainFrame;
class EventLogModel;
class SystemLocalClock;
class WxMessageLoop;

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

// What a desktop session is given; tests replace the profile and the dialogs.
struct DesktopSessionSeams {
    system::IProfile* profile = nullptr;  // required
    // The program file, whose folder holds "www", "Help" and the default project. Empty:
    // the running executable.
    std::filesystem::path programFile{};
    std::optional<int> port{};  // see DesktopOptions
    FrameDialogs dialogs{};     // empty slots: the standard dialogs
};

// One run of the desktop program without its application object: the hub's controller
// with the main frame as its main window, from start-up to the hub's server stopping.
//
//   DesktopSession session({.profile = &profile});
//   if (!session.Start(project)) return 1;
//   ... the wx loop runs until the frame is gone ...
//   session.Stop();
//
// User-interface thread only, while the wx application object exists.
class DesktopSession {
public:
    explicit DesktopSession(DesktopSessionSeams seams);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Starts the hub (opening `project`, else the start-up project) and shows the frame
    // for the first time. A project that cannot be opened is reported and leaves an empty
    // one. False when the program must end (another copy runs, the hub's server did not
    // start); Stop has then been done.
    bool Start(const std::optional<std::filesystem::path>& project);
    // The main frame; null before Start and once it is destroyed.
    CMainFrame* Frame() const;
    hub::HubController& Hub() { return *m_hub; }
    // Once the frame is gone: the document goes and the hub's server stops. Repeating it
    // changes nothing.
    void Stop();

private:
    class Host;

    DesktopSessionSeams m_seams;
    std::unique_ptr<SystemLocalClock> m_clock;
    std::unique_ptr<WxMessageLoop> m_loop;
    std::unique_ptr<EventLogModel> m_eventLog;
    std::unique_ptr<Host> m_host;
    // Servers elsewhere and the hub's server offered to them; outlives the controller.
    std::unique_ptr<remote::RemoteRuntime> m_remote;
    std::unique_ptr<hub::HubController> m_hub;
};

// The usage text of --help.
std::string DesktopUsageText();

// Runs the program with the options of its command line; `programName` is argv[0]. Call
// once, from main.
int RunDesktopProgram(const char* programName, const DesktopOptions& options);

}  // namespace torvik::ui
