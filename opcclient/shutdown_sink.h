// File: opcclient/shutdown_sink.h
//
// CVShutdownSink: the hub's IOPCShutdown sink, advised on a connected source server's
// shutdown connection point. A shutdown request logs the reason (when there is one) and posts
// WM_SERVER_SHUTDOWN to the user-interface thread, which disconnects the server there.
//
// The sink points back to its server record without owning it; the server's disconnect (and
// the end of its runtime) clears the pointer, so a request that arrives late does nothing.
//
// Threads: ShutdownRequest arrives on any thread; DetachServer on the thread that disconnects.
#pragma once

#include <mutex>

#include "app/server.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc_server_interfaces.h"
#include "platform/system/message_loop.h"

namespace torvik::opcclient {

class CVShutdownSink final : public opc::IOPCShutdown, public com::RefCount {
public:
    // A new sink holding one reference (the server record's), for `server`; `loop` (may be
    // null) receives the posted message.
    static com::ComPtr<CVShutdownSink> Create(app::CVServer& server, system::IMessageLoop* loop);

    [[nodiscard]] com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
    com::ULONG AddRef() override { return AddRefImpl(); }
    com::ULONG Release() override { return ReleaseImpl(this); }

    // Logs 15012 with the reason (none for a null reason) and posts WM_SERVER_SHUTDOWN.
    [[nodiscard]] com::HRESULT ShutdownRequest(com::LPCWSTR szReason) override;

    // Forgets the server: later requests are answered and ignored.
    void DetachServer();

private:
    friend class com::RefCount;
    CVShutdownSink(app::CVServer& server, system::IMessageLoop* loop);
    ~CVShutdownSink() = default;

    system::IMessageLoop* const m_loop;
    // Guards m_server against DetachServer while a request uses it. A leaf lock: only the
    // event log and the loop's post (which never block on the loop) are called under it.
    std::mutex m_mutex;
    app::CVServer* m_server;
};

// What a shutdown request does for `server` (CVServer::OnShutdownRequest): 15012 when `reason`
// is not null, then WM_SERVER_SHUTDOWN to `loop` when there is one. Any thread.
void OnShutdownRequest(const app::CVServer& server, com::LPCWSTR reason,
                       system::IMessageLoop* loop);

}  // namespace torvik::opcclient
