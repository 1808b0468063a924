// File: remote/detail/connection.h
//
// One Cap'n Proto connection to a peer: the two-party network with the message limits, the
// RPC system offering our Peer to the other side, the other side's Peer, and heartbeats
// both ways. A peer that does not answer a ping within the heartbeat time-out, or whose
// stream ends, closes the connection: every call on its objects then fails with
// RPC_E_DISCONNECTED, and every object it held of ours is released.
//
// Threads: the loop thread only. Owners hold it by shared_ptr and drop it on the loop.
#pragma once

#include <capnp/rpc-twoparty.h>

#include <functional>
#include <memory>

#include "remote/detail/session.h"

namespace torvik::remote::detail {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // `closed` runs once, later on the loop, when the connection has ended.
    static std::shared_ptr<Connection> Start(std::shared_ptr<Session> session,
                                             kj::Own<kj::AsyncIoStream> stream,
                                             capnp::rpc::twoparty::Side side,
                                             wire::Peer::Client localPeer,
                                             std::function<void()> closed, int socket = -1);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    wire::Peer::Client& Remote() { return m_remote; }
    Session& GetSession() { return *m_session; }
    bool Alive() const { return m_alive; }
    // Ends the connection at once (the peer sees its stream end). `socket` of Start is the
    // descriptor under a stream that has none (TLS).
    void Close();

private:
    Connection(std::shared_ptr<Session> session, kj::Own<kj::AsyncIoStream> stream,
               capnp::rpc::twoparty::Side side, wire::Peer::Client localPeer,
               std::function<void()> closed, int socket);
    class Errors;
    kj::Promise<void> Heartbeat();

    const std::shared_ptr<Session> m_session;
    kj::Own<kj::AsyncIoStream> m_stream;
    int m_fd = -1;
    capnp::TwoPartyVatNetwork m_network;
    capnp::RpcSystem<capnp::rpc::twoparty::VatId> m_rpc;
    wire::Peer::Client m_remote;
    std::function<void()> m_closed;
    bool m_alive = true;
    kj::Own<kj::TaskSet::ErrorHandler> m_errors;
    kj::TaskSet m_tasks;
};

}  // namespace torvik::remote::detail
