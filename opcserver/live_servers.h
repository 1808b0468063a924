// File: opcserver/live_servers.h
//
// The server objects of one server class that are alive: each object made with the list
// (OpcServer::Create) adds itself and takes itself out in its destructor, so that the owner
// of the class can reach them, to ask their clients to let go, without keeping them alive.
//
//   auto live = std::make_shared<LiveServers>();
//   ComPtr<OpcServer> server = OpcServer::Create(settings, space, live);
//   for (const ComPtr<OpcServer>& each : live->Snapshot())
//       each->RequestShutdown(L"Maintenance");
#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "platform/com/unknown.h"

namespace torvik::opcserver {

class OpcServer;

class LiveServers {
public:
    // For OpcServer's constructor and destructor.
    void Add(OpcServer* server);
    void Remove(OpcServer* server);
    // A reference to every server that is not already being destroyed.
    std::vector<com::ComPtr<OpcServer>> Snapshot() const;
    std::size_t Count() const;

private:
    // Guards m_servers. A leaf: OpcServer::TryAddRef is the only call made while it is held.
    // Any thread.
    mutable std::mutex m_mutex;
    std::set<OpcServer*> m_servers;
};

}  // namespace torvik::opcserver
