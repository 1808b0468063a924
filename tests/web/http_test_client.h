// A blocking loopback HTTP client for the web tests: raw bytes out, raw bytes back, so that
// header blocks can be compared byte for byte and malformed requests sent as they are.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace torvik::web::testing {

// One TCP connection to 127.0.0.1:port, from `sourceAddress` (another loopback address, so
// that tests can play several peers) or the system's choice. Reads give up after `timeout`
// (the test then fails on what it got instead of hanging).
class TestConnection {
public:
    explicit TestConnection(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                            const char* sourceAddress = nullptr);
    ~TestConnection();
    TestConnection(const TestConnection&) = delete;
    TestConnection& operator=(const TestConnection&) = delete;

    bool connected() const { return m_socket >= 0; }
    bool Send(std::string_view bytes);
    // Reads one response: the header block and as many body bytes as its Content-Length says
    // (to the end of the connection without one). "" on time-out before any byte.
    std::string ReadResponse();
    // Reads until the server closes the connection; true when it did within the time-out.
    bool ReadUntilClosed(std::string* received = nullptr);

private:
    bool ReadMore();

    int m_socket = -1;
    std::string m_pending;
};

// Sends `request` on a fresh connection and returns the first response.
std::string Exchange(int port, std::string_view request);

// "POST <path> HTTP/1.1" with Host, Content-Length, `extraHeaders` (each ending in CR LF),
// "Connection: close" and the body.
std::string PostRequest(std::string_view path, std::string_view body,
                        std::string_view extraHeaders = {});
std::string GetRequest(std::string_view path, std::string_view extraHeaders = {});

// The parts of a response.
std::string StatusLine(const std::string& response);
std::string HeaderBlock(const std::string& response);  // up to and including CR LF CR LF
std::string Body(const std::string& response);

}  // namespace torvik::web::testing
