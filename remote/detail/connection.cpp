/*
 * Runs one two-party Cap'n Proto connection over a stream, with the same code for either side.
 * Start builds the RPC system, attaches the connection to its session and then starts two
 * background tasks: one waits for the disconnect, the other pings the peer. A failure of either
 * task ends in Close, which shuts the socket down and posts the owner's callback to the session's
 * loop. The promises belong to a kj event loop, so Start must run on that loop's thread.
 */
#include "remote/detail/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/text/utf.h"

namespace torvik::remote::detail {
namespace {

// Bounds what one incoming message can make the reader do. The traversal limit counts 8-byte
// words, so 1024 allows 8 KiB; the nesting limit bounds recursion through nested pointers.
capnp::ReaderOptions LimitsOf(const RemoteSettings& settings) {
    capnp::ReaderOptions options;
    options.traversalLimitInWords = settings.maxMessageWords;
    options.nestingLimit = settings.maxNesting;
    return options;
}

// `side` is our own end, while the vat id names the end to reach, hence the swap. The client is
// returned without waiting for the peer; a failure to get its object shows up in the calls made on
// it, such as the first ping.
wire::Peer::Client BootstrapOf(capnp::RpcSystem<capnp::rpc::twoparty::VatId>& rpc,
                               capnp::rpc::twoparty::Side side) {
    capnp::MallocMessageBuilder message;
    auto vatId = message.initRoot<capnp::rpc::twoparty::VatId>();
    vatId.setSide(side == capnp::rpc::twoparty::Side::CLIENT ? capnp::rpc::twoparty::Side::SERVER
                                                             : capnp::rpc::twoparty::Side::CLIENT);
    return rpc.bootstrap(vatId).castAs<wire::Peer>();
}

// "host:port" (or "unix:path") of the socket's other end, for the log.
std::wstring PeerAddressOf(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (socket < 0 || ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return L"an unknown address";
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, host, sizeof(host));
        return text::Utf8ToWide(host) + L":" + std::to_wstring(ntohs(in.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in.sin6_addr, host, sizeof(host));
        // Brackets keep the port apart from the colons of the IPv6 address.
        return L"[" + text::Utf8ToWide(host) + L"]:" + std::to_wstring(ntohs(in.sin6_port));
    }
    if (address.ss_family == AF_UNIX && length > offsetof(sockaddr_un, sun_path)) {
        // The accepting side of a local socket sees no name of its peer.
        const auto& local = reinterpret_cast<const sockaddr_un&>(address);
        // The path need not end in a NUL, so the search is bounded by the length the kernel
        // returned. An abstract name starts with a NUL and counts as empty here.
        const std::size_t chars =
            ::strnlen(local.sun_path, length - offsetof(sockaddr_un, sun_path));
        if (chars > 0)
            return L"unix:" + text::Utf8ToWide(std::string(local.sun_path, chars));
    }
    return L"a local socket";
}

}  // namespace

// Turns the failure of any background task into a close. The task set keeps a reference to this
// handler, so the handler must outlive it.
class Connection::Errors final : public kj::TaskSet::ErrorHandler {
public:
    explicit Errors(Connection& connection) : m_connection(connection) {}
    void taskFailed(kj::Exception&&) override { m_connection.Close(); }

private:
    Connection& m_connection;
};

std::shared_ptr<Connection> Connection::Start(std::shared_ptr<Session> session,
                                              kj::Own<kj::AsyncIoStream> stream,
                                              capnp::rpc::twoparty::Side side,
                                              wire::Peer::Client localPeer,
                                              std::function<void()> closed, int socket) {
    std::shared_ptr<Connection> connection(new Connection(
        session, kj::mv(stream), side, kj::mv(localPeer), std::move(closed), socket));
    session->Attach(connection, PeerAddressOf(connection->m_fd));
    Connection* self = connection.get();
    // The tasks hold a plain pointer because the connection owns them: a shared_ptr here would
    // form a cycle and keep it alive. Destroying the task set cancels them.
    self->m_tasks.add(self->m_network.onDisconnect().then([self] { self->Close(); }));
    self->m_tasks.add(self->Heartbeat());
    return connection;
}

// Members are initialised in declaration order, whatever this list says, and each step uses
// earlier ones: the network needs session and stream, the RPC system needs the network, and the
// task set needs its handler. `localPeer` is what the other side receives as its bootstrap object.
Connection::Connection(std::shared_ptr<Session> session, kj::Own<kj::AsyncIoStream> stream,
                       capnp::rpc::twoparty::Side side, wire::Peer::Client localPeer,
                       std::function<void()> closed, int socket)
    : m_session(std::move(session)),
      m_stream(kj::mv(stream)),
      m_network(*m_stream, side, LimitsOf(m_session->Settings())),
      m_rpc(capnp::makeRpcServer(m_network, kj::mv(localPeer))),
      m_remote(BootstrapOf(m_rpc, side)),
      m_closed(std::move(closed)),
      m_errors(kj::heap<Errors>(*this)),
      m_tasks(*m_errors) {
    // A TLS stream has no descriptor of its own: the caller gives the socket under it.
    m_fd = socket;
    // A descriptor reported by the stream wins over the one passed in; a negative value means
    // there is none.
    KJ_IF_MAYBE (fd, m_stream->getFd()) {
        m_fd = *fd;
    }
}

Connection::~Connection() = default;

// Waits one period, pings, and races the answer against the timeout; exclusiveJoin cancels the
// loser. The next period starts only after an answer, so pings never overlap. The promise never
// completes normally: it ends by failing, which reaches Errors, or by being cancelled.
kj::Promise<void> Connection::Heartbeat() {
    const RemoteSettings& settings = m_session->Settings();
    kj::Timer& timer = m_session->Loop().Timer();
    return timer.afterDelay(settings.heartbeatPeriod.count() * kj::MILLISECONDS)
        .then([this, &timer, timeout = settings.heartbeatTimeout] {
            return m_remote.pingRequest().send().ignoreResult().exclusiveJoin(
                timer.afterDelay(timeout.count() * kj::MILLISECONDS)
                    .then([]() -> kj::Promise<void> {
                        return KJ_EXCEPTION(DISCONNECTED, "the peer did not answer a heartbeat");
                    }));
        })
        .then([this] { return Heartbeat(); });
}

// Runs its body once, though a shutdown here usually makes the tasks fail and call it again. It
// needs a shared_ptr that already owns the connection, so it must not be called from the
// constructor or destructor.
void Connection::Close() {
    if (!m_alive)
        return;
    m_alive = false;
    // Shutting the socket down fails the reads in flight, which disconnects every object of
    // the peer at once, also when the peer is frozen and would never close it itself.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    if (m_closed) {
        // Later, so that the owner may drop the connection without destroying the callback
        // that is running now.
        m_session->Loop().Post(
            [self = shared_from_this(), closed = std::move(m_closed)] { closed(); });
    }
}

}  // namespace torvik::remote::detail
