// The HTTP server on Boost.Beast: one io_context run by the caller of RunFor, a listener
// and sessions kept alive by their pending handlers, a time-out before every read and
// write, and a fresh parser with the body and header limits for every request.

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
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

class Session;

}  // namespace

struct detail::HttpServerCore {
    HttpServerCore(HttpRequestHandler requestHandler, HttpServerOptions serverOptions,
                   HttpQuickRequest quickRequest)
        : handler(std::move(requestHandler)),
          quick(std::move(quickRequest)),
          options(serverOptions) {
        if (quick) {
            worker = std::thread([this] { workerIoc.run(); });
        }
    }
    // Lets the request in hand end and skips the queued ones, then ends the worker.
    void StopWorker() {
        stopping = true;
        workerWork.reset();
        if (worker.joinable()) {
            worker.join();
        }
    }

    void Accept();
    void OnAccept(beast::error_code ec, tcp::socket socket);
    // Makes room for one more connection by closing the open one that has sent least; false
    // when every open connection is too young or busy to judge.
    bool ShedOne();
    void CloseAll();

    HttpRequestHandler handler;
    HttpQuickRequest quick;
    const HttpServerOptions options;
    net::io_context ioc{1};
    // The worker runs the handler for requests that are not quick; its results are posted
    // back to `ioc`, so sessions are only ever touched on the loop's thread.
    net::io_context workerIoc{1};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> workerWork{
        net::make_work_guard(workerIoc)};
    std::thread worker;
    std::atomic<bool> stopping{false};
    // Keeps RunFor waiting for its whole time even without a listener.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work{
        net::make_work_guard(ioc)};
    std::optional<tcp::acceptor> acceptor;
    std::unordered_set<Session*> sessions;  // open connections; touched on the io thread only
    std::unordered_map<std::string, std::size_t> connectionsPerPeer;  // by peer address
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

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::string peer, detail::HttpServerCore& server)
        : m_stream(std::move(socket)), m_peer(std::move(peer)), m_server(server) {
        m_server.sessions.insert(this);
        ++m_server.connectionsPerPeer[m_peer];
    }
    ~Session() {
        m_server.sessions.erase(this);
        const auto count = m_server.connectionsPerPeer.find(m_peer);
        if (count != m_server.connectionsPerPeer.end() && --count->second == 0) {
            m_server.connectionsPerPeer.erase(count);
        }
    }

    void Start() { DoReadHeader(); }
    void Cancel() { m_stream.close(); }

    // What the shedding judges by: bytes the peer has sent on this connection, including a
    // request head still being read, and whether the connection may be shed at all (not
    // while its request is being answered, nor in its first moments, before a client that
    // behaves has had time to send).
    std::size_t BytesReceived() const { return m_bytesConsumed + m_buffer.size(); }
    bool Sheddable(std::chrono::steady_clock::time_point now) const {
        return !m_answering && now - m_opened >= kShedGrace;
    }
    std::chrono::steady_clock::time_point Opened() const { return m_opened; }

private:
    static constexpr std::chrono::milliseconds kShedGrace{250};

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

    void OnReadHeader(beast::error_code ec, std::size_t bytes) {
        m_bytesConsumed += bytes;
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
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&Session::OnReadBody, shared_from_this()));
    }

    void OnReadBody(beast::error_code ec, std::size_t bytes) {
        m_bytesConsumed += bytes;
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
        if (!m_server.quick || m_server.quick(request)) {
            return Respond(Answer(m_server.handler, request), askedToClose, version, head);
        }
        net::post(m_server.workerIoc, [self = shared_from_this(), request = std::move(request),
                                       askedToClose, version, head]() mutable {
            if (self->m_server.stopping) {
                return;  // the loop's thread waits in StopWorker and touches nothing meanwhile
            }
            HttpResponse response = Answer(self->m_server.handler, request);
            net::io_context& loop = self->m_server.ioc;
            net::post(loop, [self = std::move(self), response = std::move(response), askedToClose,
                             version, head]() mutable {
                self->Respond(std::move(response), askedToClose, version, head);
            });
        });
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

    beast::tcp_stream m_stream;
    const std::string m_peer;
    const std::chrono::steady_clock::time_point m_opened = std::chrono::steady_clock::now();
    std::size_t m_bytesConsumed = 0;
    bool m_answering = false;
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
        const auto fromPeer = connectionsPerPeer.find(peer);
        const bool peerFull = fromPeer != connectionsPerPeer.end() &&
                              fromPeer->second >= options.maxConnectionsPerPeer;
        // A peer that holds its share waits for one of its own to end; any other peer gets
        // a slot, if need be the slot of the connection that has sent least.
        if (!peerFull && (sessions.size() < options.maxConnections || ShedOne())) {
            std::make_shared<Session>(std::move(socket), std::move(peer), *this)->Start();
        }
    }
    Accept();
}

bool detail::HttpServerCore::ShedOne() {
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
    if (least == nullptr) {
        return false;
    }
    // The session leaves the count when its aborted handler releases it; the new one may
    // come in at once, one above the limit for that moment.
    least->Cancel();
    return true;
}

void detail::HttpServerCore::CloseAll() {
    StopWorker();
    if (acceptor) {
        beast::error_code ignored;
        acceptor->close(ignored);
    }
    for (Session* session : std::vector<Session*>(sessions.begin(), sessions.end())) {
        session->Cancel();
    }
    work.reset();
    // Let the aborted handlers run so that every session is released here.
    ioc.restart();
    ioc.run();
    acceptor.reset();
}

HttpServer::HttpServer(HttpRequestHandler handler, HttpServerOptions options,
                       HttpQuickRequest quick)
    : m_impl(std::make_unique<detail::HttpServerCore>(std::move(handler), options,
                                                      std::move(quick))) {}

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
