/*
 * Passes a server's shutdown request on to the log and the message loop, and does no disconnecting
 * itself. The sink's mutex covers both the request and the detaching, so a record cannot be
 * detached halfway through a report.
 */
#include "opcclient/shutdown_sink.h"

#include "app/event_log.h"
#include "opcclient/client_services.h"

namespace torvik::opcclient {
namespace {

constexpr unsigned kMessageShutdownRequested = 15012;

}  // namespace

void OnShutdownRequest(const app::CVServer& server, com::LPCWSTR reason,
                       system::IMessageLoop* loop) {
    if (reason != nullptr) {
        app::LogEvent(kMessageShutdownRequested, server.ProgID(), reason);
    }
    if (loop != nullptr) {
        // Posts the server's identity, not a pointer, so the queued message holds no reference to
        // a record that may be gone when it is handled.
        loop->PostMessage(WM_SERVER_SHUTDOWN, 0, static_cast<system::LPARAM>(server.Identity()));
    }
}

com::ComPtr<CVShutdownSink> CVShutdownSink::Create(app::CVServer& server,
                                                   system::IMessageLoop* loop) {
    return com::ComPtr<CVShutdownSink>::Attach(new CVShutdownSink(server, loop));
}

CVShutdownSink::CVShutdownSink(app::CVServer& server, system::IMessageLoop* loop)
    : m_loop(loop), m_server(&server) {}

com::HRESULT CVShutdownSink::QueryInterface(const com::IID& iid, void** object) {
    if (object == nullptr) {
        return com::E_INVALIDARG;
    }
    return com::QueryInterfaceAmong<opc::IOPCShutdown>(this, iid, object);
}

com::HRESULT CVShutdownSink::ShutdownRequest(com::LPCWSTR szReason) try {
    // Held until the report is done, so DetachServer waits for a running request.
    std::lock_guard lock(m_mutex);
    if (m_server != nullptr) {
        OnShutdownRequest(*m_server, szReason, m_loop);
    }
    return com::S_OK;
} catch (...) {
    return com::S_OK;  // the request is still answered; only its report was lost
}

void CVShutdownSink::DetachServer() {
    std::lock_guard lock(m_mutex);
    m_server = nullptr;
}

}  // namespace torvik::opcclient
