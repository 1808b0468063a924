// File: main/service/hub_service.h
//
// CVHubService: what the main frame does for the hub, without a window. When the service is
// "first shown" it reports how the start-up project came about, starts the 30-second watchdog
// and, when the project enables it, the XML-DA web service; it handles the messages that
// other threads post to the user-interface thread (a source server's shutdown request, an
// item's changed settings); and on the way out it stops the watchdog and the web service.
//
//   CVHubService service({.document = app.Document(), .loop = &loop, .connector = &opc,
//                         .profile = &profile, .programFolder = app.ProgramFolder()});
//   loop.SetMessageHandler([&](UINT m, WPARAM w, LPARAM l) { service.HandleMessage(m, w, l); });
//   service.FirstShow(app.RecentFiles().Entries());
//   loop.Run();
//   service.Close();
//
// User-interface thread only (the thread that pumps `loop`).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/server_connector.h"
#include "platform/system/message_loop.h"
#include "platform/system/profile.h"
#include "web/host_identity.h"
#include "web/soap/web_write_thread.h"

namespace torvik::web {
class CVWebThread;
namespace soap {
class CVXmlDaService;
}
}  // namespace torvik::web

namespace torvik::service {

// Messages posted to the user-interface thread; lParam carries the record's identity
// (app/record_identity.h), which is looked up again, so that a record removed meanwhile is
// simply not found.
inline constexpr system::UINT WM_SERVER_SHUTDOWN = 1028;  // the CVServer that asked
inline constexpr system::UINT WM_ITEM_CHANGED = 1032;     // the CVItem whose settings changed

// Timers of the user-interface thread.
inline constexpr unsigned kEventLogTimer = 1;
inline constexpr unsigned kWatchdogTimer = 2;
// Retries a shutdown request that arrived while a connection request was running.
inline constexpr unsigned kShutdownRetryTimer = 3;

inline constexpr system::DWORD kEventLogPeriodMs = 100;
inline constexpr system::DWORD kWatchdogPeriodMs = 30000;
inline constexpr system::DWORD kShutdownRetryPeriodMs = 100;

// Where the profile keeps the web port choice (0 to 4).
inline constexpr std::wstring_view kOpcSection = L"OPC";
inline constexpr std::wstring_view kWhichPortKey = L"WhichPort";

// String-table messages of the first showing.
inline constexpr unsigned kLoadedMessageId = 109;      // "Load '%s' successfully!"
inline constexpr unsigned kLoadFailedMessageId = 108;  // "Failed to load '%s'!"
inline constexpr unsigned kListeningMessageId = 112;   // "Web Server Listening Port:%d"

// The web service's start page.
inline constexpr std::string_view kStartPage = "index.html";

// The port of web port choice `choice`: 1 is 81, 2 is 8080, 3 is 8086, 4 is 8088, anything
// else 80.
int PortOfChoice(int choice);

struct StartupEvent {
    int kind = 0;
    std::wstring text;
    bool operator==(const StartupEvent&) const = default;
};

// How the start-up project came about, from the recent-file list as start-up left it (most
// recent first): the most recent file when it exists, else the first project file of the
// program folder; failing both, the most recent name that could not be loaded; else nothing.
std::optional<StartupEvent> StartupReport(const std::vector<std::filesystem::path>& recentFiles,
                                          const std::filesystem::path& programFolder);

struct HubServiceServices {
    app::CVDocument* document = nullptr;         // required
    system::IMessageLoop* loop = nullptr;        // required: the user-interface thread's loop
    app::IServerConnector* connector = nullptr;  // the document's; null: the null connector
    const system::IProfile* profile = nullptr;   // required: the web port choice
    std::filesystem::path programFolder;         // the web root is its "www" folder
    // Replaces the port of the profile's choice (0: one the system picks).
    std::optional<int> portOverride;
    web::soap::IAsyncItemWriter* writer = nullptr;  // XML-DA writes; null drops them
    web::HostLookup lookUpHost;                     // empty: the local host's
};

class CVHubService {
public:
    // How long the first showing waits for the web service to find out which port it got.
    static constexpr std::chrono::milliseconds kWebStartupWait{5000};

    explicit CVHubService(HubServiceServices services);
    // Closes what is still open.
    ~CVHubService();
    CVHubService(const CVHubService&) = delete;
    CVHubService& operator=(const CVHubService&) = delete;

    // The first showing: the start-up report, the watchdog and the web service.
    void FirstShow(const std::vector<std::filesystem::path>& recentFiles);
    // Handles a message posted to the user-interface thread; others are ignored.
    void HandleMessage(system::UINT message, system::WPARAM wParam, system::LPARAM lParam);
    // One watchdog pass: every server that fails the liveness check is disconnected and
    // connected again. Skipped while the service is ending or a connection request runs.
    void Watchdog();
    // Stops the watchdog and the web service, waiting for the web thread about two seconds;
    // a web thread that does not end is left to the end of the process. Repeating it changes
    // nothing.
    void Close();

    // The port the web service listens on; 0 when it does not listen.
    int WebPort() const;

private:
    void StartWebService();
    int ConfiguredPort() const;
    void ServerShutdown(std::uint32_t serverIdentity);
    void RetryShutdowns();
    app::CVServer* FindServer(std::uint32_t identity) const;
    app::CVItem* FindItem(std::uint32_t identity) const;

    HubServiceServices m_services;
    std::unique_ptr<web::soap::CVXmlDaService> m_xmlDa;  // outlives m_web
    std::unique_ptr<web::CVWebThread> m_web;
    // Identities of servers whose shutdown request came while a connection request ran,
    // oldest first.
    std::vector<std::uint32_t> m_pendingShutdowns;
};

}  // namespace torvik::service
