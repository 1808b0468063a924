// File: opcserver/server_host.h
//
// One OPC DA server class as its owner runs it (the hub's own server, the simulation
// server): the settings and address space that every client's server object shares, the
// class registration (CLSID, ProgID, the DA 1.0 and 2.0 categories and the "OPC" marker key
// under the ProgID), and the server objects alive at the moment, so that the owner can ask
// every client to let go before it stops.
//
//   ServerHost host(settings, space);
//   HRESULT hr = host.Register(L"Velmora.Torvik.1", L"Velmora.Torvik", L"Torvik hub");
//   ...  // clients create server objects with CoCreateInstanceEx
//   host.RequestShutdown(L"The hub is closing.");
//   host.Unregister();
//
// Threads: every method is free-threaded; the host outlives the objects it made only as far
// as the address space goes (each object keeps the space alive on its own).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "opcserver/address_space.h"
#include "opcserver/live_servers.h"
#include "opcserver/opc_server.h"
#include "opcserver/server_settings.h"
#include "platform/com/class_registry.h"

namespace torvik::opcserver {

class ServerHost {
public:
    ServerHost(ServerSettings settings, std::shared_ptr<IAddressSpace> space);
    ServerHost(const ServerHost&) = delete;
    ServerHost& operator=(const ServerHost&) = delete;
    // Unregisters the class; objects already made live on.
    ~ServerHost();

    // Registers the class under the settings' CLSID in both DA categories. E_INVALIDARG when
    // the CLSID or ProgID is taken (or this host is registered already).
    [[nodiscard]] HRESULT Register(std::wstring progId, std::wstring versionIndependentProgId,
                                   std::wstring description);
    void Unregister();

    // A new server object, as the class factory hands it to a client.
    com::ComPtr<OpcServer> CreateServer();

    // Calls IOPCShutdown::ShutdownRequest on the advised sinks of every live server object;
    // returns how many were called. `reason` may be null.
    std::size_t RequestShutdown(LPCWSTR reason);
    // The server objects alive now.
    std::size_t ServerCount() const;

private:
    const ServerSettings m_settings;
    const std::shared_ptr<IAddressSpace> m_space;
    const std::shared_ptr<LiveServers> m_live;

    // Guards m_cookie. A leaf: the class registry is called outside it. Owner threads.
    mutable std::mutex m_mutex;
    com::ClassCookie m_cookie = 0;
};

}  // namespace torvik::opcserver
