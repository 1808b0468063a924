#include "main/service/service_main.h"

#include <csignal>
#include <memory>
#include <optional>

#include "app/application.h"
#include "app/event_log.h"
#include "app/hub_tags.h"
#include "main/service/command_line.h"
#include "main/service/hub_service.h"
#include "main/service/hub_write_through.h"
#include "main/service/opc_item_writer.h"
#include "main/service/service_host.h"
#include "main/service/signal_watcher.h"
#include "main/service/toolkit_hub_server.h"
#include "main/service/wx_base_library.h"
#include "opcclient/opc_server_connector.h"
#include "platform/system/message_loop.h"
#include "platform/system/profile.h"
#include "platform/system/program_folder.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "servers/sim/simulation_servers.h"
#include "ui/core/console_event_sink.h"
#include "ui/core/date_time_formatter.h"
#include "ui/core/event_log_model.h"
#include "ui/core/local_clock.h"
#include "ui/core/run_log.h"

namespace torvik::service {
namespace {

// The name of the profile file: "Torvik.ini" in the user's configuration folder.
constexpr std::string_view kProfileName = "Torvik";

std::wstring SignalName(int signal) {
    return signal == SIGINT ? L"SIGINT" : L"SIGTERM";
}

// The event log of the service: each event goes to standard error at once and into the
// model, which keeps the displayed events for the run log. Installed for its lifetime.
class ServiceEventLog {
public:
    explicit ServiceEventLog(std::ostream& errors)
        : m_model(ui::DateTimeFormatter::Process(), m_clock),
          m_console(errors, ui::DateTimeFormatter::Process(), m_clock, &m_model) {
        app::SetEventSink(&m_console);
    }
    ~ServiceEventLog() { app::SetEventSink(nullptr); }
    ServiceEventLog(const ServiceEventLog&) = delete;
    ServiceEventLog& operator=(const ServiceEventLog&) = delete;

    // The display tick: queued events join the displayed ones.
    void Tick() { static_cast<void>(m_model.DisplayPending()); }

    // Writes the run log beside the program, or in the state folder when the program's
    // folder cannot be written.
    void WriteRunLog(const std::filesystem::path& programFolder) {
        Tick();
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
};

// The hub's server as the tag table for as long as it lives: made before the application
// object, so that it is installed before the first project opens and removed after the
// document is gone.
class HubTagsInstalled {
public:
    explicit HubTagsInstalled(app::IHubTags& tags) { app::SetHubTags(&tags); }
    ~HubTagsInstalled() { app::SetHubTags(nullptr); }
    HubTagsInstalled(const HubTagsInstalled&) = delete;
    HubTagsInstalled& operator=(const HubTagsInstalled&) = delete;
};

std::unique_ptr<sim::SimulationServers> RegisterSimulation() {
    std::unique_ptr<sim::SimulationServers> servers;
    const com::HRESULT hr =
        sim::SimulationServers::Register(std::make_shared<system::SystemClock>(), &servers);
    if (com::FAILED(hr)) {
        app::AddEvent(app::kEventError,
                      text::Format(L"The simulation server could not be registered (HR = %08X)",
                                   static_cast<unsigned>(hr)));
    }
    return servers;
}

// Start-up, the loop and shutdown, once the command line has been understood.
int RunHub(const ServiceOptions& options, std::ostream& errors) {
    // A reader of standard error (a journal, a pipe) or a web client that goes away must not
    // end the service: writes then fail with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    system::ThreadMessageLoop loop;
    // First, before any thread exists, so that every thread inherits the blocked signals.
    SignalWatcher signals([&loop](int signal) {
        app::AddEvent(app::kEventInformation, L"Stopping on " + SignalName(signal));
        loop.RequestQuit();
    });

    const WxBaseLibrary wxBase;
    system::FileProfile profile(system::ProfilePaths::ProfileFile(kProfileName));
    ui::DateTimeFormatter::Process().SetProfile(&profile);
    ServiceEventLog eventLog(errors);
    loop.SetTimer(kEventLogTimer, kEventLogPeriodMs, [&eventLog](unsigned) { eventLog.Tick(); });

    const auto simulation = RegisterSimulation();
    ToolkitHubServer hubServer;
    const HubTagsInstalled hubTags(hubServer);
    opcclient::OpcServerConnector connector({.loop = &loop});
    OpcItemWriter writer(connector);

    std::optional<CVHubService> hub;
    std::optional<HubWriteThrough> writeThrough;  // until the toolkit's server has stopped
    std::filesystem::path programFolder;
    ServiceHost host(errors, [&](app::CVDocument& document) {
        writeThrough.emplace(WriteThroughServices{.document = &document, .writes = &writer});
        hub.emplace(HubServiceServices{.document = &document,
                                       .loop = &loop,
                                       .connector = &connector,
                                       .profile = &profile,
                                       .programFolder = programFolder,
                                       .portOverride = options.port,
                                       .writer = &writer,
                                       .lookUpHost = {}});
    });
    loop.SetMessageHandler(
        [&hub](system::UINT message, system::WPARAM wParam, system::LPARAM lParam) {
            if (hub) {
                hub->HandleMessage(message, wParam, lParam);
            }
        });

    programFolder = system::ProgramFolder();
    app::CVApp app({.toolkit = &hubServer,
                    .host = &host,
                    .profile = &profile,
                    .writeCallback = &HubWriteCallback,
                    .connector = &connector,
                    .loop = &loop});
    std::vector<std::wstring> args;
    if (options.project) {
        args.push_back(options.project->wstring());
    }
    if (!app.InitInstance(args)) {
        hub.reset();
        if (app.ServerStarted()) {
            app.ExitInstance();
        }
        return kExitStartupFailed;
    }
    // A signal during start-up ends the service before it is first shown.
    if (!loop.QuitRequested()) {
        hub->FirstShow(app.RecentFiles().Entries());
        loop.Run();
    }

    hub->Close();
    app.CloseDocument();
    hub.reset();
    eventLog.WriteRunLog(app.ProgramFolder());
    app.ExitInstance();
    return kExitOk;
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
