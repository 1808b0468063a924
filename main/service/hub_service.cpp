/*
 * Does the hub's work on the thread that runs the message loop, driven by timers and posted
 * messages. The first showing logs how the project loaded, arms the watchdog timer and, if the
 * document enables it, builds the XML-DA service and starts the web thread on top of it. Work that
 * would touch a source server while the document is busy is put off: a watchdog pass is skipped,
 * and a shutdown request waits in a list until a retry timer finds the document idle. Closing
 * kills both timers before it stops the web thread, and frees the XML-DA service last.
 */
#include "main/service/hub_service.h"

#include <algorithm>

#include "app/event_log.h"
#include "app/group.h"
#include "app/item.h"
#include "app/server.h"
#include "app/startup_project.h"
#include "platform/system/string_table.h"
#include "platform/text/format.h"
#include "web/soap/xmlda_service.h"
#include "web/web_thread.h"

namespace torvik::service {
namespace {

// The span covers just this one argument, so the string-table text may hold a single placeholder,
// such as '%s' for a path or '%d' for a port.
std::wstring FormatMessage(unsigned messageId, const text::FormatArg& arg) {
    return text::FormatText(system::LoadString(messageId),
                            std::span<const text::FormatArg>(&arg, 1));
}

// The overload with an error code does not throw when the lookup itself fails, for instance in a
// folder that may not be searched; such a path counts as absent.
bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

int PortOfChoice(int choice) {
    switch (choice) {
        case 1:
            return 81;
        case 2:
            return 8080;
        case 3:
            return 8086;
        case 4:
            return 8088;
        default:
            return 80;
    }
}

std::optional<StartupEvent> StartupReport(const std::vector<std::filesystem::path>& recentFiles,
                                          const std::filesystem::path& programFolder) {
    // An empty path stands for an empty list, so both tests below also skip a blank first entry.
    const std::filesystem::path recent =
        recentFiles.empty() ? std::filesystem::path() : recentFiles.front();
    if (!recent.empty() && Exists(recent)) {
        return StartupEvent{app::kEventInformation,
                            FormatMessage(kLoadedMessageId, recent.wstring())};
    }
    if (const auto first = app::FirstProjectIn(programFolder)) {
        return StartupEvent{app::kEventInformation,
                            FormatMessage(kLoadedMessageId, first->wstring())};
    }
    if (!recent.empty()) {
        return StartupEvent{app::kEventError,
                            FormatMessage(kLoadFailedMessageId, recent.wstring())};
    }
    return std::nullopt;
}

CVHubService::CVHubService(HubServiceServices services) : m_services(std::move(services)) {
    // Replacing null once here lets Watchdog call the connector without a check.
    if (m_services.connector == nullptr) {
        m_services.connector = &app::NullServerConnector();
    }
}

CVHubService::~CVHubService() {
    Close();
}

void CVHubService::FirstShow(const std::vector<std::filesystem::path>& recentFiles) {
    if (const auto report = StartupReport(recentFiles, m_services.programFolder)) {
        app::AddEvent(report->kind, report->text);
    }
    // The callback holds a bare `this`, so the timer must be killed before the object goes; Close
    // does that, and the destructor calls Close.
    m_services.loop->SetTimer(kWatchdogTimer, kWatchdogPeriodMs, [this](unsigned) { Watchdog(); });
    if (m_services.document->WebEnabled() != 0) {
        StartWebService();
    }
}

int CVHubService::ConfiguredPort() const {
    // An override of 0 is still an override and is returned as it stands; only an absent one falls
    // back to the profile, where choice 3, for example, gives 8086.
    if (m_services.portOverride) {
        return *m_services.portOverride;
    }
    return PortOfChoice(m_services.profile->GetInt(kOpcSection, kWhichPortKey, 0));
}

void CVHubService::StartWebService() {
    const int port = ConfiguredPort();
    try {
        // Created before the web thread, because the operations installed below are handed a
        // reference to it.
        m_xmlDa = std::make_unique<web::soap::CVXmlDaService>(
            web::soap::XmlDaServices{.document = m_services.document, .writer = m_services.writer});
        web::WebThreadServices services;
        services.programFolder = m_services.programFolder;
        services.lookUpHost = m_services.lookUpHost;
        web::soap::InstallXmlDaOperations(services, *m_xmlDa);
        m_web = std::make_unique<web::CVWebThread>(std::move(services));
    } catch (const std::bad_alloc&) {
        // The web thread is assigned last in the block, so when memory runs out only the XML-DA
        // service can be left over to free.
        m_xmlDa.reset();
        return;
    }
    m_web->SetPort(port);
    m_web->SetDefaultPage(std::string(kStartPage));
    if (!m_web->Start()) {
        // The web thread goes first, since its operations refer to the XML-DA service.
        m_web.reset();
        m_xmlDa.reset();
        return;
    }
    // Saying that it listens only once it does, on the port it got: the configured one may
    // be taken (the next five are tried) or chosen by the system.
    switch (m_web->WaitForStartup(kWebStartupWait)) {
        case web::WebThreadState::kServing:
            // A port of 0 while serving means that no port in the range could be had.
            if (m_web->ListeningPort() != 0) {
                app::AddEvent(app::kEventInformation,
                              FormatMessage(kListeningMessageId, m_web->ListeningPort()));
            } else {
                // With five extra tries, a configured port of 8080 is reported as 8080 - 8085.
                app::AddEvent(app::kEventError,
                              text::Format(L"Web Server could not listen on ports %d - %d", port,
                                           port + web::CVWebThread::kExtraPortTries));
            }
            break;
        case web::WebThreadState::kEnded:
            app::AddEvent(app::kEventError,
                          L"Web Server did not start: the host name or its address is unavailable");
            break;
        default:
            // Still looking the host up: it will listen on the configured port or a later one.
            app::AddEvent(app::kEventInformation, FormatMessage(kListeningMessageId, port));
            break;
    }
}

int CVHubService::WebPort() const {
    return m_web ? m_web->ListeningPort() : 0;
}

void CVHubService::HandleMessage(system::UINT message, system::WPARAM, system::LPARAM lParam) {
    switch (message) {
        case WM_SERVER_SHUTDOWN:
            ServerShutdown(static_cast<std::uint32_t>(lParam));
            break;
        case WM_ITEM_CHANGED: {
            if (app::CVItem* item = FindItem(static_cast<std::uint32_t>(lParam))) {
                m_services.document->UpdateAllViews(
                    {.number = app::kHintItemChanged, .item = item});
                m_services.document->SetModified(true);
            }
            break;
        }
        default:
            break;
    }
}

void CVHubService::ServerShutdown(std::uint32_t serverIdentity) {
    app::CVServer* server = FindServer(serverIdentity);
    if (server == nullptr) {
        return;  // removed since the request was posted
    }
    app::CVDocument& document = *m_services.document;
    if (document.IsBusy()) {
        // A connection request runs on the worker and may use this server: disconnecting it
        // now would work on it from two threads at once.
        if (std::find(m_pendingShutdowns.begin(), m_pendingShutdowns.end(), serverIdentity) ==
            m_pendingShutdowns.end()) {
            m_pendingShutdowns.push_back(serverIdentity);
        }
        m_services.loop->SetTimer(kShutdownRetryTimer, kShutdownRetryPeriodMs,
                                  [this](unsigned) { RetryShutdowns(); });
        return;
    }
    document.DisconnectServer(server);
    document.UpdateAllViews({.number = app::kHintRedrawItems});
}

void CVHubService::RetryShutdowns() {
    if (m_services.document->IsBusy()) {
        return;
    }
    // Killed before the replay: ServerShutdown arms this timer again if the document has become
    // busy, and a later kill would cancel that retry.
    m_services.loop->KillTimer(kShutdownRetryTimer);
    std::vector<std::uint32_t> servers;
    // The list is emptied into a local one because ServerShutdown may append to the member while
    // the loop below runs.
    servers.swap(m_pendingShutdowns);
    for (const std::uint32_t server : servers) {
        ServerShutdown(server);
    }
}

void CVHubService::Watchdog() {
    app::CVDocument& document = *m_services.document;
    if (m_services.loop->QuitRequested() || document.IsBusy()) {
        return;
    }
    for (app::CVServer* server = document.FirstServer(); server != nullptr;
         server = server->Next()) {
        // Asked again before each server, so that a quit request made during a pass does not have
        // to wait for the remaining servers.
        if (m_services.loop->QuitRequested()) {
            return;
        }
        if (!m_services.connector->IsAlive(*server)) {
            // The loop reads Next() from this same record afterwards, so it has to stay in the
            // document's list across the reconnection.
            document.DisconnectServer(server);
            document.ConnectServer(server);
        }
    }
}

// The destructor calls this too, so the loop must outlive the service. Both pointers are null
// afterwards on either path, which makes a second call harmless.
void CVHubService::Close() {
    m_services.loop->KillTimer(kWatchdogTimer);
    m_services.loop->KillTimer(kShutdownRetryTimer);
    m_pendingShutdowns.clear();
    if (m_web && !m_web->Stop()) {
        // The thread still runs and may still use both: leave them to the end of the process.
        static_cast<void>(m_web.release());
        static_cast<void>(m_xmlDa.release());
        return;
    }
    m_web.reset();
    m_xmlDa.reset();  // waits for the writes that XML-DA clients started
}

app::CVServer* CVHubService::FindServer(std::uint32_t identity) const {
    for (app::CVServer* server = m_services.document->FirstServer(); server != nullptr;
         server = server->Next()) {
        if (server->Identity() == identity) {
            return server;
        }
    }
    return nullptr;
}

// Items are reached only through their server and group, so this walks three nested lists and
// stops at the first match; null tells HandleMessage to leave the views and the modified flag
// alone.
app::CVItem* CVHubService::FindItem(std::uint32_t identity) const {
    for (const app::CVServer* s = m_services.document->FirstServer(); s != nullptr; s = s->Next()) {
        for (const app::CVGroup* g = s->FirstGroup(); g != nullptr; g = g->Next()) {
            for (app::CVItem* item = g->FirstItem(); item != nullptr; item = item->Next()) {
                if (item->Identity() == identity) {
                    return item;
                }
            }
        }
    }
    return nullptr;
}

}  // namespace torvik::service
