// File: remote/detail/session.h
//
// What proxies and stubs of one connection share: the loop, the settings, the log, and the
// connection itself (weakly: the connection owns the stubs, and proxies keep it alive).
// Export turns a local object into a capability for the peer; Import turns a capability
// from the peer into a local proxy object. An object that goes back where it came from
// arrives as itself: a proxy exported to its own peer sends the peer's capability, and a
// capability of one of our stubs that the peer passes back imports as the local object, so
// that a client comparing pointers finds its own sink.
//
// Threads: Export and Import on the loop thread only; the rest free-threaded.
#pragma once

#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "platform/com/unknown.h"
#include "remote/remote_loop.h"
#include "remote/remote_settings.h"
#include "remote/wire.capnp.h"

namespace torvik::remote::detail {

// Thrown while decoding a message that does not have the shape its method expects; caught
// where the message was taken apart and answered with RPC_X_BAD_STUB_DATA.
struct WireError : std::runtime_error {
    WireError() : std::runtime_error("malformed remote call") {}
};

inline constexpr HRESULT RPC_X_BAD_STUB_DATA = com::hr(0x800706F7u);

class ObjectStub;

// The innermost Cap'n Proto client hook of a capability, as an identity (a capability that
// comes back from the peer comes in as the very hook it left as), and the connection brand it
// carries (every capability imported over one connection carries that connection's). Only
// valid while the capability is held.
const void* HookIdentityOf(capnp::Capability::Client client);
const void* ConnectionBrandOf(capnp::Capability::Client client);

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(RemoteLoop& loop, RemoteSettings settings, RemoteLog log)
        : m_loop(loop), m_settings(settings), m_log(std::move(log)) {}

    RemoteLoop& Loop() const { return m_loop; }
    const RemoteSettings& Settings() const { return m_settings; }
    void Log(const std::wstring& line) const {
        if (m_log)
            m_log(line);
    }

    // The connection this session's capabilities travel on and its peer's address; set once
    // by the connection, before any capability crosses.
    void Attach(std::weak_ptr<void> connection, std::wstring peer) {
        m_connection = std::move(connection);
        m_peer = std::move(peer);
    }
    std::shared_ptr<void> Connection() const { return m_connection.lock(); }
    const std::wstring& Peer() const { return m_peer; }
    // The peer is an activation endpoint that passes its clients' calls on (this process
    // registered its classes there), not a client itself. Set before the connection starts.
    void SetRelayed() { m_relayed = true; }
    bool Relayed() const { return m_relayed; }

    // A capability for `object` answering the interfaces of the interface table that it
    // answers. Loop thread.
    void Export(com::IUnknown* object, wire::ObjectRef::Builder out);
    // A proxy for the peer's object; throws WireError for a reference without interfaces,
    // and gives null when the connection has gone. Loop thread.
    com::ComPtr<com::IUnknown> Import(wire::ObjectRef::Reader in);
    // Called by a stub that goes. Loop thread.
    void Forget(const ObjectStub* stub);

private:
    RemoteLoop& m_loop;
    const RemoteSettings m_settings;
    const RemoteLog m_log;
    std::weak_ptr<void> m_connection;
    std::wstring m_peer;
    bool m_relayed = false;
    // The stubs exported on this session, by the Cap'n Proto client hook that carries each
    // (a capability the peer passes back comes in as that very hook). Loop thread only.
    std::unordered_map<const void*, ObjectStub*> m_exports;
};

}  // namespace torvik::remote::detail
