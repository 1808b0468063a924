// Fixtures shared by the web tests: a scratch folder, an HTTP server run on its own thread
// on an ephemeral loopback port, and operations that echo what they received.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/http_server.h"
#include "web/web_host.h"

namespace torvik::web::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        static std::atomic<int> s_counter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("torvik-web-" + std::to_string(::getpid()) + "-" + std::to_string(++s_counter));
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

    void Write(const std::filesystem::path& relative, const std::string& content) const {
        const std::filesystem::path file = m_path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

private:
    std::filesystem::path m_path;
};

// An HttpServer listening on 127.0.0.1 at a port the system chose, run by its own thread.
class ServerThread {
public:
    explicit ServerThread(HttpRequestHandler handler, HttpServerOptions options = {},
                          HttpRequestRouter route = nullptr)
        : m_server(std::move(handler), options, std::move(route)) {
        m_port = m_server.Listen(0, 0);
        m_thread = std::thread([this] {
            while (!m_stop) {
                m_server.RunFor(std::chrono::milliseconds(1000));
            }
            m_server.Close();
        });
    }
    ~ServerThread() {
        m_stop = true;
        m_server.Wake();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    HttpServer m_server;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Operations that answer "<Name>request</Name>" and remember which ones ran.
class EchoOperations {
public:
    WebOperations Make() {
        WebOperations operations;
        for (std::string_view name : kFormNames) {
            if (name == "GetConfig") {
                continue;
            }
            const std::wstring tag(name.begin(), name.end());
            operations.operations[std::string(name)] = [this, tag](std::wstring_view request) {
                std::lock_guard lock(m_mutex);
                m_called.push_back(tag);
                return L"<" + tag + L">" + std::wstring(request) + L"</" + tag + L">";
            };
        }
        operations.configurationText = [] { return std::wstring(L"<Project/>"); };
        return operations;
    }
    std::vector<std::wstring> called() const {
        std::lock_guard lock(m_mutex);
        return m_called;
    }

private:
    mutable std::mutex m_mutex;  // guards m_called: the server thread writes, the test reads
    std::vector<std::wstring> m_called;
};

// `reply` as the server sends it to a client that asked to close the connection.
inline std::string Closing(std::string reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? reply : reply.insert(end + 2, "Connection: close\r\n");
}

}  // namespace torvik::web::testing
