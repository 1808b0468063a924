#include "web/web_thread.h"

#include "web/wsdl.h"

namespace torvik::web {

CVWebThread::CVWebThread(WebThreadServices services) : m_services(std::move(services)) {
    if (!m_services.lookUpHost) {
        m_services.lookUpHost = &LookUpLocalHost;
    }
}

CVWebThread::~CVWebThread() {
    if (!Stop() && m_thread.joinable()) {
        m_thread.join();
    }
}

bool CVWebThread::Start() {
    if (m_server) {
        return false;
    }
    try {
        m_server = std::make_unique<HttpServer>(
            [this](const HttpRequest& request) { return m_host->Handle(request); }, m_services.http,
            [this](const HttpRequest& request) { return m_host->Route(request); });
        SetState(WebThreadState::kStarting);
        m_thread = std::thread(&CVWebThread::ThreadMain, this);
        return true;
    } catch (const std::system_error&) {
        m_server.reset();
        SetState(WebThreadState::kNotStarted);
        return false;
    }
}

bool CVWebThread::Stop() {
    if (!m_thread.joinable()) {
        return true;
    }
    m_stop = 1;
    m_server->Wake();
    std::unique_lock lock(m_stateMutex);
    if (!m_stateChanged.wait_for(lock, kStopWait,
                                 [this] { return m_state == WebThreadState::kEnded; })) {
        return false;
    }
    lock.unlock();
    m_thread.join();
    return true;
}

WebThreadState CVWebThread::WaitForStartup(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_stateMutex);
    m_stateChanged.wait_for(lock, timeout, [this] {
        return m_state == WebThreadState::kServing || m_state == WebThreadState::kEnded;
    });
    return m_state;
}

WebThreadState CVWebThread::State() const {
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

void CVWebThread::SetState(WebThreadState state) {
    {
        std::lock_guard lock(m_stateMutex);
        m_state = state;
    }
    m_stateChanged.notify_all();
}

void CVWebThread::ThreadMain() {
    try {
        m_exitCode = Run();
    } catch (...) {
        m_exitCode = 0;
    }
    SetState(WebThreadState::kEnded);
}

int CVWebThread::Run() {
    const std::optional<HostIdentity> identity = m_services.lookUpHost();
    if (!identity) {
        return 0;
    }
    // Without any free port the thread keeps running, only without a listener. Connections
    // are taken in only from the first RunFor below on, so the host is in place before the
    // first request on any of the server's threads.
    m_listeningPort = m_server->Listen(m_port, m_extraPortTries);
    // The address clients are to use names the port listened on: the configured one may be
    // taken (a later one is used) or 0 (the system chooses).
    const int servedPort = m_listeningPort != 0 ? m_listeningPort.load() : m_port;
    const std::filesystem::path webRoot = m_services.programFolder / "www";
    // A missing or unreadable description is served as it is, or not at all.
    m_host.emplace(WebHostSettings{webRoot, m_defaultPage, identity->officialName, servedPort,
                                   RewrittenWsdl(webRoot / kWsdlFileName,
                                                 ServiceAddress(identity->address, servedPort))},
                   m_services.operations);
    SetState(WebThreadState::kServing);
    while (m_stop == 0) {
        m_server->RunFor(kSocketWait);
        if (m_services.operations.tick) {
            m_services.operations.tick();
        }
    }
    m_server->Close();
    return 1;
}

}  // namespace torvik::web
