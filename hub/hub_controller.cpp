/*
 * Assembles a hub from the seams it is given, runs it on one message loop and takes it apart
 * again. The constructor fills empty seams with its own objects and creates the application; Start
 * opens the project, and FirstShow logs the outcome and starts the watchdog timer and, if enabled,
 * the web service. Other threads reach the controller through posted messages, and probe threads
 * share a mutex-guarded ProbeRound with it. Server changes wait while the document is busy with a
 * connection request. Closing stops the watchdog and web service first, then the document, then
 * the OPC server; the destructor runs the same steps again.
 */
#include "hub/hub_controller.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/group.h"
#include "app/hub_tags.h"
#include "app/item.h"
#include "app/item_count.h"
#include "app/server.h"
#include "hub/first_showing.h"
#include "opcclient/opc_server_connector.h"
#include "opcclient/watchdog.h"
#include "platform/com/class_registry.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "remote/remote_runtime.h"
#include "servers/serverlist/opc_server_list.h"
#include "servers/sim/simulation_servers.h"
#include "web/soap/web_limits.h"
#include "web/soap/xmlda_service.h"
#include "web/web_thread.h"

namespace torvik::hub {
namespace {

constexpr std::wstring_view kRemoteSection = L"Remote";
constexpr std::wstring_view kListenKey = L"Listen";
constexpr std::wstring_view kEndpointSocketKey = L"EndpointSocket";

// A failed registration is logged and otherwise tolerated: the constructor carries on, and the hub
// runs without the built-in simulation. The event sink must be installed before this is called.
std::unique_ptr<sim::SimulationServers> RegisterSimulation(
    std::shared_ptr<const system::IClock> clock) {
    std::unique_ptr<sim::SimulationServers> servers;
    const com::HRESULT hr = sim::SimulationServers::Register(std::move(clock), &servers);
    if (com::FAILED(hr)) {
        app::AddEvent(app::kEventError,
                      text::Format(L"The simulation server could not be registered (HR = %08X)",
                                   static_cast<unsigned>(hr)));
    }
    return servers;
}

// The writes of a hub whose source servers are reached through a connector given from outside:
// none reaches a server.
class UnreachableWriter final : public IHubItemWriter {
public:
    // The refusal takes the form each signature allows: an error HRESULT here, false from the two
    // calls below.
    com::HRESULT WriteItem(app::CVItem&, const com::VARIANT&) override {
        return com::RPC_E_DISCONNECTED;
    }
    bool WriteItemSync(app::CVItem&, const com::VARIANT&) override { return false; }
    bool WriteItemAsync20(app::CVItem&, const com::VARIANT&) override { return false; }
};

// It has no state, so controllers can share it, and its static lifetime means that a writer
// pointer to it does not dangle.
UnreachableWriter g_unreachableWriter;

}  // namespace

// The program's host, with the controller's own work where the main window is created: the
// document exists from then on, so the write-through can pass writes on to it.
class HubController::StartupHost final : public app::IApplicationHost {
public:
    StartupHost(HubController& controller, app::IApplicationHost& host)
        : m_controller(controller), m_host(host) {}

    void ShowMessage(std::wstring_view text) override { m_host.ShowMessage(text); }
    void LoadLanguage(const std::filesystem::path& folder, int language) override {
        m_host.LoadLanguage(folder, language);
    }
    void StartRegionalSettingsWatcher() override { m_host.StartRegionalSettingsWatcher(); }
    bool CreateMainWindow(app::CVDocument& document) override {
        // This comes before the host's own work, so the write-through knows the document and the
        // project-loaded view is attached by the time the window is created.
        m_controller.OnMainWindow(document);
        return m_host.CreateMainWindow(document);
    }
    void ReportOpenFailure(const std::filesystem::path& path) override {
        m_host.ReportOpenFailure(path);
    }

private:
    HubController& m_controller;
    app::IApplicationHost& m_host;
};

// One watchdog pass: the answers of the probes, each given on the probe's own thread. A probe
// that never answers keeps the round alive, not the controller: Detach cuts the round off.
class HubController::ProbeRound {
    // kNothing comes first and so has the value zero: the value-initialised m_answers starts with
    // no server heard.
    enum class Heard { kNothing, kAlive, kDead };

public:
    ProbeRound(system::IMessageLoop& loop, std::vector<std::uint32_t> servers)
        : m_loop(&loop), m_servers(std::move(servers)), m_answers(m_servers.size()) {}

    // Probe thread: server `index` answered.
    void Answer(std::size_t index, bool alive) {
        // The lock is held across the post as well. Detach therefore waits for a post in progress,
        // and once it has returned no probe thread touches the loop again.
        std::lock_guard lock(m_mutex);
        m_answers[index] = alive ? Heard::kAlive : Heard::kDead;
        ++m_answered;
        if (m_loop != nullptr) {
            m_loop->PostMessage(WM_LIVENESS_ANSWER, 0, 0);
        }
    }
    void Detach() {
        std::lock_guard lock(m_mutex);
        m_loop = nullptr;
    }
    bool Complete() const {
        std::lock_guard lock(m_mutex);
        // Counting is enough because each index is answered once: by its thread, or by
        // WatchdogTick when that thread could not be started.
        return m_answered == m_servers.size();
    }
    // The identities of the servers that failed or did not answer, in list order.
    std::vector<std::uint32_t> Failed() const {
        std::lock_guard lock(m_mutex);
        std::vector<std::uint32_t> failed;
        for (std::size_t i = 0; i < m_servers.size(); ++i) {
            // Silence counts like a negative answer. With servers 7, 8 and 9 heard as alive, dead
            // and nothing, the result is 8 and 9.
            if (m_answers[i] != Heard::kAlive) {
                failed.push_back(m_servers[i]);
            }
        }
        return failed;
    }

private:
    // Guards the members below; the user-interface thread and the probe threads. A leaf lock
    // (posting to the loop takes only the loop's own).
    mutable std::mutex m_mutex;
    system::IMessageLoop* m_loop;
    const std::vector<std::uint32_t> m_servers;
    std::vector<Heard> m_answers;
    std::size_t m_answered = 0;
};

// Starts the web service when a project has been read, before its servers are connected.
class HubController::ProjectLoadedView final : public app::IDocumentView {
public:
    explicit ProjectLoadedView(HubController& controller) : m_controller(controller) {}
    void OnUpdate(const app::UpdateHint& hint) override {
        app::CVDocument* document = m_controller.Document();
        if (hint.number == app::kHintProjectLoaded && document != nullptr &&
            document->WebEnabled() != 0) {
            // The result can be dropped here, since FirstShow calls StartWeb again and judges the
            // outcome by the port.
            static_cast<void>(m_controller.StartWeb());
        }
    }

private:
    HubController& m_controller;
};

HubController::HubController(HubSeams seams) : m_seams(std::move(seams)) {
    // The sink goes in first because later steps, such as registering the simulation, may already
    // log.
    app::SetEventSink(m_seams.events);
    if (m_seams.clock == nullptr) {
        m_seams.clock = std::make_shared<system::SystemClock>();
    }
    // Both halves must be zero for the time to count as not given.
    if (m_seams.startTime.dwLowDateTime == 0 && m_seams.startTime.dwHighDateTime == 0) {
        m_seams.startTime = m_seams.clock->SystemTimeAsFileTime();
    }
    if (m_seams.server == nullptr) {
        m_ownServer = std::make_unique<ToolkitHubServer>();
        m_seams.server = m_ownServer.get();
    }
    if (m_seams.registerSimulation) {
        m_simulation = RegisterSimulation(m_seams.clock);
    }
    if (m_seams.connector == nullptr) {
        m_ownConnector = std::make_unique<opcclient::OpcServerConnector>(
            opcclient::ClientServices{.loop = m_seams.loop, .clock = m_seams.clock.get()});
        m_seams.connector = m_ownConnector.get();
        // The default writer needs the controller's own OPC client, so it is made just in this
        // branch. A connector given without a writer falls through to the unreachable writer
        // below.
        if (m_seams.writer == nullptr) {
            m_ownWriter = std::make_unique<OpcItemWriter>(*m_ownConnector);
            m_seams.writer = m_ownWriter.get();
        }
    }
    if (m_seams.writer == nullptr) {
        m_seams.writer = &g_unreachableWriter;
    }
    m_writeThrough = std::make_unique<HubWriteThrough>(
        *m_seams.server, WriteThroughServices{.writes = m_seams.writer, .pause = m_seams.sleep});
    // The tag table is installed before the application exists, so items created while a project
    // is read find it in place.
    app::SetHubTags(m_writeThrough.get());
    if (!m_seams.livenessProbe) {
        m_seams.livenessProbe = &opcclient::LivenessProbeOf;
    }
    // The application gets this wrapper instead of the caller's host, which is how the controller
    // learns of the document. The host seam is dereferenced here and must not be null.
    m_startupHost = std::make_unique<StartupHost>(*this, *m_seams.host);
    m_app = std::make_unique<app::CVApp>(
        app::ApplicationServices{.toolkit = m_seams.server,
                                 .host = m_startupHost.get(),
                                 .profile = m_seams.profile,
                                 .acquireInstanceLock = m_seams.acquireInstanceLock,
                                 .programFile = m_seams.programFile,
                                 .writeCallback = &HubWriteCallback,
                                 .connector = m_seams.connector,
                                 .loop = m_seams.loop});
}

// The closing steps may have run already; repeating them is harmless, because they test for what
// is left. The message loop must still exist, as its timers are killed here once more.
HubController::~HubController() {
    StopWatchdogAndWeb();
    CloseDocument();
    StopHubServer();
    if (m_seams.remote != nullptr) {
        com::ClassRegistry::Instance().SetRemoteActivator(nullptr);
    }
    if (m_serverListCookie != 0) {
        static_cast<void>(com::ClassRegistry::Instance().UnregisterClass(m_serverListCookie));
    }
    m_simulation.reset();
    // The tag table and the sink are removed after the steps above, so those can still use the
    // tags and log events.
    app::SetHubTags(nullptr);
    app::SetEventSink(nullptr);
}

bool HubController::Start(const std::vector<std::wstring>& args) {
    // The activator is set before InitInstance because start-up opens a project, whose source
    // servers may live in other processes. It stays set when start-up fails, until the destructor
    // clears it.
    if (m_seams.remote != nullptr) {
        com::ClassRegistry::Instance().SetRemoteActivator(m_seams.remote->Activator());
    }
    if (!m_app->InitInstance(args)) {
        return false;
    }
    if (m_seams.remote != nullptr) {
        OfferHubServer();
    }
    return true;
}

// The two profile keys work independently, and an empty one switches its way of access off.
// Failures are logged but do not make Start fail.
void HubController::OfferHubServer() {
    const std::wstring listen = m_seams.profile->GetString(kRemoteSection, kListenKey, L"");
    if (!listen.empty()) {
        int port = 0;
        const com::HRESULT hr = m_seams.remote->Listen(text::WideToUtf8(listen), &port);
        if (com::SUCCEEDED(hr)) {
            // Registered already when another part of this process offers one.
            static_cast<void>(serverlist::RegisterOpcServerList(&m_serverListCookie));
            app::AddEvent(app::kEventInformation,
                          text::Format(L"Remote clients reach the hub's OPC server on '%s' port %d",
                                       listen, port));
        } else {
            app::AddEvent(app::kEventError,
                          text::Format(L"The hub's OPC server cannot listen on '%s' (HR = %08X)",
                                       listen, static_cast<unsigned>(hr)));
        }
    }
    const std::wstring endpoint =
        m_seams.profile->GetString(kRemoteSection, kEndpointSocketKey, L"");
    if (!endpoint.empty()) {
        const com::HRESULT hr = m_seams.remote->RegisterWithEndpoint(
            "unix:" + text::WideToUtf8(endpoint), {app::kHubServerClsid});
        // The runtime keeps trying in the background, so a later endpoint still gets it.
        app::AddEvent(com::SUCCEEDED(hr) ? app::kEventInformation : app::kEventError,
                      text::Format(L"The hub's OPC server offered through the endpoint '%s' "
                                   L"(HR = %08X)",
                                   endpoint, static_cast<unsigned>(hr)));
    }
}

void HubController::OnMainWindow(app::CVDocument& document) {
    // The document comes in as a parameter because this runs inside InitInstance, while start-up
    // is still under way.
    m_writeThrough->SetDocument(&document);
    m_projectLoadedView = std::make_unique<ProjectLoadedView>(*this);
    document.AddView(m_projectLoadedView.get());
}

// The document was given a raw pointer to the view, so the view is removed from it before it is
// destroyed. A second call finds no view and does nothing.
void HubController::StopWatchingProjectLoads() {
    if (m_projectLoadedView && Document() != nullptr) {
        Document()->RemoveView(m_projectLoadedView.get());
    }
    m_projectLoadedView.reset();
}

bool HubController::FirstShow() {
    // From here on, reading a project no longer starts the web service by itself; it takes a call
    // to StartWeb.
    StopWatchingProjectLoads();
    if (const auto report = StartupReport(m_app->RecentFiles().Entries(), m_app->ProgramFolder())) {
        app::AddEvent(report->kind, report->text);
    }
    m_seams.loop->SetTimer(kWatchdogTimer, kWatchdogPeriodMs, [this](unsigned) { WatchdogTick(); });
    if (Document()->WebEnabled() == 0) {
        return true;
    }
    // The web service may have started while the project was read; on a port that the
    // command line named, not listening there is the end.
    const bool listening = StartWeb() && WebPort() != 0;
    return listening || !m_seams.portOverride;
}

app::CVDocument* HubController::Document() const {
    return m_app ? m_app->Document() : nullptr;
}

int HubController::ItemCount() const {
    return app::GetItemCount();
}

int HubController::ConfiguredPort() const {
    // The override is tested for presence, not for its value, so 0 counts as given. Without one, a
    // stored choice of 2 gives 8080 and a missing entry gives 80.
    if (m_seams.portOverride) {
        return *m_seams.portOverride;
    }
    return PortOfChoice(m_seams.profile->GetInt(kOpcSection, kWhichPortKey, 0));
}

std::chrono::milliseconds HubController::WebWriteTimeout() const {
    const int configured = m_seams.profile->GetInt(kOpcSection, kWebWriteTimeoutKey, 0);
    // Zero and negative entries fall back to the default; 1500 means one and a half seconds.
    return configured > 0 ? std::chrono::milliseconds(configured) : web::soap::kDefaultWriteTimeout;
}

bool HubController::StartWeb(std::optional<int> requestedPort) {
    // An existing service is left as it is, even if another port is requested; RestartWeb is the
    // way to change ports. Without a document there is nothing to serve, and the result is false.
    if (m_web || Document() == nullptr) {
        return m_web != nullptr;
    }
    const int port = requestedPort.value_or(ConfiguredPort());
    try {
        const web::soap::WebLimits limits = web::soap::ReadWebLimits(*m_seams.profile);
        const bool bracketArrays = m_seams.profile->GetInt(kOpcSection, kBracketArraysKey, 0) != 0;
        m_xmlDa = std::make_unique<web::soap::CVXmlDaService>(web::soap::XmlDaServices{
            .document = Document(),
            .writer = m_seams.writer,
            .writeTimeout = WebWriteTimeout(),
            .startTime = m_seams.startTime,
            .arrayForm = bracketArrays ? web::soap::ArrayForm::kBracketText
                                       : web::soap::ArrayForm::kSchemaTypes,
            .subscriptionLimits = limits.subscriptions,
            .requestLimits = limits.requests});
        web::WebThreadServices services;
        services.http = limits.http;
        services.programFolder = m_app->ProgramFolder();
        services.lookUpHost = m_seams.lookUpHost;
        // The installed operations refer to the service object, so m_xmlDa has to live longer than
        // the web thread that runs them.
        web::soap::InstallXmlDaOperations(services, *m_xmlDa);
        m_web = std::make_unique<web::CVWebThread>(std::move(services));
    } catch (const std::bad_alloc&) {
        // The exception came before m_web was assigned, so dropping the service object leaves the
        // state as it was before the call.
        m_xmlDa.reset();
        return false;
    }
    m_web->SetPort(port);
    // A port the operator named is that port or none; the profile's choice may move on.
    m_web->SetExtraPortTries(m_seams.portOverride ? 0 : web::CVWebThread::kExtraPortTries);
    m_web->SetDefaultPage(std::string(kStartPage));
    // When the thread cannot be started, both objects are dropped, web thread first, and a later
    // call can try again from scratch.
    if (!m_web->Start()) {
        m_web.reset();
        m_xmlDa.reset();
        return false;
    }
    // Saying that it listens only once it does, on the port it got: the configured one may
    // be taken (the next five are tried) or chosen by the system.
    switch (m_web->WaitForStartup(kWebStartupWait)) {
        case web::WebThreadState::kServing:
            if (m_web->ListeningPort() != 0) {
                app::AddEvent(app::kEventInformation,
                              FormatMessageWith(kListeningMessageId, m_web->ListeningPort()));
                return true;
            }
            app::AddEvent(app::kEventError,
                          text::Format(L"Web Server could not listen on ports %d - %d", port,
                                       port + m_web->ExtraPortTries()));
            return false;
        case web::WebThreadState::kEnded:
            app::AddEvent(app::kEventError,
                          L"Web Server did not start: the host name or its address is unavailable");
            return false;
        default:
            // Still looking the host up: it will listen on the configured port or a later one.
            app::AddEvent(app::kEventInformation, FormatMessageWith(kListeningMessageId, port));
            return true;
    }
}

void HubController::StopWeb() {
    // Destroying the objects under a running thread would pull them away from it, so ownership is
    // given up instead. Both pointers are null afterwards, and StartWeb can build a new service.
    if (m_web && !m_web->Stop()) {
        // The thread still runs and may still use both: leave them to the end of the process.
        static_cast<void>(m_web.release());
        static_cast<void>(m_xmlDa.release());
        return;
    }
    // The web thread goes first because its operations call into the XML-DA service.
    m_web.reset();
    m_xmlDa.reset();  // waits for the writes that XML-DA clients started
}

bool HubController::RestartWeb(int port) {
    // Everything is built anew, so changed limits, write timeout and array form in the profile
    // take effect as well.
    StopWeb();
    return StartWeb(port);
}

int HubController::WebPort() const {
    return m_web ? m_web->ListeningPort() : 0;
}

void HubController::HandleMessage(system::UINT message, system::WPARAM, system::LPARAM lParam) {
    // Messages posted earlier can still arrive once the document is gone. This test also lets
    // FindServer and FindItem use the document without checking it.
    if (Document() == nullptr) {
        return;
    }
    switch (message) {
        case WM_SERVER_SHUTDOWN:
            ServerShutdown(static_cast<std::uint32_t>(lParam));
            break;
        case WM_LIVENESS_ANSWER:
            // Each answer posts its own message, so this may run before the last answer is in,
            // after the round was finished, or for a message left from an earlier round. Asking
            // the current round, rather than counting messages, covers all three.
            if (m_probeRound && m_probeRound->Complete()) {
                FinishProbeRound();
            }
            break;
        case WM_ITEM_CHANGED: {
            // The settings have changed already; what remains is to refresh the views and mark the
            // project as needing to be saved.
            if (app::CVItem* item = FindItem(static_cast<std::uint32_t>(lParam))) {
                Document()->UpdateAllViews({.number = app::kHintItemChanged, .item = item});
                Document()->SetModified(true);
            }
            break;
        }
        default:
            break;
    }
}

void HubController::ServerShutdown(std::uint32_t serverIdentity) {
    app::CVServer* server = FindServer(serverIdentity);
    if (server == nullptr) {
        return;  // removed since the request was posted
    }
    app::CVDocument& document = *Document();
    if (document.IsBusy()) {
        // A connection request runs on the worker and may use this server: disconnecting it
        // now would work on it from two threads at once.
        if (std::find(m_pendingShutdowns.begin(), m_pendingShutdowns.end(), serverIdentity) ==
            m_pendingShutdowns.end()) {
            m_pendingShutdowns.push_back(serverIdentity);
        }
        m_seams.loop->SetTimer(kShutdownRetryTimer, kShutdownRetryPeriodMs,
                               [this](unsigned) { RetryShutdowns(); });
        return;
    }
    document.DisconnectServer(server);
    document.UpdateAllViews({.number = app::kHintRedrawItems});
}

void HubController::RetryShutdowns() {
    // While the document is busy the timer is left running, so the next try follows after another
    // 100 milliseconds.
    if (Document() == nullptr || Document()->IsBusy()) {
        return;
    }
    // The timer is killed before the requests are handled, because ServerShutdown sets it again if
    // the document turns busy in between.
    m_seams.loop->KillTimer(kShutdownRetryTimer);
    std::vector<std::uint32_t> servers;
    // The list is emptied by the swap first: ServerShutdown may append to m_pendingShutdowns,
    // which must not happen to the vector being walked.
    servers.swap(m_pendingShutdowns);
    for (const std::uint32_t server : servers) {
        ServerShutdown(server);
    }
}

bool HubController::WatchdogResting() const {
    return m_quitConfirmed || m_closing || m_seams.loop->QuitRequested();
}

void HubController::WatchdogTick() {
    app::CVDocument* document = Document();
    // An open round blocks a new one, so there is at most one set of answers to wait for.
    if (document == nullptr || WatchdogResting() || document->IsBusy() || m_probeRound) {
        return;
    }
    std::vector<std::uint32_t> servers;
    std::vector<std::function<bool()>> probes;
    for (const app::CVServer* server = document->FirstServer(); server != nullptr;
         server = server->Next()) {
        // Identities are collected instead of pointers, since a server may be removed before the
        // answers are in. Position i in both vectors belongs to the same server.
        servers.push_back(server->Identity());
        probes.push_back(m_seams.livenessProbe(*server));
    }
    // A round without servers would get no answer message and would stay open until the timeout.
    if (servers.empty()) {
        return;
    }
    auto round = std::make_shared<ProbeRound>(*m_seams.loop, std::move(servers));
    m_probeRound = round;
    // This timer ends the round if a probe hangs: after 5 seconds the silent servers count as
    // failed.
    m_seams.loop->SetTimer(kLivenessTimer, kLivenessTimeoutMs,
                           [this](unsigned) { FinishProbeRound(); });
    for (std::size_t i = 0; i < probes.size(); ++i) {
        try {
            // The thread gets its own share of the round and its probe, but not the controller. A
            // detached thread that is stuck in a call can thus outlive the controller without
            // using it.
            std::thread([round, i, probe = std::move(probes[i])] {
                bool alive = false;
                try {
                    alive = probe();
                } catch (...) {
                    // A probe that throws has not shown the server alive.
                }
                round->Answer(i, alive);
            }).detach();
        } catch (const std::system_error&) {
            round->Answer(i, false);  // no thread to ask on: the check fails
        }
    }
}

void HubController::FinishProbeRound() {
    // The last answer and the timeout both lead here. Whichever comes first stops the timer, which
    // could otherwise cut the next round short, and takes the round; the other finds none and
    // returns.
    m_seams.loop->KillTimer(kLivenessTimer);
    const std::shared_ptr<ProbeRound> round = std::exchange(m_probeRound, nullptr);
    if (!round) {
        return;
    }
    // Late answers are still recorded in the round, but they no longer post to the loop.
    round->Detach();
    app::CVDocument* document = Document();
    if (document == nullptr || document->IsBusy()) {
        return;  // the next pass asks again
    }
    for (const std::uint32_t identity : round->Failed()) {
        // Asked again before each server, so that a quit that comes up during the reconnecting
        // spares the remaining ones.
        if (WatchdogResting()) {
            return;
        }
        // The server may have been removed while its probe ran; its identity is then not found and
        // it is passed over.
        if (app::CVServer* server = FindServer(identity)) {
            document->DisconnectServer(server);
            document->ConnectServer(server);
        }
    }
}

void HubController::StopWatchdogAndWeb() {
    // The flag is not taken back, so the watchdog stays at rest for the remaining life of this
    // controller.
    m_closing = true;
    // The timer callbacks hold a pointer to this controller, so the timers have to be gone before
    // it is.
    m_seams.loop->KillTimer(kWatchdogTimer);
    m_seams.loop->KillTimer(kShutdownRetryTimer);
    m_seams.loop->KillTimer(kLivenessTimer);
    if (m_probeRound) {
        // The probe threads may run on after the loop is destroyed; detaching takes the loop
        // pointer away from them.
        std::exchange(m_probeRound, nullptr)->Detach();
    }
    m_pendingShutdowns.clear();
    StopWeb();
}

void HubController::CloseDocument() {
    // The view has to leave while the document still exists, so this comes before the application
    // closes it.
    StopWatchingProjectLoads();
    // The write-throughs still running use the document's items and its write mode.
    m_writeThrough->Drain();
    if (m_app) {
        m_app->CloseDocument();
    }
}

void HubController::StopHubServer() {
    if (!m_app) {
        return;
    }
    // Callers may skip the earlier closing steps; they are made up for here, in the same order,
    // before the server stops.
    StopWatchdogAndWeb();
    CloseDocument();
    // After a start-up that failed before the server was running there is nothing to exit, and the
    // application object is just released.
    if (m_app->ServerStarted()) {
        m_app->ExitInstance();
    }
    m_app.reset();
}

app::CVServer* HubController::FindServer(std::uint32_t identity) const {
    // The document must not be null; the callers have checked that. A null result means that the
    // server was removed since its identity was noted.
    for (app::CVServer* server = Document()->FirstServer(); server != nullptr;
         server = server->Next()) {
        if (server->Identity() == identity) {
            return server;
        }
    }
    return nullptr;
}

app::CVItem* HubController::FindItem(std::uint32_t identity) const {
    // A linear walk over servers, groups and items, which suits its use for single settings
    // changes rather than for value updates.
    for (const app::CVServer* s = Document()->FirstServer(); s != nullptr; s = s->Next()) {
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

}  // namespace torvik::hub
