// The HTTP server on Boost.Beast: a listener on the io_context run by the caller of RunFor,
// sessions kept alive by their pending handlers, each on one loop (that io_context, or one of
// the connection loops), a time-out before every read and write, and a fresh parser with the
// body and header limits for every request.

#include <unistd.h>
#include <algorithm>
#include <atomic>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "web/http_replies.h"
#include "web/http_server.h"

namespace torvik::web {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::string_view kContinueLine = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr int kMaxPort = 65535;
// The most a connection's read buffer is grown to for a body: a body is read in pieces of at
// most what the buffer holds, and a larger one costs the peer no more calls.
constexpr std::size_t kMaxBodyReadBytes = 64 * 1024;

class Session;

// A pool of threads that answer requests off the loops; queued tasks see `stopping` once the
// server closes and return at once.
class RequestPool {
public:
    explicit RequestPool(std::size_t threads) : m_ioc(static_cast<int>(threads)) {
        for (std::size_t i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] { m_ioc.run(); });
        }
    }
    ~RequestPool() { Stop(); }
    RequestPool(const RequestPool&) = delete;
    RequestPool& operator=(const RequestPool&) = delete;

    template <class Task>
    void Post(Task task) {
        net::post(m_ioc, std::move(task));
    }
    // Lets the tasks in hand end, runs out the queued ones and ends the threads.
    void Stop() {
        m_work.reset();
        for (std::thread& thread : m_threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    net::io_context m_ioc;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> m_work{
        net::make_work_guard(m_ioc)};
    std::vector<std::thread> m_threads;
};

// A loop that carries connections on a thread of its own.
struct ConnectionLoop {
    ConnectionLoop() : thread([this] { ioc.run(); }) {}
    ~ConnectionLoop() { Finish(); }
    ConnectionLoop(const ConnectionLoop&) = delete;
    ConnectionLoop& operator=(const ConnectionLoop&) = delete;
    // Runs out once every connection on it has ended.
    void Finish() {
        work.reset();
        if (thread.joinable()) {
            thread.join();
        }
    }

    net::io_context ioc{1};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work{
        net::make_work_guard(ioc)};
    std::size_t connections = 0;  // guarded by HttpServerCore::slotsLock
    // Whether the loop's thread is answering a request itself, which new connections avoid.
    std::atomic<bool> answering{false};
    std::thread thread;
};

}  // namespace

struct detail::HttpServerCore {
    HttpServerCore(HttpRequestHandler requestHandler, HttpServerOptions serverOptions,
                   HttpRequestRouter requestRouter)
        : handler(std::move(requestHandler)),
          route(std::move(requestRouter)),
          options(serverOptions) {
        if (options.socketLoops > 1) {
            for (std::size_t i = 0; i < options.socketLoops; ++i) {
                connectionLoops.push_back(std::make_unique<ConnectionLoop>());
            }
        }
        if (route) {
            serialWorker.emplace(1);
            sidePool.emplace(std::max<std::size_t>(options.socketLoops, 1));
        }
    }

    void Accept();
    void OnAccept(beast::error_code ec, tcp::socket socket);
    // The loop that takes a new connection (of those not answering a request at the moment,
    // the one carrying fewest) and its socket there.
    // Requires slotsLock.
    tcp::socket MoveToALoop(tcp::socket socket, ConnectionLoop*& loop);
    // The open connection that has sent least, whose slot a new one may take by cancelling
    // it; none when every open connection is too young or busy to judge. Requires slotsLock;
    // the caller lets the result go after releasing it.
    std::shared_ptr<Session> LeastActive();
    void CloseAll();

    HttpRequestHandler handler;
    HttpRequestRouter route;
    const HttpServerOptions options;
    std::atomic<bool> stopping{false};

    // The slot bookkeeping, shared by all loops. Guards `sessions`, `connectionsPerPeer` and
    // each loop's `connections`: taken by the accepting loop for its whole decision (which
    // makes the session) and by a session's end, on whatever thread lets it go last. A leaf:
    // no request handler and no other lock of the program is taken under it.
    std::mutex slotsLock;
    std::unordered_set<Session*> sessions;                            // open connections
    std::unordered_map<std::string, std::size_t> connectionsPerPeer;  // by peer address

    // The loop run by the caller of RunFor: the listener, and with one socket loop every
    // connection. Declared before the other loops and pools, so that it is destroyed after them.
    net::io_context ioc{1};
    // Keeps RunFor waiting for its whole time even without a listener.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work{
        net::make_work_guard(ioc)};
    std::optional<tcp::acceptor> acceptor;
    // With more than one socket loop, the loops that carry the connections.
    std::vector<std::unique_ptr<ConnectionLoop>> connectionLoops;
    // The request pools; their results are posted back to the session's loop, so a session
    // is only ever touched on its loop's thread. Destroyed before the loops their queued
    // tasks' sessions belong to.
    std::optional<RequestPool> serialWorker;
    std::optional<RequestPool> sidePool;
};

namespace {

HttpResponse RefusalFor(const beast::error_code& ec) {
    if (ec == http::error::body_limit) {
        return ErrorPage(413, L"The request body is too large");
    }
    if (ec == http::error::header_limit) {
        return ErrorPage(431, L"The request header is too large");
    }
    return ErrorPage(400, L"The request is not valid HTTP");
}

bool IsParseError(const beast::error_code& ec) {
    return ec.category() == beast::error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// Says in the reply what happens to the connection after it, where the client could not
// know: a close it did not ask for, or a kept-alive HTTP/1.0 connection.
void AddConnectionHeader(std::string& response, bool close, unsigned version) {
    std::string_view line;
    if (close) {
        line = "Connection: close\r\n";
    } else if (version < 11) {
        line = "Connection: keep-alive\r\n";
    } else {
        return;
    }
    const std::size_t end = response.find("\r\n\r\n");
    if (end != std::string::npos) {
        response.insert(end + 2, line);
    }
}

// The answer to HEAD is the header block alone.
void KeepHeaderBlockOnly(std::string& response) {
    constexpr std::string_view kHeaderEnd = "\r\n\r\n";
    const std::size_t end = response.find(kHeaderEnd);
    if (end != std::string::npos) {
        response.resize(end + kHeaderEnd.size());
    }
}

std::vector<HttpHeader> HeadersOf(const http::request<http::string_body>& message) {
    std::vector<HttpHeader> headers;
    for (const auto& field : message) {
        headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    return headers;
}

// The address a connection comes from, as the per-peer limit counts it.
std::string PeerOf(const tcp::socket& socket) {
    beast::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    return ec ? std::string() : peer.address().to_string();
}

// Counts the bytes read from a socket, as they arrive, where another loop's thread may look.
class CountingRatePolicy {
public:
    std::atomic<std::size_t>* received = nullptr;

private:
    friend class beast::rate_policy_access;
    static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
    std::size_t available_read_bytes() const noexcept { return kUnlimited; }
    std::size_t available_write_bytes() const noexcept { return kUnlimited; }
    void transfer_read_bytes(std::size_t n) const noexcept {
        received->fetch_add(n, std::memory_order_relaxed);
    }
    void transfer_write_bytes(std::size_t) const noexcept {}
    void on_timer() const noexcept {}
};

// One connection. Its handlers run on its loop's thread only; the accepting loop and Close
// look at it from elsewhere only through the atomics and `Cancel`, under slotsLock.
class Session : public std::enable_shared_from_this<Session> {
public:
    // Requires slotsLock: the session enters the bookkeeping here.
    Session(tcp::socket socket, std::string peer, ConnectionLoop* loop,
            detail::HttpServerCore& server)
        : m_stream(std::move(socket)), m_peer(std::move(peer)), m_loop(loop), m_server(server) {
        m_stream.rate_policy().received = &m_received;
        m_server.sessions.insert(this);
        ++m_server.connectionsPerPeer[m_peer];
        if (m_loop != nullptr) {
            ++m_loop->connections;
        }
    }
    ~Session() {
        std::lock_guard slots(m_server.slotsLock);
        m_server.sessions.erase(this);
        const auto count = m_server.connectionsPerPeer.find(m_peer);
        if (count != m_server.connectionsPerPeer.end() && --count->second == 0) {
            m_server.connectionsPerPeer.erase(count);
        }
        if (m_loop != nullptr) {
            --m_loop->connections;
        }
    }

    // Starts reading on the session's loop.
    void Start() {
        net::post(m_stream.get_executor(), [self = shared_from_this()] { self->DoReadHeader(); });
    }
    // Closes the connection on its loop; a request being answered by then is let finish
    // (the new connection that shed it is one above the limit for that moment). Any thread.
    void Cancel() {
        net::post(m_stream.get_executor(), [self = shared_from_this()] {
            if (!self->m_answering) {
                self->m_stream.close();
            }
        });
    }
    // Closes the connection on its loop, answered or not. Any thread.
    void Close() {
        net::post(m_stream.get_executor(), [self = shared_from_this()] { self->m_stream.close(); });
    }

    // What the shedding judges by: bytes the peer has sent on this connection, including a
    // request head still being read, and whether the connection may be shed at all (not
    // while its request is being answered, nor in its first moments, before a client that
    // behaves has had time to send).
    std::size_t BytesReceived() const { return m_received.load(std::memory_order_relaxed); }
    bool Sheddable(std::chrono::steady_clock::time_point now) const {
        return !m_answering && now - m_opened >= kShedGrace;
    }
    std::chrono::steady_clock::time_point Opened() const { return m_opened; }

private:
    static constexpr std::chrono::milliseconds kShedGrace{250};
    using Stream = beast::basic_stream<tcp, net::any_io_executor, CountingRatePolicy>;

    void DoReadHeader() {
        m_answering = false;
        m_parser.emplace();
        m_parser->body_limit(m_server.options.maxBodyBytes);
        m_parser->header_limit(static_cast<std::uint32_t>(m_server.options.maxHeaderBytes));
        // One deadline for the whole request, head and body: a client that trickles bytes
        // cannot stretch it by sending a little before each read would time out.
        m_stream.expires_after(m_server.options.readTimeout);
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            beast::bind_front_handler(&Session::OnReadHeader, shared_from_this()));
    }

    void OnReadHeader(beast::error_code ec, std::size_t) {
        if (ec) {
            return Fail(ec);
        }
        if (m_parser->is_done()) {
            return Handle();
        }
        if (beast::iequals(m_parser->get()[http::field::expect], "100-continue")) {
            // Clients that ask wait for this before they send the body.
            return net::async_write(
                m_stream, net::buffer(kContinueLine.data(), kContinueLine.size()),
                [self = shared_from_this()](beast::error_code writeError, std::size_t) {
                    if (writeError) {
                        return self->Fail(writeError);
                    }
                    self->DoReadBody();
                });
        }
        DoReadBody();
    }

    void DoReadBody() {
        // The buffer grows only when it is full; one that stayed small from earlier requests
        // would read a long body a few hundred bytes per system call.
        const std::size_t body = static_cast<std::size_t>(m_parser->content_length().value_or(0));
        m_buffer.reserve(std::min(body, kMaxBodyReadBytes));
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&Session::OnReadBody, shared_from_this()));
    }

    void OnReadBody(beast::error_code ec, std::size_t) {
        if (ec) {
            return Fail(ec);
        }
        Handle();
    }

    void Handle() {
        m_answering = true;
        http::request<http::string_body>& message = m_parser->get();
        const bool askedToClose = !message.keep_alive();
        const unsigned version = message.version();
        const bool head = message.method() == http::verb::head;
        HttpRequest request =
            MakeHttpRequest(std::string(message.method_string()), std::string(message.target()),
                            HeadersOf(message), std::move(message.body()));
        const HttpRequestRoute route =
            m_server.route ? m_server.route(request) : HttpRequestRoute::kSocketLoop;
        if (route == HttpRequestRoute::kSocketLoop) {
            return Respond(AnswerOnTheLoop(request), askedToClose, version, head);
        }
        RequestPool& pool =
            route == HttpRequestRoute::kSerialWorker ? *m_server.serialWorker : *m_server.sidePool;
        pool.Post([self = shared_from_this(), request = std::move(request), askedToClose, version,
                   head]() mutable {
            if (self->m_server.stopping) {
                return;  // closing: the connection is being closed, nobody waits for this
            }
            HttpResponse response = Answer(self->m_server.handler, request);
            const auto loop = self->m_stream.get_executor();
            net::post(loop, [self = std::move(self), response = std::move(response), askedToClose,
                             version, head]() mutable {
                self->Respond(std::move(response), askedToClose, version, head);
            });
        });
    }

    HttpResponse AnswerOnTheLoop(const HttpRequest& request) {
        if (m_loop == nullptr) {
            return Answer(m_server.handler, request);
        }
        m_loop->answering = true;
        HttpResponse response = Answer(m_server.handler, request);
        m_loop->answering = false;
        return response;
    }

    static HttpResponse Answer(const HttpRequestHandler& handler, const HttpRequest& request) {
        try {
            return handler(request);
        } catch (...) {
            HttpResponse failed = ErrorPage(500, L"The request could not be completed");
            failed.closeConnection = true;
            return failed;
        }
    }

    void Respond(HttpResponse response, bool askedToClose, unsigned version, bool head) {
        const bool close = askedToClose || response.closeConnection;
        m_reply = std::move(response.bytes);
        AddConnectionHeader(m_reply, close, version);
        if (head) {
            KeepHeaderBlockOnly(m_reply);
        }
        DoWrite(close);
    }

    // A refused request gets its error page; a closed, reset or silent connection just ends.
    void Fail(const beast::error_code& ec) {
        if (!IsParseError(ec)) {
            return;
        }
        m_reply = RefusalFor(ec).bytes;
        DoWrite(true);
    }

    void DoWrite(bool closeAfter) {
        m_answering = true;
        m_stream.expires_after(m_server.options.readTimeout);
        net::async_write(m_stream, net::buffer(m_reply),
                         [self = shared_from_this(), closeAfter](
                             beast::error_code ec, std::size_t) { self->OnWrite(ec, closeAfter); });
    }

    void OnWrite(beast::error_code ec, bool closeAfter) {
        if (ec) {
            return;
        }
        if (closeAfter) {
            beast::error_code ignored;
            m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        DoReadHeader();
    }

    Stream m_stream;
    const std::string m_peer;
    ConnectionLoop* const m_loop;  // null: the accepting loop
    const std::chrono::steady_clock::time_point m_opened = std::chrono::steady_clock::now();
    std::atomic<std::size_t> m_received{0};
    std::atomic<bool> m_answering{false};
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::string m_reply;
    detail::HttpServerCore& m_server;
};

}  // namespace

void detail::HttpServerCore::Accept() {
    acceptor->async_accept(
        [this](beast::error_code ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
}

void detail::HttpServerCore::OnAccept(beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor || !acceptor->is_open()) {
        return;
    }
    if (!ec) {
        // A reply goes out in one write; waiting for the peer's acknowledgement of the last
        // segment before sending the next (Nagle) only adds latency.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::string peer = PeerOf(socket);
        // Both are let go only after slotsLock: a session's last release takes that lock.
        std::shared_ptr<Session> session;
        std::shared_ptr<Session> shed;
        {
            std::lock_guard slots(slotsLock);
            const auto fromPeer = connectionsPerPeer.find(peer);
            const bool peerFull = fromPeer != connectionsPerPeer.end() &&
                                  fromPeer->second >= options.maxConnectionsPerPeer;
            // A peer that holds its share waits for one of its own to end; any other peer
            // gets a slot, if need be the slot of the connection that has sent least.
            bool room = !peerFull && sessions.size() < options.maxConnections;
            if (!peerFull && !room) {
                shed = LeastActive();
                room = shed != nullptr;
            }
            if (room) {
                ConnectionLoop* loop = nullptr;
                tcp::socket moved = MoveToALoop(std::move(socket), loop);
                if (moved.is_open()) {
                    session =
                        std::make_shared<Session>(std::move(moved), std::move(peer), loop, *this);
                }
            }
        }
        if (shed) {
            // The session leaves the count when its aborted handler releases it; the new one
            // comes in at once, one above the limit for that moment.
            shed->Cancel();
        }
        if (session) {
            session->Start();
        }
    }
    Accept();
}

tcp::socket detail::HttpServerCore::MoveToALoop(tcp::socket socket, ConnectionLoop*& loop) {
    if (connectionLoops.empty()) {
        return socket;
    }
    // A loop held by a long request would keep the new client waiting too.
    loop = std::min_element(connectionLoops.begin(), connectionLoops.end(),
                            [](const auto& a, const auto& b) {
                                const bool aHeld = a->answering;
                                const bool bHeld = b->answering;
                                return aHeld != bHeld ? bHeld : a->connections < b->connections;
                            })
               ->get();
    beast::error_code ec;
    const auto protocol = socket.local_endpoint(ec).protocol();
    tcp::socket moved(loop->ioc);
    const int descriptor = ec ? -1 : socket.release(ec);
    if (!ec) {
        moved.assign(protocol, descriptor, ec);
        if (ec) {
            ::close(descriptor);
        }
    }
    return moved;  // closed when the move failed: the connection is dropped
}

std::shared_ptr<Session> detail::HttpServerCore::LeastActive() {
    const auto now = std::chrono::steady_clock::now();
    Session* least = nullptr;
    for (Session* session : sessions) {
        if (!session->Sheddable(now)) {
            continue;
        }
        if (least == nullptr || session->BytesReceived() < least->BytesReceived() ||
            (session->BytesReceived() == least->BytesReceived() &&
             session->Opened() < least->Opened())) {
            least = session;
        }
    }
    // A session whose last owner is letting go (its destructor waits for slotsLock) is leaving
    // anyway and gives no slot yet.
    return least ? least->weak_from_this().lock() : nullptr;
}

void detail::HttpServerCore::CloseAll() {
    stopping = true;
    if (serialWorker) {
        serialWorker->Stop();
    }
    if (sidePool) {
        sidePool->Stop();
    }
    if (acceptor) {
        beast::error_code ignored;
        acceptor->close(ignored);
    }
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard slots(slotsLock);
        for (Session* session : sessions) {
            if (std::shared_ptr<Session> alive = session->weak_from_this().lock()) {
                open.push_back(std::move(alive));
            }
        }
    }
    for (const std::shared_ptr<Session>& session : open) {
        session->Close();
    }
    open.clear();
    work.reset();
    // Let the aborted handlers run so that every session is released here.
    ioc.restart();
    ioc.run();
    for (const std::unique_ptr<ConnectionLoop>& loop : connectionLoops) {
        loop->Finish();
    }
    acceptor.reset();
}

HttpServer::HttpServer(HttpRequestHandler handler, HttpServerOptions options,
                       HttpRequestRouter route)
    : m_impl(std::make_unique<detail::HttpServerCore>(std::move(handler), options,
                                                      std::move(route))) {}

HttpServer::~HttpServer() {
    Close();
}

int HttpServer::Listen(int port, int extraTries) {
    for (int candidate = port; candidate <= port + extraTries && candidate <= kMaxPort;
         ++candidate) {
        beast::error_code ec;
        tcp::acceptor acceptor(m_impl->ioc);
        const tcp::endpoint endpoint(tcp::v4(), static_cast<unsigned short>(candidate));
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) {
            acceptor.set_option(net::socket_base::reuse_address(true), ec);
        }
        if (!ec) {
            acceptor.bind(endpoint, ec);
        }
        if (!ec) {
            acceptor.listen(net::socket_base::max_listen_connections, ec);
        }
        if (!ec) {
            const int opened = acceptor.local_endpoint().port();
            m_impl->acceptor.emplace(std::move(acceptor));
            m_impl->Accept();
            return opened;
        }
    }
    return 0;
}

void HttpServer::RunFor(std::chrono::milliseconds wait) {
    if (m_impl->ioc.stopped()) {
        // A Wake arrived since the last pass: consume it and let the caller look at its flags.
        m_impl->ioc.restart();
        return;
    }
    m_impl->ioc.run_for(wait);
}

void HttpServer::Wake() {
    m_impl->ioc.stop();
}

void HttpServer::Close() {
    if (m_impl->work || m_impl->acceptor) {
        m_impl->CloseAll();
    }
}

}  // namespace torvik::web
