// File: opcserver/detail/live_servers.h
//
// The server objects of one ServerHost that are alive: each adds itself when made and takes
// itself out in its destructor, so the host can reach them without keeping them alive.
#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "platform/com/unknown.h"

namespace torvik::opcserver {
class OpcServer;
}

namespace torvik::opcserver::detail {

class LiveServers {
public:
    void Add(OpcServer* server);
    void Remove(OpcServer* server);
    // A reference to every server that is not already being destroyed.
    std::vector<com::ComPtr<OpcServer>> Snapshot() const;
    std::size_t Count() const;

private:
    // Guards m_servers. Taken inside nothing else; OpcServer::TryAddRef is the only call made
    // while it is held. Any thread.
    mutable std::mutex m_mutex;
    std::set<OpcServer*> m_servers;
};

}  // namespace torvik::opcserver::detail
