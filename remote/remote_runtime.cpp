/*
 * Serves and reaches COM objects in other processes over Cap'n Proto connections: it listens for
 * peers, connects to endpoints, and lets a server program offer its classes through another
 * process's endpoint. Public calls come in on client threads and cross to the loop thread through
 * Run(); the connections, listeners and class tables live there and need no lock. An activation
 * travels over a reused or new connection to the peer's createInstance, which makes the object in
 * its own process or passes the request on to a registered server program. Loopback and Unix
 * sockets are plain, other addresses need mutual TLS, which is set up once at construction.
 */
#include "remote/remote_runtime.h"

#include <unistd.h>

#include <kj/compat/tls.h>

#include <fstream>
#include <list>
#include <map>
#include <set>
#include <sstream>

#include "platform/com/class_registry.h"
#include "platform/text/utf.h"
#include "remote/detail/connection.h"
#include "remote/detail/interface_table.h"
#include "remote/machine_name.h"

namespace torvik::remote {
namespace {

using detail::Connection;
using detail::Session;

// How long a server program waits before it offers its classes to an endpoint again.
constexpr Milliseconds kRegistrationRetry{1000};

// The address form kj uses for Unix domain sockets. What follows the prefix is a file path, so
// such addresses have no port and take no part in the TLS decision.
constexpr std::string_view kLocalPrefix = "unix:";

kj::Promise<HRESULT> WithTimeout(kj::Timer& timer, Milliseconds timeout,
                                 kj::Promise<HRESULT> call) {
    // The join cancels whichever side loses. That matters to callers whose continuations write to
    // variables on the stack of a thread blocked in Run(): after a time-out the call's
    // continuation is gone, so it cannot write to a frame that has been left.
    return call.exclusiveJoin(
        timer.afterDelay(timeout.count() * kj::MILLISECONDS).then([] { return RPC_E_TIMEOUT; }));
}

// The host part of "host:port" or "[v6]:port".
std::string ListenHost(const std::string& address) {
    // Cuts at the last colon, so the colons within an IPv6 address survive: "[::1]:7135" gives
    // "[::1]" here and "::1" below. Without a colon rfind gives npos and the whole text is kept.
    std::string host = address.substr(0, address.rfind(':'));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

// The outcome of a creation on a worker. It starts as a failure, so an outcome that was not filled
// in cannot pass for success.
struct Created {
    HRESULT hr = com::E_FAIL;
    com::ComPtr<com::IUnknown> object;
};

}  // namespace

// The state behind RemoteRuntime. The constructor and destructor run on the owner's thread and hop
// to the loop with Run(); the tables are touched on the loop thread, which is what makes them
// usable without a mutex.
class RemoteRuntime::Impl {
public:
    // One server program's offer of its classes to an endpoint.
    struct Registration {
        std::string address;
        // Kept after the first offer, because Register() sends the whole list again on every
        // reconnect.
        std::vector<com::ClassRegistration> classes;
        // Null until the endpoint has been reached and again once the connection has closed, so
        // CloseAll() has to test it.
        std::shared_ptr<Connection> connection;
    };

    Impl(RemoteSettings settings, RemoteLog log);
    ~Impl();

    RemoteLoop& Loop() { return m_loop; }
    void Log(const std::wstring& line) const {
        if (m_log)
            m_log(line);
    }
    const RemoteSettings& Settings() const { return m_settings; }

    // Loop thread from here on.
    std::shared_ptr<Session> NewSession() {
        return std::make_shared<Session>(m_loop, m_settings, m_log);
    }
    wire::Peer::Client NewPeer(std::shared_ptr<Session> session, bool acceptsRegistrations);
    kj::Promise<std::shared_ptr<Connection>> ConnectionTo(const MachineAddress& address);
    kj::Promise<int> Listen(const std::string& address, bool secure);
    // False as well when a TLS folder is set but its files could not be used.
    bool HasTls() const { return m_tls.get() != nullptr; }
    kj::Promise<HRESULT> Register(std::list<Registration>::iterator registration);
    void CloseAll();
    // Ends the served connection that `object` was imported over (a client's sink that a
    // registered server program gave up on).
    void EndConnectionOf(wire::Object::Client object);

    // The classes server programs registered here, and where their objects are made.
    struct Forwarded {
        // The server program's own peer object; creation requests for the class are sent to it.
        wire::Peer::Client factory;
        std::shared_ptr<Session> session;
        // For telling in OnClosed() which entries came over the closed connection. It is compared
        // and not dereferenced, so it may outlast what it points to.
        const void* connection = nullptr;
        // What the class registry gave for the entry; it is needed to take the class out again
        // when the server program goes or the runtime ends.
        com::ClassCookie cookie = 0;
    };
    // Null when no server program offers the class. The pointer leads into the map and holds only
    // until the entry is erased, so nothing may keep it across an asynchronous step.
    Forwarded* FindForwarded(const com::CLSID& clsid) {
        const auto found = m_forwarded.find(clsid);
        return found == m_forwarded.end() ? nullptr : &found->second;
    }
    HRESULT AddForwarded(capnp::List<wire::ClassInfo>::Reader classes, wire::Peer::Client factory,
                         std::shared_ptr<Session> session);
    // A proxy for a new object of a forwarded class, for the class registry's factory. Any
    // thread but the loop's.
    com::ComPtr<com::IUnknown> CreateForwarded(const com::CLSID& clsid);

private:
    std::shared_ptr<Connection> Started(std::shared_ptr<Session> session,
                                        kj::Own<kj::AsyncIoStream> stream,
                                        capnp::rpc::twoparty::Side side, bool acceptsRegistrations,
                                        int socket = -1);
    kj::Promise<void> AcceptLoop(kj::ConnectionReceiver& receiver, bool local, bool secure);
    kj::Promise<void> AcceptSecure(kj::AuthenticatedStream raw);
    // `socket` is written while the connection is being made, so the caller must keep it alive
    // until the promise resolves.
    kj::Promise<kj::Own<kj::AsyncIoStream>> ConnectSecure(kj::Own<kj::NetworkAddress> address,
                                                          std::string host, int* socket);
    void LoadTls();
    // An exact comparison, case included. With an empty list no name is allowed, so no TLS
    // connection is accepted or made.
    bool Allowed(const std::string& name) const {
        return std::find(m_settings.allowedPeers.begin(), m_settings.allowedPeers.end(), name) !=
               m_settings.allowedPeers.end();
    }
    void OnClosed(const Connection* connection);
    void RetryLater(std::list<Registration>::iterator registration);

    RemoteLoop m_loop;  // first: every member below lives on it and goes before it
    const RemoteSettings m_settings;
    const RemoteLog m_log;
    // The task set refers to this handler, hence the order: m_errors is declared first and so is
    // destroyed after m_tasks.
    kj::Own<kj::TaskSet::ErrorHandler> m_errors;
    // Accept loops, handshakes and registration retries. Null once the destructor has begun to
    // tear down, which RetryLater() takes as the sign to stop.
    kj::Own<kj::TaskSet> m_tasks;
    // Mutual TLS for addresses beyond loopback; null without a usable TLS folder. The keypair
    // and the trusted authority outlive the context that refers to them.
    kj::Own<kj::TlsKeypair> m_keypair;
    kj::Array<kj::TlsCertificate> m_authority;
    kj::Own<kj::TlsContext> m_tls;
    // Each accept loop holds a reference to its receiver. The receivers are on the heap, so growth
    // of the vector moves the owners and leaves those references valid.
    std::vector<kj::Own<kj::ConnectionReceiver>> m_receivers;
    std::set<std::shared_ptr<Connection>> m_served;
    // By "host:port", such as "plant-7:7135", so that activations on one endpoint share a
    // connection.
    std::map<std::string, std::shared_ptr<Connection>> m_outgoing;
    std::map<com::CLSID, Forwarded> m_forwarded;

public:
    // A list, because Register(), RetryLater() and the closing callbacks hold iterators to its
    // elements across asynchronous steps; in a vector a later registration could invalidate them.
    std::list<Registration> m_registrations;
};

namespace {

// Swallows what background tasks throw. A task whose outcome someone should see must therefore log
// it itself, as AcceptSecure() and RetryLater() do.
class IgnoreErrors final : public kj::TaskSet::ErrorHandler {
public:
    void taskFailed(kj::Exception&&) override {}
};

// What each side of a connection offers the other: a heartbeat, objects of this process's
// classes (or of the server programs registered here), and, on local sockets, registration.
class PeerServer final : public wire::Peer::Server {
public:
    PeerServer(RemoteRuntime::Impl& runtime, std::shared_ptr<Session> session,
               bool acceptsRegistrations)
        : m_runtime(runtime),
          m_session(std::move(session)),
          m_acceptsRegistrations(acceptsRegistrations) {}

protected:
    kj::Promise<void> ping(PingContext) override { return kj::READY_NOW; }

    kj::Promise<void> createInstance(CreateInstanceContext context) override {
        const auto clsid = GuidFromBytes(context.getParams().getClsid());
        if (!clsid) {
            context.getResults().setHr(com::E_INVALIDARG);
            return kj::READY_NOW;
        }
        // Looked up before the class registry, which also knows forwarded classes through
        // AddForwarded(). Going that way would import the object as a proxy and export it again;
        // here the server program's capability goes straight to the client.
        if (auto* forwarded = m_runtime.FindForwarded(*clsid)) {
            auto request = forwarded->factory.createInstanceRequest();
            request.setClsid(context.getParams().getClsid());
            // The context is captured because it owns the results, which are written only when the
            // server program has answered.
            return request.send().then([context](auto&& response) mutable {
                auto results = context.getResults();
                results.setHr(response.getHr());
                // A failed creation sets no object, and the relayed answer leaves the field unset
                // as well.
                if (response.hasObject())
                    results.setObject(response.getObject());
            });
        }
        return CreateLocal(context, *clsid);
    }

    kj::Promise<void> dropClient(DropClientContext context) override {
        // Only the server programs registered over the local socket relay through us.
        if (m_acceptsRegistrations)
            m_runtime.EndConnectionOf(context.getParams().getSink());
        return kj::READY_NOW;
    }

    kj::Promise<void> registerClasses(RegisterClassesContext context) override {
        // The right to register comes from the listener: a "unix:" address makes Listen() pass
        // local = true through AcceptLoop() and Started() to here. Peers on TCP, loopback
        // included, get E_ACCESSDENIED.
        if (!m_acceptsRegistrations) {
            context.getResults().setHr(com::E_ACCESSDENIED);
            return kj::READY_NOW;
        }
        auto params = context.getParams();
        context.getResults().setHr(
            m_runtime.AddForwarded(params.getClasses(), params.getFactory(), m_session));
        return kj::READY_NOW;
    }

private:
    // Creation may be slow (a server starting its threads): on a worker.
    kj::Promise<void> CreateLocal(CreateInstanceContext context, const com::CLSID& clsid) {
        // Filled by the worker, read on the loop after it is done.
        auto created = std::make_shared<Created>();
        // `clsid` is captured by value: the caller's reference is gone by the time a worker takes
        // the job. The shared `created` carries the result back, and the loop reads it only after
        // the promise has resolved, so it needs no lock.
        auto done = m_session->Loop().OffLoop(
            [clsid, created] {
                com::MULTI_QI request{&com::IID_IUnknown, nullptr, com::S_OK};
                // In this process only: asking this machine's endpoint from here could come back.
                created->hr = com::CoCreateInstanceEx(clsid, nullptr, com::CLSCTX_INPROC_SERVER,
                                                      nullptr, 1, &request);
                // Takes over the reference that the creation handed out, without adding another.
                created->object = com::ComPtr<com::IUnknown>::Attach(request.pItf);
            },
            true);
        // The session is captured on its own, since the export happens after this method has
        // returned.
        return done.then([context, session = m_session, created]() mutable {
            auto results = context.getResults();
            results.setHr(created->hr);
            if (com::SUCCEEDED(created->hr) && created->object)
                session->Export(created->object.Get(), results.initObject());
            // The stub holds its own reference; this one is not the last.
        });
    }

    RemoteRuntime::Impl& m_runtime;
    const std::shared_ptr<Session> m_session;
    const bool m_acceptsRegistrations;
};

// Carries out a client's activation on another machine. It blocks the calling thread in Run(),
// which is why the lambdas below may capture that thread's arguments and locals by reference.
class Activator final : public com::IRemoteActivator {
public:
    explicit Activator(RemoteRuntime::Impl& runtime) : m_runtime(runtime) {}

    HRESULT CreateInstance(const std::wstring& machine, const com::CLSID& clsid, com::ULONG count,
                           com::MULTI_QI* results) override {
        // This machine's own endpoint when no machine is named.
        const auto address = ParseMachineName(machine.empty() ? L"127.0.0.1" : machine,
                                              m_runtime.Settings().endpointPort);
        // A name that cannot be parsed gets the same answer as a machine that cannot be reached.
        if (!address)
            return com::RPC_S_SERVER_UNAVAILABLE_HR;
        com::ComPtr<com::IUnknown> object;
        const HRESULT hr = m_runtime.Loop().Run([&]() -> kj::Promise<HRESULT> {
            auto created = m_runtime.ConnectionTo(*address).then(
                [&](std::shared_ptr<Connection> connection) {
                    auto request = connection->Remote().createInstanceRequest();
                    request.setClsid(GuidBytes(clsid));
                    // The connection is captured so that it is still there to import the object
                    // when the answer arrives, even if it has left the table of outgoing
                    // connections meanwhile.
                    return request.send().then([&, connection](auto&& response) -> HRESULT {
                        if (com::FAILED(response.getHr()))
                            return response.getHr();
                        // An object reference that cannot be read is turned into its own HRESULT
                        // here; left to Run(), it would lose that meaning.
                        try {
                            object = connection->GetSession().Import(response.getObject());
                        } catch (const detail::WireError&) {
                            return detail::RPC_X_BAD_STUB_DATA;
                        }
                        // An answer that reports success but yields no object counts as a failure,
                        // so `object` is not null when it is dereferenced after Run().
                        return object ? com::S_OK : com::RPC_E_DISCONNECTED;
                    });
                },
                [](kj::Exception&&) -> kj::Promise<HRESULT> {
                    // As the second argument of then(), this handler sees only failures to
                    // connect, such as an unknown host, missing TLS or a refused certificate. A
                    // connection lost during the request passes it by and is mapped by
                    // HresultOfException() in Run().
                    return com::RPC_S_SERVER_UNAVAILABLE_HR;
                });
            return WithTimeout(m_runtime.Loop().Timer(), m_runtime.Settings().callTimeout,
                               kj::mv(created));
        });
        if (com::FAILED(hr))
            return hr;
        // Done on the caller's thread, after the loop has finished: a synchronous call made on the
        // loop thread would be turned away by Run().
        return com::AnswerInterfaceRequests(*object, count, results);
    }

private:
    RemoteRuntime::Impl& m_runtime;
};

}  // namespace

// The members are created on the loop because kj objects belong to the thread that runs them.
// Unusable TLS files do not fail the construction; they are logged, and addresses beyond loopback
// stay closed.
RemoteRuntime::Impl::Impl(RemoteSettings settings, RemoteLog log)
    : m_settings(settings), m_log(std::move(log)) {
    static_cast<void>(m_loop.Run([this]() -> kj::Promise<HRESULT> {
        m_errors = kj::heap<IgnoreErrors>();
        m_tasks = kj::heap<kj::TaskSet>(*m_errors);
        if (!m_settings.tlsFolder.empty())
            LoadTls();
        return com::S_OK;
    }));
}

RemoteRuntime::Impl::~Impl() {
    static_cast<void>(m_loop.Run([this]() -> kj::Promise<HRESULT> {
        CloseAll();
        // The tasks go before what they refer to: accept loops use the receivers, handshakes the
        // TLS context, and pending retries hold iterators into m_registrations. A closing callback
        // that comes later finds m_tasks null and schedules nothing.
        m_tasks = nullptr;
        m_tls = nullptr;
        m_receivers.clear();
        m_registrations.clear();
        // The factories in the class registry capture `this`, so they must be gone from it before
        // the runtime is.
        for (auto& [clsid, forwarded] : m_forwarded)
            static_cast<void>(com::ClassRegistry::Instance().UnregisterClass(forwarded.cookie));
        m_forwarded.clear();
        m_served.clear();
        m_outgoing.clear();
        return com::S_OK;
    }));
}

wire::Peer::Client RemoteRuntime::Impl::NewPeer(std::shared_ptr<Session> session,
                                                bool acceptsRegistrations) {
    return kj::heap<PeerServer>(*this, std::move(session), acceptsRegistrations);
}

std::shared_ptr<Connection> RemoteRuntime::Impl::Started(std::shared_ptr<Session> session,
                                                         kj::Own<kj::AsyncIoStream> stream,
                                                         capnp::rpc::twoparty::Side side,
                                                         bool acceptsRegistrations, int socket) {
    // The closing callback has to name its connection, which exists only once Start() has
    // returned, so it reads the pointer from this shared cell, filled just below. A raw pointer
    // keeps the callback from holding its own connection alive.
    auto self = std::make_shared<const Connection*>(nullptr);
    auto peer = NewPeer(session, acceptsRegistrations);
    auto connection = Connection::Start(
        session, kj::mv(stream), side, kj::mv(peer), [this, self] { OnClosed(*self); }, socket);
    *self = connection.get();
    return connection;
}

kj::Promise<std::shared_ptr<Connection>> RemoteRuntime::Impl::ConnectionTo(
    const MachineAddress& address) {
    const std::string key = address.host + ":" + std::to_string(address.port);
    const auto found = m_outgoing.find(key);
    // An entry can be found whose connection has already died but not yet been removed; it is
    // passed over, and the new connection replaces it under the same key.
    if (found != m_outgoing.end() && found->second->Alive())
        return found->second;
    const bool secure = !IsLoopbackHost(address.host);
    if (secure && !m_tls) {
        Log(L"Not connecting to " + text::Utf8ToWide(key) +
            L": addresses beyond loopback are reached only with TLS (no TLS folder set).");
        // Reported as a failed connect, which the activator turns into RPC_S_SERVER_UNAVAILABLE;
        // the log line tells the actual reason.
        return KJ_EXCEPTION(DISCONNECTED, "TLS is not configured");
    }
    // ConnectSecure() writes the descriptor through a raw pointer, and the last step reads it.
    // That step's capture keeps the integer alive in between. For loopback it stays -1.
    auto socket = std::make_shared<int>(-1);
    return m_loop.Io()
        .getNetwork()
        .parseAddress(address.host, static_cast<unsigned>(address.port))
        .then([this, secure, host = address.host, socket](kj::Own<kj::NetworkAddress> resolved) {
            if (secure)
                return ConnectSecure(kj::mv(resolved), host, socket.get());
            // The address object must live until the connect has finished, so it is attached to
            // the promise.
            return resolved->connect().attach(kj::mv(resolved));
        })
        .then([this, key, socket](kj::Own<kj::AsyncIoStream> stream) {
            auto connection = Started(NewSession(), kj::mv(stream),
                                      capnp::rpc::twoparty::Side::CLIENT, false, *socket);
            m_outgoing[key] = connection;
            return connection;
        });
}

kj::Promise<int> RemoteRuntime::Impl::Listen(const std::string& address, bool secure) {
    const bool local = address.starts_with(kLocalPrefix);
    // A socket file left by an earlier run would make the bind fail. For "unix:/run/a.sock" this
    // removes "/run/a.sock"; when there is no such file the error is ignored.
    if (local)
        ::unlink(address.substr(kLocalPrefix.size()).c_str());
    return m_loop.Io().getNetwork().parseAddress(address).then(
        [this, local, secure](kj::Own<kj::NetworkAddress> resolved) {
            auto receiver = resolved->listen();
            // The port actually bound, which differs from the one asked for when that was 0 and
            // the system chose.
            const int port = local ? 0 : static_cast<int>(receiver->getPort());
            m_tasks->add(AcceptLoop(*receiver, local, secure));
            m_receivers.push_back(kj::mv(receiver));
            return port;
        });
}

// Accepts one connection and then calls itself from the continuation, so one accept is pending at
// a time on a listener. `receiver` must outlive the loop, which the destructor ensures by dropping
// the tasks first.
kj::Promise<void> RemoteRuntime::Impl::AcceptLoop(kj::ConnectionReceiver& receiver, bool local,
                                                  bool secure) {
    if (secure) {
        return receiver.acceptAuthenticated().then([this, &receiver](kj::AuthenticatedStream raw) {
            // The handshake runs as a task of its own, so a peer that is slow or fails in it does
            // not hold up the next accept.
            m_tasks->add(AcceptSecure(kj::mv(raw)));
            return AcceptLoop(receiver, false, true);
        });
    }
    return receiver.accept().then([this, &receiver, local](kj::Own<kj::AsyncIoStream> stream) {
        m_served.insert(
            Started(NewSession(), kj::mv(stream), capnp::rpc::twoparty::Side::SERVER, local));
        return AcceptLoop(receiver, local, false);
    });
}

// The handshake of one connection to a TLS listener; a peer without a certificate of the
// trusted authority, or whose certificate's name is not allowed, is refused and logged.
kj::Promise<void> RemoteRuntime::Impl::AcceptSecure(kj::AuthenticatedStream raw) {
    // The address and the descriptor are read now because `raw` is moved into the TLS wrapper
    // below, and both are needed after the handshake.
    const std::wstring peer = text::Utf8ToWide(raw.peerIdentity->toString().cStr());
    int socket = -1;
    KJ_IF_MAYBE (fd, raw.stream->getFd()) {
        socket = *fd;
    }
    return m_tls->wrapServer(kj::mv(raw))
        .then(
            [this, peer, socket](kj::AuthenticatedStream secured) {
                auto& identity = kj::downcast<kj::TlsPeerIdentity>(*secured.peerIdentity);
                const std::string name =
                    identity.hasCertificate() ? identity.getCommonName().cStr() : "";
                if (!Allowed(name)) {
                    Log(L"Refused the connection from " + peer + L": the certificate name '" +
                        text::Utf8ToWide(name) + L"' is not allowed.");
                    // Leaving here destroys `secured` and with it the stream, which ends the
                    // connection.
                    return;
                }
                m_served.insert(Started(NewSession(), kj::mv(secured.stream),
                                        capnp::rpc::twoparty::Side::SERVER, false, socket));
            },
            [this, peer](kj::Exception&& exception) {
                Log(L"Refused the connection from " + peer + L": " +
                    text::Utf8ToWide(exception.getDescription().cStr()));
            });
}

kj::Promise<kj::Own<kj::AsyncIoStream>> RemoteRuntime::Impl::ConnectSecure(
    kj::Own<kj::NetworkAddress> address, std::string host, int* socket) {
    return address->connectAuthenticated()
        .attach(kj::mv(address))
        .then([this, host, socket](kj::AuthenticatedStream raw) {
            KJ_IF_MAYBE (fd, raw.stream->getFd()) {
                *socket = *fd;
            }
            // The host name as the client gave it goes into the handshake, where the server's
            // certificate must match it. The list of allowed names is a second check, made
            // afterwards.
            return m_tls->wrapClient(kj::mv(raw), host);
        })
        .then([this, host](kj::AuthenticatedStream secured) -> kj::Own<kj::AsyncIoStream> {
            auto& identity = kj::downcast<kj::TlsPeerIdentity>(*secured.peerIdentity);
            const std::string name =
                identity.hasCertificate() ? identity.getCommonName().cStr() : "";
            if (!Allowed(name)) {
                Log(L"Refused the server " + text::Utf8ToWide(host) + L": the certificate name '" +
                    text::Utf8ToWide(name) + L"' is not allowed.");
                // Fails the promise, so the stream is dropped and ConnectionTo() does not enter
                // the connection in its table.
                kj::throwFatalException(KJ_EXCEPTION(DISCONNECTED, "server not allowed"));
            }
            return kj::mv(secured.stream);
        });
}

namespace {

// Nothing when the file cannot be opened; an empty file gives an empty string instead.
std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// How long a peer may take for its TLS handshake before the listener gives up on it.
constexpr auto kHandshakeTimeout = 5 * kj::SECONDS;

}  // namespace

// Sets m_tls only if all three files can be read and parsed. Otherwise it stays null, and that
// alone makes Listen() and ConnectionTo() refuse addresses beyond loopback.
void RemoteRuntime::Impl::LoadTls() {
    const std::string folder = m_settings.tlsFolder;
    const auto authority = ReadText(folder + "/ca.pem");
    const auto certificate = ReadText(folder + "/cert.pem");
    const auto key = ReadText(folder + "/key.pem");
    if (!authority || !certificate || !key) {
        Log(L"TLS is off: the folder '" + text::Utf8ToWide(folder) +
            L"' lacks ca.pem, cert.pem or key.pem.");
        return;
    }
    KJ_IF_MAYBE (exception, kj::runCatchingExceptions([&] {
                     // Built in the members rather than in locals, because the options below refer
                     // to the certificates and the keypair instead of taking them over.
                     m_authority = kj::heapArray<kj::TlsCertificate>(
                         {kj::TlsCertificate(kj::StringPtr(authority->c_str()))});
                     m_keypair = kj::heap<kj::TlsKeypair>(
                         kj::TlsKeypair{kj::TlsPrivateKey(kj::StringPtr(key->c_str())),
                                        kj::TlsCertificate(kj::StringPtr(certificate->c_str()))});
                     kj::TlsContext::Options options;
                     // Only the authority in ca.pem counts: a certificate issued by a public
                     // authority is not accepted.
                     options.useSystemTrustStore = false;
                     // Makes the TLS mutual: without it the listener would not ask clients for a
                     // certificate, and there would be no name to compare with the allowed peers.
                     options.verifyClients = true;
                     options.trustedCertificates = m_authority;
                     options.defaultKeypair = *m_keypair;
                     // The handshake time limit needs a clock, and it has to be the loop's, since
                     // the handshakes run there.
                     options.timer = m_loop.Timer();
                     options.acceptTimeout = kHandshakeTimeout;
                     m_tls = kj::heap<kj::TlsContext>(kj::mv(options));
                 })) {
        Log(L"TLS is off: the files in '" + text::Utf8ToWide(folder) + L"' cannot be used (" +
            text::Utf8ToWide(exception->getDescription().cStr()) + L").");
        m_tls = nullptr;
    }
}

// Forgets a closed connection wherever it is entered. Erasing may release the last reference to
// it, so from then on the pointer is only compared. Matching by pointer and not by key also means
// that a dead outgoing connection does not take its replacement out of the table.
void RemoteRuntime::Impl::OnClosed(const Connection* connection) {
    for (auto it = m_served.begin(); it != m_served.end(); ++it) {
        if (it->get() == connection) {
            m_served.erase(it);
            break;
        }
    }
    for (auto it = m_outgoing.begin(); it != m_outgoing.end(); ++it) {
        if (it->second.get() == connection) {
            m_outgoing.erase(it);
            break;
        }
    }
    // No break here: one server program may have registered several classes over the connection,
    // and all of them go.
    for (auto it = m_forwarded.begin(); it != m_forwarded.end();) {
        if (it->second.connection == connection) {
            static_cast<void>(com::ClassRegistry::Instance().UnregisterClass(it->second.cookie));
            it = m_forwarded.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT RemoteRuntime::Impl::AddForwarded(capnp::List<wire::ClassInfo>::Reader classes,
                                          wire::Peer::Client factory,
                                          std::shared_ptr<Session> session) {
    const std::shared_ptr<void> connection = session->Connection();
    HRESULT result = com::S_OK;
    for (auto info : classes) {
        const auto clsid = GuidFromBytes(info.getClsid());
        if (!clsid)
            return com::E_INVALIDARG;
        com::ClassRegistration registration;
        registration.clsid = *clsid;
        registration.progId = WideOf(info.getProgId());
        registration.versionIndependentProgId = WideOf(info.getVersionIndependentProgId());
        registration.description = WideOf(info.getDescription());
        for (auto catid : info.getImplemented()) {
            // A malformed category is left out and the class is registered without it, while a
            // malformed class id above ends the call.
            if (const auto id = GuidFromBytes(catid))
                registration.implementedCategories.push_back(*id);
        }
        for (auto catid : info.getRequired()) {
            if (const auto id = GuidFromBytes(catid))
                registration.requiredCategories.push_back(*id);
        }
        registration.progIdSubkeys = {L"OPC"};
        // The id is copied because the factory outlives the message that `classes` reads from.
        registration.factory = [this, id = *clsid] { return CreateForwarded(id); };
        com::ClassCookie cookie = 0;
        const HRESULT hr =
            com::ClassRegistry::Instance().RegisterClass(std::move(registration), &cookie);
        if (com::FAILED(hr)) {
            // One class that cannot be registered does not keep out the rest. The caller gets the
            // code of the last failure: for OK, failed, OK that is the second one's code.
            result = hr;
            continue;
        }
        m_forwarded.insert_or_assign(*clsid, Forwarded{factory, session, connection.get(), cookie});
        if (m_log)
            m_log(L"Server class " + com::GuidToString(*clsid) + L" ('" + WideOf(info.getProgId()) +
                  L"') registered.");
    }
    return result;
}

// Runs when a class of a registered server program is created through this process's class
// registry. The HRESULT is dropped, as the factory can return only an object: null stands for a
// class no longer offered, a failed creation or a time-out.
com::ComPtr<com::IUnknown> RemoteRuntime::Impl::CreateForwarded(const com::CLSID& clsid) {
    com::ComPtr<com::IUnknown> object;
    static_cast<void>(m_loop.Run([&]() -> kj::Promise<HRESULT> {
        Forwarded* forwarded = FindForwarded(clsid);
        if (forwarded == nullptr)
            return com::REGDB_E_CLASSNOTREG;
        auto request = forwarded->factory.createInstanceRequest();
        request.setClsid(GuidBytes(clsid));
        // Copied out of the entry, which OnClosed() may erase before the answer arrives.
        auto session = forwarded->session;
        return WithTimeout(m_loop.Timer(), m_settings.callTimeout,
                           request.send().then([&, session](auto&& response) -> HRESULT {
                               if (com::SUCCEEDED(response.getHr()))
                                   object = session->Import(response.getObject());
                               return response.getHr();
                           }));
    }));
    return object;
}

// Connects to the endpoint and offers it the classes, with a peer object to which it can send
// creation requests. It serves the first attempt and each retry alike. The iterator must stay
// valid throughout, so elements leave the list only when the runtime ends.
kj::Promise<HRESULT> RemoteRuntime::Impl::Register(std::list<Registration>::iterator registration) {
    return m_loop.Io()
        .getNetwork()
        .parseAddress(registration->address)
        .then([](kj::Own<kj::NetworkAddress> resolved) {
            return resolved->connect().attach(kj::mv(resolved));
        })
        .then(
            [this, registration](kj::Own<kj::AsyncIoStream> stream) {
                auto session = NewSession();
                session->SetRelayed();
                // Not made through Started(), since closing means something else here: the
                // connection is in none of the tables OnClosed() searches, and losing it must lead
                // to a new attempt.
                auto connection =
                    Connection::Start(session, kj::mv(stream), capnp::rpc::twoparty::Side::CLIENT,
                                      NewPeer(session, false), [this, registration] {
                                          // Cleared first, which releases the dead connection
                                          // before the next attempt sets a new one.
                                          registration->connection = nullptr;
                                          RetryLater(registration);
                                      });
                registration->connection = connection;
                auto request = connection->Remote().registerClassesRequest();
                request.setFactory(NewPeer(session, false));
                auto classes =
                    request.initClasses(static_cast<unsigned>(registration->classes.size()));
                for (std::size_t i = 0; i < registration->classes.size(); ++i) {
                    const com::ClassRegistration& from = registration->classes[i];
                    auto to = classes[static_cast<unsigned>(i)];
                    to.setClsid(GuidBytes(from.clsid));
                    to.setProgId(Utf8Of(from.progId));
                    to.setVersionIndependentProgId(Utf8Of(from.versionIndependentProgId));
                    to.setDescription(Utf8Of(from.description));
                    auto implemented = to.initImplemented(
                        static_cast<unsigned>(from.implementedCategories.size()));
                    for (std::size_t c = 0; c < from.implementedCategories.size(); ++c)
                        implemented.set(static_cast<unsigned>(c),
                                        GuidBytes(from.implementedCategories[c]));
                    auto required =
                        to.initRequired(static_cast<unsigned>(from.requiredCategories.size()));
                    for (std::size_t c = 0; c < from.requiredCategories.size(); ++c)
                        required.set(static_cast<unsigned>(c),
                                     GuidBytes(from.requiredCategories[c]));
                }
                // The endpoint's answer is passed on as it is. A refusal such as E_ACCESSDENIED is
                // not retried while the connection lasts.
                return request.send().then([](auto&& response) { return response.getHr(); });
            },
            [this, registration](kj::Exception&&) -> kj::Promise<HRESULT> {
                // Covers the first attempt too, so a server program may start before its endpoint:
                // the caller sees the failure, and the offer is repeated in the background.
                RetryLater(registration);
                return com::RPC_S_SERVER_UNAVAILABLE_HR;
            });
}

void RemoteRuntime::Impl::RetryLater(std::list<Registration>::iterator registration) {
    if (!m_tasks)
        return;
    m_tasks->add(m_loop.Timer()
                     .afterDelay(kRegistrationRetry.count() * kj::MILLISECONDS)
                     .then([this, registration] {
                         // Register() schedules the next retry itself when it cannot connect, so
                         // the attempts go on, one per delay, until the endpoint is back. Only a
                         // success is logged.
                         return Register(registration).then([this, registration](HRESULT hr) {
                             if (com::SUCCEEDED(hr) && m_log)
                                 m_log(L"Registered again with the endpoint at " +
                                       text::Utf8ToWide(registration->address) + L".");
                         });
                     }));
}

// Finds the connection by its brand, the identity shared by capabilities that came over one
// connection. If the client has already gone, nothing matches and nothing happens.
void RemoteRuntime::Impl::EndConnectionOf(wire::Object::Client object) {
    const void* brand = detail::ConnectionBrandOf(kj::mv(object));
    for (const auto& connection : m_served) {
        if (detail::ConnectionBrandOf(connection->Remote()) == brand) {
            Log(L"The remote client at " + connection->GetSession().Peer() +
                L" was dropped: a server program behind this endpoint gave up on its callbacks.");
            connection->Close();
            return;
        }
    }
}

// Closes the connections but leaves the listeners open, so peers can connect again afterwards. The
// loops rely on Close() not running the closing callback before it returns, since OnClosed()
// erases from the tables being walked.
void RemoteRuntime::Impl::CloseAll() {
    for (const auto& connection : m_served)
        connection->Close();
    for (const auto& [key, connection] : m_outgoing)
        connection->Close();
    for (Registration& registration : m_registrations) {
        if (registration.connection)
            registration.connection->Close();
    }
}

RemoteRuntime::RemoteRuntime(RemoteSettings settings, RemoteLog log)
    : m_impl(std::make_unique<Impl>(settings, std::move(log))) {}

RemoteRuntime::~RemoteRuntime() = default;

std::shared_ptr<com::IRemoteActivator> RemoteRuntime::Activator() {
    // The activator holds a plain reference to the implementation, so it must not be used after
    // the runtime is gone. The qualified name is needed because this method hides the class of the
    // same name.
    return std::make_shared<remote::Activator>(*m_impl);
}

com::HRESULT RemoteRuntime::Listen(const std::string& address, int* port) {
    const bool secure = !address.starts_with(kLocalPrefix) && !IsLoopbackHost(ListenHost(address));
    int bound = 0;
    const HRESULT hr = m_impl->Loop().Run([&]() -> kj::Promise<HRESULT> {
        // Asked on the loop thread, where m_tls lives, and before binding, so a refused address is
        // not opened even briefly.
        if (secure && !m_impl->HasTls()) {
            m_impl->Log(L"Refused to listen on " + text::Utf8ToWide(address) +
                        L": only loopback addresses are served without TLS.");
            return com::E_ACCESSDENIED;
        }
        return m_impl->Listen(address, secure).then([&](int listening) {
            bound = listening;
            return com::S_OK;
        });
    });
    if (port != nullptr)
        *port = bound;
    return hr;
}

// Looks up all the classes before anything is sent, so one unknown class id fails the call with no
// offer made. A failure to reach the endpoint is returned as well, but there the registration
// stays and is retried.
com::HRESULT RemoteRuntime::RegisterWithEndpoint(const std::string& address,
                                                 std::vector<com::CLSID> classes) {
    Impl::Registration registration;
    registration.address = address;
    for (const com::CLSID& clsid : classes) {
        auto found = com::ClassRegistry::Instance().FindClass(clsid);
        if (!found)
            return com::REGDB_E_CLASSNOTREG;
        // Only the description travels to the endpoint. Its creation requests come back to this
        // process's peer object, which goes through the class registry again.
        found->factory = nullptr;
        registration.classes.push_back(std::move(*found));
    }
    return m_impl->Loop().Run([&]() -> kj::Promise<HRESULT> {
        // Appended on the loop thread, which owns the list; std::prev(end()) is then the element
        // just added.
        m_impl->m_registrations.push_back(std::move(registration));
        return m_impl->Register(std::prev(m_impl->m_registrations.end()));
    });
}

void RemoteRuntime::CloseAllConnections() {
    static_cast<void>(m_impl->Loop().Run([&]() -> kj::Promise<HRESULT> {
        m_impl->CloseAll();
        return com::S_OK;
    }));
}

}  // namespace torvik::remote
