#include "main/service/service_main.h"

#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <utility>

#include "app/application.h"
#include "app/event_log.h"
#include "hub/hub_controller.h"
#include "main/service/command_line.h"
#include "main/service/exit_deadline.h"
#include "main/service/service_host.h"
#include "main/service/signal_watcher.h"
#include "main/service/wx_base_library.h"
#include "platform/system/file_time.h"
#include "platform/system/message_loop.h"
#include "platform/system/profile.h"
#include "platform/system/program_folder.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "remote/remote_runtime.h"
#include "ui/core/console_event_sink.h"
#include "ui/core/date_time_formatter.h"
#include "ui/core/event_log_model.h"
#include "ui/core/local_clock.h"
#include "ui/core/run_log.h"

namespace torvik::service {
namespace {

// The name of the profile file: "Torvik.ini" in the user's configuration folder.
constexpr std::string_view kProfileName = "Torvik";

// How long the service may take to end after SIGTERM or SIGINT before it ends without
// waiting for its source servers (a service manager's stop time-out is longer).
constexpr std::chrono::milliseconds kStopDeadline{2500};
constexpr std::wstring_view kStopOverdueText =
    L"The source servers did not let go in time: ending without waiting for them";

// The display tick of the event log, as the desktop program's event view has it.
constexpr unsigned kEventLogTimer = 1;
constexpr system::DWORD kEventLogPeriodMs = 100;

std::wstring SignalName(int signal) {
    return signal == SIGINT ? L"SIGINT" : L"SIGTERM";
}

// The event log of the service: each event goes to standard error at once and into the
// model, which keeps the displayed events for the run log.
class ServiceEventLog {
public:
    explicit ServiceEventLog(std::ostream& errors)
        : m_model(ui::DateTimeFormatter::Process(), m_clock),
          m_console(errors, ui::DateTimeFormatter::Process(), m_clock, &m_model) {}
    ServiceEventLog(const ServiceEventLog&) = delete;
    ServiceEventLog& operator=(const ServiceEventLog&) = delete;

    app::IEventSink& Sink() { return m_console; }

    // The display tick: queued events join the displayed ones.
    void Tick() {
        std::lock_guard lock(m_mutex);
        static_cast<void>(m_model.DisplayPending());
    }

    // Writes the run log beside the program, or in the state folder when the program's
    // folder cannot be written; once, from the main thread or the exit deadline's.
    void WriteRunLog(const std::filesystem::path& programFolder) {
        std::lock_guard lock(m_mutex);
        if (std::exchange(m_runLogWritten, true)) {
            return;
        }
        static_cast<void>(m_model.DisplayPending());
        const auto folder =
            ui::ChooseRunLogFolder(programFolder, system::ProfilePaths::StateFolder());
        const auto written = folder ? m_model.WriteRunLog(*folder) : std::nullopt;
        if (written) {
            app::AddEvent(app::kEventInformation,
                          text::Format(L"Run log written to '%s'", written->wstring()));
        } else {
            app::AddEvent(app::kEventError, L"The run log could not be written");
        }
    }

private:
    ui::SystemLocalClock m_clock;
    ui::EventLogModel m_model;
    ui::ConsoleEventSink m_console;
    // Guards the model's display and run log between the main thread and the exit deadline's
    // thread. Events are added without it (the model queues them under its own lock).
    std::mutex m_mutex;
    bool m_runLogWritten = false;
};

// Start-up, the loop and shutdown, once the command line has been understood.
int RunHub(const ServiceOptions& options, std::ostream& errors) {
    const com::FILETIME startTime = system::GetSystemTimeAsFileTime();
    // A reader of standard error (a journal, a pipe) or a web client that goes away must not
    // end the service: writes then fail with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    system::ThreadMessageLoop loop;
    ExitDeadline deadline(kStopDeadline);
    // First, before any thread exists, so that every thread inherits the blocked signals.
    SignalWatcher signals([&loop, &deadline](int signal) {
        app::AddEvent(app::kEventInformation, L"Stopping on " + SignalName(signal));
        loop.RequestQuit();
        deadline.Arm();
    });

    const WxBaseLibrary wxBase;
    system::FileProfile profile(system::ProfilePaths::ProfileFile(kProfileName));
    ui::DateTimeFormatter::Process().SetProfile(&profile);
    ServiceEventLog eventLog(errors);
    loop.SetTimer(kEventLogTimer, kEventLogPeriodMs, [&eventLog](unsigned) { eventLog.Tick(); });
    const std::filesystem::path programFolder = system::ProgramFolder();
    const auto lastWords = deadline.SetLastWords([&eventLog, &programFolder] {
        app::AddEvent(app::kEventError, kStopOverdueText);
        eventLog.WriteRunLog(programFolder);
    });

    ServiceHost host(errors);
    remote::RemoteRuntime remote(remote::ReadRemoteSettings(profile), [](const std::wstring& line) {
        app::AddEvent(app::kEventInformation, line);
    });
    hub::HubController hub({.loop = &loop,
                            .profile = &profile,
                            .events = &eventLog.Sink(),
                            .host = &host,
                            .portOverride = options.port,
                            .startTime = startTime,
                            .remote = &remote});
    loop.SetMessageHandler(
        [&hub](system::UINT message, system::WPARAM wParam, system::LPARAM lParam) {
            hub.HandleMessage(message, wParam, lParam);
        });

    std::vector<std::wstring> args;
    if (options.project) {
        args.push_back(options.project->wstring());
    }
    if (!hub.Start(args)) {
        hub.StopHubServer();
        return kExitStartupFailed;
    }
    // A signal during start-up ends the service before it is first shown.
    int exitCode = kExitOk;
    if (!loop.QuitRequested()) {
        if (hub.FirstShow()) {
            loop.Run();
        } else {
            errors << "torvikd: the web service cannot listen on port " << *options.port
                   << " (is it in use?)" << std::endl;
            exitCode = kExitStartupFailed;
        }
    }

    hub.StopWatchdogAndWeb();
    hub.CloseDocument();
    eventLog.WriteRunLog(programFolder);
    hub.StopHubServer();
    return exitCode;
}

}  // namespace

int RunService(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors) {
    const CommandLine line = ParseCommandLine(args);
    if (!line.error.empty()) {
        errors << line.error << std::endl;
        return kExitUsage;
    }
    if (line.options.help) {
        out << UsageText();
        return kExitOk;
    }
    if (line.options.version) {
        out << VersionText();
        return kExitOk;
    }
    return RunHub(line.options, errors);
}

}  // namespace torvik::service
