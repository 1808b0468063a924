// File: web/http_server.h
//
// The HTTP server of the web service: listens on all local IPv4 addresses, reads requests
// with a time-out and a body limit, hands each complete request to the handler and writes
// the bytes it returns. All socket work runs on the thread that calls `RunFor`; requests are
// handled one at a time, on that thread or on the server's worker (see the constructor); a
// slow client only waits on that loop, it never blocks it.
//
//   HttpServer server([&](const HttpRequest& r) { return host.Handle(r); }, {});
//   server.Listen(8080, 5);
//   while (!stop) server.RunFor(std::chrono::milliseconds(1000));
//
// Requests the server refuses before any handler sees them: a body over `maxBodyBytes`
// (413, never read whole), a header block over `maxHeaderBytes` (431), bytes that are not
// HTTP (400); a connection that sends no complete request within `readTimeout` is closed.
// Slots are shared out so that a few peers cannot hold them all (see HttpServerOptions).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "web/http_request.h"

namespace torvik::web {

namespace detail {
struct HttpServerCore;  // the Beast side, in web/detail/http_server_beast.cpp
}

struct HttpServerOptions {
    // The largest request body read; clients post whole SOAP envelopes, a few KiB as a rule.
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
    // The largest request line plus header block.
    std::size_t maxHeaderBytes = 16 * 1024;
    // Time a client has for a whole request, head and body (counted from the end of the
    // previous reply on a kept-alive connection), and for taking the reply.
    std::chrono::milliseconds readTimeout{15000};
    // Connections open at once. When all are taken, a new connection takes the slot of the
    // open one that has sent least (never one being answered or just opened); when none can
    // be shed, the new one is closed.
    std::size_t maxConnections = 256;
    // Connections one peer address may hold at once; a further one is closed when accepted.
    std::size_t maxConnectionsPerPeer = 32;
};

// Turns one request into its response. Must not throw.
using HttpRequestHandler = std::function<HttpResponse(const HttpRequest&)>;
// Whether a request is answered on the socket loop itself (cheap requests such as a status
// query); every other request goes to the server's one worker thread.
using HttpQuickRequest = std::function<bool(const HttpRequest&)>;

class HttpServer {
public:
    // Without `quick`, every request is answered on the thread that runs `RunFor`. With it,
    // requests it does not call quick are handled one at a time, in the order they arrive, on
    // a worker thread of the server, so that the loop goes on accepting, reading, shedding
    // and answering quick requests while a long one runs.
    HttpServer(HttpRequestHandler handler, HttpServerOptions options,
               HttpQuickRequest quick = nullptr);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on the first of the ports `port` ... `port + extraTries` that can be opened
    // (port 0: one the system chooses). Returns the port listened on, or 0 when none opened.
    int Listen(int port, int extraTries);

    // Does socket work for at most `wait`; returns early after `Wake`.
    void RunFor(std::chrono::milliseconds wait);

    // Makes a running or the next `RunFor` return at once. Any thread may call it.
    void Wake();

    // Closes the listener and every connection. Call on the thread that runs `RunFor`.
    void Close();

private:
    std::unique_ptr<detail::HttpServerCore> m_impl;
};

}  // namespace torvik::web
