/*
 * Implements the test client on plain POSIX sockets, with helpers that build requests and cut
 * responses apart. Received bytes collect in m_pending; ReadResponse takes one response off its
 * front and leaves the rest for the next call, so several responses on one connection can be read
 * in turn. The connection must be made before sending, and Exchange runs the whole sequence once.
 */
#include "http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace torvik::web::testing {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

std::size_t ContentLengthOf(std::string_view header) {
    // The leading CR LF ties the match to the start of a header line, so "X-Content-Length:" is
    // not taken for it. The name is in lower case because the header is lowered before the search.
    constexpr std::string_view kName = "\r\ncontent-length:";
    std::string lower(header);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::size_t found = lower.find(kName);
    if (found == std::string::npos) {
        return std::string::npos;
    }
    // strtoul skips the blank after the colon and stops at the CR, so "Content-Length: 9" gives 9.
    // A value without digits gives 0, unlike a missing header, which gives npos.
    return std::strtoul(lower.c_str() + found + kName.size(), nullptr, 10);
}

}  // namespace

TestConnection::TestConnection(int port, std::chrono::milliseconds timeout,
                               const char* sourceAddress) {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sourceAddress != nullptr) {
        // The port stays 0, which lets the system pick a free one. The bind has to come before
        // connect, which would otherwise choose the source address itself.
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, sourceAddress, &source.sin_addr);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&source), sizeof source);
    }
    timeval limit{};
    // 1500 ms becomes 1 s and 500000 us. The limit holds for a single recv, not for a whole
    // response, so a slow sender can stretch a read beyond it.
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

TestConnection::~TestConnection() {
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

bool TestConnection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default
        // SIGPIPE would end the test process. send may accept only part of the bytes, hence the
        // loop.
        const ssize_t sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool TestConnection::ReadMore() {
    char buffer[16384];
    const ssize_t received = ::recv(m_socket, buffer, sizeof buffer, 0);
    // A close, an error and a time-out all give false here, and m_pending keeps what it had.
    if (received <= 0) {
        return false;
    }
    m_pending.append(buffer, static_cast<std::size_t>(received));
    return true;
}

std::string TestConnection::ReadResponse() {
    std::size_t headerEnd;
    while ((headerEnd = m_pending.find(kHeaderEnd)) == std::string::npos) {
        if (!ReadMore()) {
            return std::exchange(m_pending, {});
        }
    }
    headerEnd += kHeaderEnd.size();
    // An interim response ("HTTP/1.1 100 Continue") is a header block alone.
    const bool interim = m_pending.size() > 10 && m_pending.compare(8, 2, " 1") == 0;
    // "HTTP/1.1" takes up indexes 0 to 7, so 8 and 9 hold the blank and the first status digit.
    // Without the zero length, a 1xx block, having no Content-Length, would be read to the close
    // and swallow the final response.
    const std::size_t length =
        interim ? 0 : ContentLengthOf(std::string_view(m_pending).substr(0, headerEnd));
    if (length == std::string::npos) {
        while (ReadMore()) {
        }
        return std::exchange(m_pending, {});
    }
    while (m_pending.size() < headerEnd + length && ReadMore()) {
    }
    // If reading stopped early, substr takes what there is, so a short body comes back as a short
    // response.
    std::string response = m_pending.substr(0, headerEnd + length);
    m_pending.erase(0, response.size());
    return response;
}

bool TestConnection::ReadUntilClosed(std::string* received) {
    char buffer[16384];
    for (;;) {
        // Calls recv itself because it must tell an orderly close (0) from a time-out (below 0),
        // which ReadMore does not. A reset counts as closed too. On a time-out the bytes read so
        // far stay in m_pending and the caller's string is left alone.
        const ssize_t count = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == ECONNRESET) {
                break;
            }
            return false;
        }
        m_pending.append(buffer, static_cast<std::size_t>(count));
    }
    if (received != nullptr) {
        *received = std::exchange(m_pending, {});
    }
    return true;
}

std::string Exchange(int port, std::string_view request) {
    TestConnection connection(port);
    if (!connection.Send(request)) {
        return {};
    }
    return connection.ReadResponse();
}

std::string PostRequest(std::string_view path, std::string_view body,
                        std::string_view extraHeaders) {
    std::string request = "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    request += "Content-Type: text/xml; charset=utf-8\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Headers that lacked their final CR LF would run into the "Connection: close" line.
    request += std::string(extraHeaders);
    request += "Connection: close\r\n\r\n";
    request += body;
    return request;
}

std::string GetRequest(std::string_view path, std::string_view extraHeaders) {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           std::string(extraHeaders) + "Connection: close\r\n\r\n";
}

std::string StatusLine(const std::string& response) {
    return response.substr(0, response.find("\r\n"));
}

std::string HeaderBlock(const std::string& response) {
    const std::size_t end = response.find(kHeaderEnd);
    return end == std::string::npos ? response : response.substr(0, end + kHeaderEnd.size());
}

std::string Body(const std::string& response) {
    const std::size_t end = response.find(kHeaderEnd);
    // Without a blank line there is no body, while HeaderBlock returns the whole text in that
    // case.
    return end == std::string::npos ? std::string() : response.substr(end + kHeaderEnd.size());
}

}  // namespace torvik::web::testing
