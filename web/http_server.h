// File: web/http_server.h
//
// The HTTP server of the web service: listens on all local IPv4 addresses, reads requests
// with a time-out and a body limit, hands each complete request to the handler and writes
// the bytes it returns. The thread that calls `RunFor` accepts connections; with one socket
// loop it also carries them, with more each connection is carried by one of the server's own
// loop threads. A request is answered on the loop that read it, on the side pool or on the
// serial worker, as its route says (see the constructor); a slow client only waits on its
// loop, it never blocks it.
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

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "web/http_request.h"

namespace torvik::web {

namespace detail {
struct HttpServerCore;  // the Beast side, in web/detail/http_server_beast.cpp
}

// Socket loops a server runs unless told otherwise: one per hardware thread, up to four; past
// that the requests' own work, not the sockets, decides the rate.
inline std::size_t DefaultSocketLoops() {
    constexpr std::size_t kMostByDefault = 4;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostByDefault);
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
    // Loops that carry the connections, each on a thread of its own; with one, the thread
    // that runs `RunFor` carries them too. The side pool has as many threads.
    std::size_t socketLoops = DefaultSocketLoops();
};

// Turns one request into its response. Must not throw; with a route function, called on
// several threads at once.
using HttpRequestHandler = std::function<HttpResponse(const HttpRequest&)>;

// Where a request is answered.
enum class HttpRequestRoute {
    // On the loop that read it, at once with the other loops' requests: cheap requests, so
    // that the connections sharing the loop wait only briefly.
    kSocketLoop,
    // On a thread of the side pool, at once with any other request: long requests that may
    // run concurrently, so that no loop is held by them.
    kSidePool,
    // On the serial worker: one at a time, in the order they arrive.
    kSerialWorker,
};
using HttpRequestRouter = std::function<HttpRequestRoute(const HttpRequest&)>;

class HttpServer {
public:
    // Without `route`, every request is answered on its loop. With it, the loops go on
    // accepting, reading, shedding and answering while requests run on the pool or the
    // worker; the route function is called on the loops, at once.
    HttpServer(HttpRequestHandler handler, HttpServerOptions options,
               HttpRequestRouter route = nullptr);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on the first of the ports `port` ... `port + extraTries` that can be opened
    // (port 0: one the system chooses). Returns the port listened on, or 0 when none opened.
    int Listen(int port, int extraTries);

    // Accepts connections (with one loop: does all socket work) for at most `wait`; returns
    // early after `Wake`. No connection is taken in before the first call.
    void RunFor(std::chrono::milliseconds wait);

    // Makes a running or the next `RunFor` return at once. Any thread may call it.
    void Wake();

    // Closes the listener and every connection, lets the requests in hand end (queued ones
    // are dropped) and ends the server's threads. Call on the thread that runs `RunFor`.
    void Close();

private:
    std::unique_ptr<detail::HttpServerCore> m_impl;
};

}  // namespace torvik::web
