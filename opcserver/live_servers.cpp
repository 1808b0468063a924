/*
 * Keeps raw pointers to the living servers under one mutex; Snapshot turns them into references
 * the caller can use after the lock is gone.
 */
#include "opcserver/live_servers.h"

#include "opcserver/opc_server.h"

namespace torvik::opcserver {

void LiveServers::Add(OpcServer* server) {
    std::lock_guard lock(m_mutex);
    m_servers.insert(server);
}

void LiveServers::Remove(OpcServer* server) {
    std::lock_guard lock(m_mutex);
    m_servers.erase(server);
}

std::vector<com::ComPtr<OpcServer>> LiveServers::Snapshot() const {
    std::vector<com::ComPtr<OpcServer>> servers;
    std::lock_guard lock(m_mutex);
    // A destructor that has begun waits for this mutex in Remove, so each pointer in the set can
    // still be asked.
    for (OpcServer* server : m_servers)
        if (server->TryAddRef())
            servers.push_back(com::ComPtr<OpcServer>::Attach(server));
    return servers;
}

std::size_t LiveServers::Count() const {
    std::lock_guard lock(m_mutex);
    return m_servers.size();
}

}  // namespace torvik::opcserver
