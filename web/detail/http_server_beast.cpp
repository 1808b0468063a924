// The HTTP server on Boost.Beast: one io_context run by the caller of RunFor, a listener
// and sessions kept alive by their pending handlers, a time-out before every read and
// write, and a fresh parser with the body and header limits for every request.

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>
#include <string>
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
    HttpServerCore(HttpRequestHandler requestHandler, HttpServerOptions serverOptions)
        : handler(std::move(requestHandler)), options(serverOptions) {}

    void Accept();
    void OnAccept(beast::error_code ec, tcp::socket socket);
    void CloseAll();

    HttpRequestHandler handler;
    const HttpServerOptions options;
    net::io_context ioc{1};
    // Keeps RunFor waiting for its whole time even without a listener.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work{
        net::make_work_guard(ioc)};
    std::optional<tcp::acceptor> acceptor;
    std::unordered_set<Session*> sessions;  // open connections; touched on the io thread only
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

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, detail::HttpServerCore& server)
        : m_stream(std::move(socket)), m_server(server) {
        m_server.sessions.insert(this);
    }
    ~Session() { m_server.sessions.erase(this); }

    void Start() { DoReadHeader(); }
    void Cancel() { m_stream.close(); }

private:
    void DoReadHeader() {
        m_parser.emplace();
        m_parser->body_limit(m_server.options.maxBodyBytes);
        m_parser->header_limit(static_cast<std::uint32_t>(m_server.options.maxHeaderBytes));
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
            m_stream.expires_after(m_server.options.readTimeout);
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
        m_stream.expires_after(m_server.options.readTimeout);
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
        bool close = true;
        try {
            http::request<http::string_body>& message = m_parser->get();
            close = !message.keep_alive();
            HttpResponse response = m_server.handler(
                MakeHttpRequest(std::string(message.method_string()), std::string(message.target()),
                                HeadersOf(message), std::move(message.body())));
            close = close || response.closeConnection;
            m_reply = std::move(response.bytes);
            if (message.method() == http::verb::head) {
                KeepHeaderBlockOnly(m_reply);
            }
        } catch (...) {
            m_reply = ErrorPage(500, L"The request could not be completed").bytes;
            close = true;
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
    if (!ec && sessions.size() < options.maxConnections) {
        std::make_shared<Session>(std::move(socket), *this)->Start();
    }
    Accept();
}

void detail::HttpServerCore::CloseAll() {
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

HttpServer::HttpServer(HttpRequestHandler handler, HttpServerOptions options)
    : m_impl(std::make_unique<detail::HttpServerCore>(std::move(handler), options)) {}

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
