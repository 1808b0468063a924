// File: remote/remote_runtime.h
//
// The remote layer of one process: objects in other processes and on other machines reached
// through CoCreateInstanceEx, and this process's classes served to them. It owns the loop
// thread (remote_loop.h) and every connection.
//
//   RemoteRuntime runtime(ReadRemoteSettings(profile), log);
//   ClassRegistry::Instance().SetRemoteActivator(runtime.Activator());   // client side
//   int port = 0;
//   HRESULT hr = runtime.Listen("127.0.0.1:0", &port);                  // serve our classes
//   hr = runtime.RegisterWithEndpoint("unix:/run/torvik/endpoint.sock", {clsid});
//
// A machine name (remote/machine_name.h) names that machine's activation endpoint, which
// creates the object (itself or in a server program registered with it) and hands back a
// reference; calls then go through proxies of the interfaces of platform/opc.
//
// Listening and connecting: loopback addresses as they are; any other address only with
// mutual TLS (RemoteSettings::tlsFolder), where each side shows a certificate of the trusted
// authority whose name the other allows (RemoteSettings::allowedPeers). Without TLS such a
// listener is refused (E_ACCESSDENIED) and such a machine unreachable; every refused
// connection is logged with the peer's address. Registrations of classes are accepted only
// over a local ("unix:") socket, from programs of the same user.
//
// Threads: every method is free-threaded and blocks until done (at most the call time-out).
// Destroy the runtime after the objects made through it are released; calls on proxies that
// remain then fail with RPC_E_DISCONNECTED.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "remote/remote_settings.h"

namespace torvik::remote {

class RemoteRuntime {
public:
    explicit RemoteRuntime(RemoteSettings settings = {}, RemoteLog log = {});
    RemoteRuntime(const RemoteRuntime&) = delete;
    RemoteRuntime& operator=(const RemoteRuntime&) = delete;
    // Closes every connection and stops the loop.
    ~RemoteRuntime();

    // The activator to install in the class registry.
    std::shared_ptr<com::IRemoteActivator> Activator();

    // Serves the classes of this process's class registry, and of the server programs
    // registered with it, on `address`: "host:port" (port 0 picks a free one, given back in
    // *port) or "unix:/path" (a local socket; registrations are accepted there).
    [[nodiscard]] com::HRESULT Listen(const std::string& address, int* port);

    // Offers `classes` of this process's class registry through the endpoint listening on
    // `address` (a "unix:" socket), and offers them again whenever the endpoint comes back.
    // The result of the first attempt; later attempts go on in the background either way.
    [[nodiscard]] com::HRESULT RegisterWithEndpoint(const std::string& address,
                                                    std::vector<com::CLSID> classes);

    // Ends every connection to peers at once (as a crash of this process would, for tests).
    void CloseAllConnections();

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace torvik::remote
