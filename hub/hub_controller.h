// File: hub/hub_controller.h
//
// HubController: the running hub, as both programs host it. It owns the application object
// (single-instance lock, the hub's OPC server, the document), the OPC client that connects the
// source servers, the write-through of the hub's OPC clients, the 30-second watchdog and the
// XML-DA web service, and it handles the messages that other threads post to the
// user-interface thread. What differs between the desktop program and the service comes in as
// seams: the event sink, the message loop, the profile, the program's start-up host.
//
//   HubController hub({.loop = &loop, .profile = &profile, .events = &sink, .host = &host});
//   loop.SetMessageHandler([&](UINT m, WPARAM w, LPARAM l) { hub.HandleMessage(m, w, l); });
//   if (!hub.Start(args)) return 1;
//   hub.FirstShow();
//   loop.Run();
//   hub.StopWatchdogAndWeb();   // closing, in this order; the desktop program saves its
//   hub.CloseDocument();        //   placement and offers to save the project in between,
//   sink.WriteRunLog();         //   and both write the run log before the server stops
//   hub.StopHubServer();
//
// User-interface thread only (the thread that pumps `loop`), unless a member says otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/document.h"
#include "app/event_log.h"
#include "app/server_connector.h"
#include "hub/hub_write_through.h"
#include "hub/opc_item_writer.h"
#include "hub/toolkit_hub_server.h"
#include "platform/com/class_registry.h"
#include "platform/com/types.h"
#include "platform/system/message_loop.h"
#include "platform/system/profile.h"
#include "platform/system/tick_count.h"
#include "web/host_identity.h"

namespace torvik::remote {
class RemoteRuntime;
}
namespace torvik::opcclient {
class OpcServerConnector;
}
namespace torvik::sim {
class SimulationServers;
}
namespace torvik::web {
class CVWebThread;
namespace soap {
class CVXmlDaService;
}
}  // namespace torvik::web

namespace torvik::hub {

// Messages posted to the user-interface thread; lParam carries the record's identity
// (app/record_identity.h), which is looked up again, so that a record removed meanwhile is
// simply not found.
inline constexpr system::UINT WM_SERVER_SHUTDOWN = 1028;  // the CVServer that asked
inline constexpr system::UINT WM_ITEM_CHANGED = 1032;     // the CVItem whose settings changed
// The hub's own: a watchdog probe answered (no parameters).
inline constexpr system::UINT WM_LIVENESS_ANSWER = 1040;

// Timers of the user-interface thread that the controller sets (the event view's is timer 1).
inline constexpr unsigned kWatchdogTimer = 2;
// Retries a shutdown request that arrived while a connection request was running.
inline constexpr unsigned kShutdownRetryTimer = 3;
// Ends a watchdog round whose probes have not all answered.
inline constexpr unsigned kLivenessTimer = 4;

inline constexpr system::DWORD kWatchdogPeriodMs = 30000;
inline constexpr system::DWORD kShutdownRetryPeriodMs = 100;
// How long the watchdog waits for a server to answer its probe; silence fails the check.
inline constexpr system::DWORD kLivenessTimeoutMs = 5000;

// The web service's start page.
inline constexpr std::string_view kStartPage = "index.html";
// How long an XML-DA Write waits for the source servers, in milliseconds ("OPC" section of
// the profile; missing or not positive: the web service's default).
inline constexpr std::wstring_view kWebWriteTimeoutKey = L"WebWriteTimeout";

// The watchdog's question to a source server, made on the user-interface thread and asked on
// a thread of its own (opcclient/watchdog.h): whether its connection is alive.
using LivenessProbeOf = std::function<std::function<bool()>(const app::CVServer& server)>;

struct HubSeams {
    system::IMessageLoop* loop = nullptr;  // required: the user-interface thread's loop
    system::IProfile* profile = nullptr;   // required: language, recent files, web port
    // Required: the event log, installed for the controller's lifetime (one controller at a
    // time). It must outlive the controller.
    app::IEventSink* events = nullptr;
    // Required: what start-up needs of the program (messages, language, main window).
    app::IApplicationHost* host = nullptr;
    // The hub's own OPC server; installed as the tag table for the controller's lifetime.
    // Null: the OPC server toolkit's.
    IHubServer* server = nullptr;
    // Reaches the source servers. Null: the OPC client on `loop`.
    app::IServerConnector* connector = nullptr;
    // The hub's own writes. Null: the OPC client's single-item writes (none reach a server
    // when `connector` is given, as they go through the controller's own OPC client only).
    IHubItemWriter* writer = nullptr;
    // The watchdog's probe. Empty: the liveness probe of the OPC client.
    LivenessProbeOf livenessProbe{};
    // Empty: the system's single-instance lock.
    std::function<std::unique_ptr<app::IInstanceLock>(std::wstring_view)> acquireInstanceLock{};
    // The program file, whose folder holds "www" and the default project. Empty: the running
    // executable.
    std::filesystem::path programFile{};
    // Replaces the port of the profile's choice (0: one the system picks).
    std::optional<int> portOverride{};
    web::HostLookup lookUpHost{};  // empty: the local host's
    // Registers the built-in simulation server for the controller's lifetime.
    bool registerSimulation = true;
    // The time of the simulation server's values and of the OPC client's transaction ids.
    // Null: the system's clock.
    std::shared_ptr<const system::IClock> clock{};
    // The pause of the write-through between attempts. Empty: a wait that the item's
    // removal cuts short.
    std::function<void(std::chrono::milliseconds)> sleep{};
    // When the program started (UTC), as the web service's GetStatus tells it. Zero: when
    // the controller was made.
    com::FILETIME startTime{};
    // Reaches source servers in other processes and on other machines, and offers the hub's
    // own OPC server to them (profile section "Remote": "Listen" an address such as
    // "127.0.0.1:0", "EndpointSocket" the activation endpoint's local socket). Null: neither;
    // it must outlive the controller.
    remote::RemoteRuntime* remote = nullptr;
};

class HubController {
public:
    // How long starting the web service waits for it to find out which port it got.
    static constexpr std::chrono::milliseconds kWebStartupWait{5000};

    explicit HubController(HubSeams seams);
    // Runs what is left of the closing steps.
    ~HubController();
    HubController(const HubController&) = delete;
    HubController& operator=(const HubController&) = delete;

    // Start-up: the instance lock, the hub's OPC server, the main window (through the host)
    // and the start-up project (`args` are the command-line arguments after the program
    // name). False ends the program; call StopHubServer then.
    bool Start(const std::vector<std::wstring>& args);
    // The first showing: the start-up report, the watchdog and, when the project enables it,
    // the web service. A project opened before it starts the web service as soon as it is
    // read, so that clients are answered while its servers are connected. False when the web
    // service could not start on the port the command line named: the program should end then.
    bool FirstShow();

    // Handles a message posted to the user-interface thread; others are ignored.
    void HandleMessage(system::UINT message, system::WPARAM wParam, system::LPARAM lParam);
    // One watchdog pass: every server is probed on a thread of its own, and once all have
    // answered (or kLivenessTimeoutMs has passed) every server that failed or kept silent is
    // disconnected and connected again. Returns at once. Skipped once closing started, while
    // the loop is quitting, while a connection request runs or while a pass is under way.
    void WatchdogTick();
    // Whether a watchdog pass waits for its probes.
    bool WatchdogProbing() const { return m_probeRound != nullptr; }
    // Set by the desktop program's confirmed Exit: the watchdog rests from then on.
    void SetQuitConfirmed() { m_quitConfirmed = true; }

    // Starts the web service on the configured port (or `port`), logging where it listens;
    // false when it could not start. Does nothing while it runs.
    bool StartWeb(std::optional<int> port = std::nullopt);
    // Stops the web service, waiting for its thread about two seconds; a thread that does not
    // end is left to the end of the process. Repeating it changes nothing.
    void StopWeb();
    // Stops the web service and starts it again on `port`.
    bool RestartWeb(int port);
    // The port the web service listens on; 0 when it does not listen.
    int WebPort() const;

    // Closing, step 1: the watchdog and the web service stop.
    void StopWatchdogAndWeb();
    // Closing, step 2: the document goes with its servers, groups, items and hub tags.
    void CloseDocument();
    // Closing, last step: the hub's OPC server stops and the instance lock is released.
    // Document() is null afterwards.
    void StopHubServer();

    // The project document; null before Start and after StopHubServer.
    app::CVDocument* Document() const;
    // The application object (recent files, program folder); null after StopHubServer.
    app::CVApp* App() const { return m_app.get(); }
    // The total number of items in all groups (the status bar's count). Any thread.
    int ItemCount() const;

private:
    class StartupHost;
    class ProbeRound;
    class ProjectLoadedView;

    int ConfiguredPort() const;
    std::chrono::milliseconds WebWriteTimeout() const;
    bool WatchdogResting() const;
    void FinishProbeRound();
    void OfferHubServer();
    void ServerShutdown(std::uint32_t serverIdentity);
    void RetryShutdowns();
    app::CVServer* FindServer(std::uint32_t identity) const;
    app::CVItem* FindItem(std::uint32_t identity) const;
    void OnMainWindow(app::CVDocument& document);
    void StopWatchingProjectLoads();

    HubSeams m_seams;
    // Installed as the event sink and the tag table from construction to destruction.
    std::unique_ptr<ToolkitHubServer> m_ownServer;
    std::unique_ptr<sim::SimulationServers> m_simulation;
    std::unique_ptr<opcclient::OpcServerConnector> m_ownConnector;
    std::unique_ptr<OpcItemWriter> m_ownWriter;
    std::unique_ptr<StartupHost> m_startupHost;
    // Watches the document until the first showing.
    std::unique_ptr<ProjectLoadedView> m_projectLoadedView;
    // The tag table the items see; lives until the toolkit's server has stopped, as the
    // toolkit calls back until then.
    std::unique_ptr<HubWriteThrough> m_writeThrough;
    std::unique_ptr<app::CVApp> m_app;
    std::unique_ptr<web::soap::CVXmlDaService> m_xmlDa;  // outlives m_web
    std::unique_ptr<web::CVWebThread> m_web;
    std::shared_ptr<ProbeRound> m_probeRound;  // the watchdog pass under way, if any
    bool m_quitConfirmed = false;
    bool m_closing = false;
    // Identities of servers whose shutdown request came while a connection request ran,
    // oldest first.
    std::vector<std::uint32_t> m_pendingShutdowns;
    // The server list offered with the hub's own listener, so that its clients find
    // Velmora.Torvik.1 by ProgID; 0 while none is registered.
    com::ClassCookie m_serverListCookie = 0;
};

}  // namespace torvik::hub
