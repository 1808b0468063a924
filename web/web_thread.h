// File: web/web_thread.h
//
// CVWebThread: the thread that carries the XML-DA web service. It finds the host's name and
// first IPv4 address, listens on the configured port (or one of the next five when it is
// taken), serves the web root's WSDL file with the service address of the port listened on
// (rewritten in memory) and serves requests until it is stopped. This thread accepts the
// connections and runs the upkeep tick; the HTTP server's socket loops answer the files,
// GetStatus and the reads, its side pool the long reads, and its serial worker the operations
// that change, one at a time (see CVWebHost::Route).
//
//   auto web = std::make_unique<CVWebThread>(std::move(services));   // port 80, no page
//   web->SetPort(8080);
//   web->SetDefaultPage("index.html");
//   if (!web->Start()) web.reset();        // the service stays off
//   ...
//   if (!web->Stop()) web.release();       // still running: leave it to the process end
//
// The owner (the main frame, on the user-interface thread) calls every method but the
// Wait/state queries, which any thread may call.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "web/host_identity.h"
#include "web/http_server.h"
#include "web/web_host.h"

namespace torvik::web {

// What the web thread needs from the program.
struct WebThreadServices {
    std::filesystem::path programFolder;  // the web root is its "www" folder
    WebOperations operations;
    HostLookup lookUpHost;  // empty: LookUpLocalHost
    HttpServerOptions http;
};

enum class WebThreadState {
    kNotStarted,
    kStarting,
    kServing,  // start-up done, with or without a listening socket
    kEnded,
};

class CVWebThread {
public:
    // Further ports tried when the configured one is taken.
    static constexpr int kExtraPortTries = 5;
    // Socket wait per loop pass: the longest a stop takes to be seen when no wake gets
    // through.
    static constexpr std::chrono::milliseconds kSocketWait{1000};
    // How long Stop waits for the thread to end.
    static constexpr std::chrono::milliseconds kStopWait{2020};

    explicit CVWebThread(WebThreadServices services);
    // Stops the thread and waits for it, however long that takes; an owner that must not
    // wait calls Stop first and keeps the object alive when it returns false.
    ~CVWebThread();
    CVWebThread(const CVWebThread&) = delete;
    CVWebThread& operator=(const CVWebThread&) = delete;

    // Before Start only.
    void SetPort(int port) { m_port = port; }
    int GetPort() const { return m_port; }
    void SetDefaultPage(std::string page) { m_defaultPage = std::move(page); }
    // How many of the next ports are tried when the configured one is taken (0: none, for a
    // port the operator named).
    void SetExtraPortTries(int tries) { m_extraPortTries = tries; }
    int ExtraPortTries() const { return m_extraPortTries; }

    // Starts the thread; false when it cannot be started (or was started before).
    [[nodiscard]] bool Start();

    // Sets the stop flag, wakes the loop and waits up to kStopWait for the thread to end.
    // Returns true when it has ended (or never ran).
    bool Stop();

    // Waits until start-up is over or the thread has ended, at most `timeout`; returns the
    // state then.
    WebThreadState WaitForStartup(std::chrono::milliseconds timeout) const;
    WebThreadState State() const;
    // The port listened on; 0 before start-up is over or when no port could be opened.
    int ListeningPort() const { return m_listeningPort.load(); }
    // 1 after a normal end, 0 after a failed start-up.
    int ExitCode() const { return m_exitCode.load(); }

private:
    void ThreadMain();
    int Run();
    void SetState(WebThreadState state);

    WebThreadServices m_services;
    int m_port = 80;
    int m_extraPortTries = kExtraPortTries;
    std::string m_defaultPage;
    std::atomic<std::uint8_t> m_stop{0};
    std::atomic<int> m_listeningPort{0};
    std::atomic<int> m_exitCode{0};
    std::unique_ptr<HttpServer> m_server;  // created by Start, used by the web thread
    std::optional<CVWebHost> m_host;       // built by the web thread during start-up
    std::thread m_thread;

    // Guards m_state; taken alone, never with another lock.
    mutable std::mutex m_stateMutex;
    mutable std::condition_variable m_stateChanged;
    WebThreadState m_state = WebThreadState::kNotStarted;
};

}  // namespace torvik::web
