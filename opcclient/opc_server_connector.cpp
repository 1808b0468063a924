/*
 * Carries out each request through a ServerConnection or GroupConnection built for that one call
 * and dropped when it returns. Whatever must last between calls therefore lives in the records and
 * their runtimes, while the connector itself keeps just its services. The write methods look at
 * the group's runtime first and turn the request down when there is none.
 */
#include "opcclient/opc_server_connector.h"

#include "app/record_identity.h"
#include "opcclient/group_connection.h"
#include "opcclient/server_connection.h"

namespace torvik::opcclient {

// The services are completed with defaults once, here; the member is const, so later calls on any
// thread read the same set.
OpcServerConnector::OpcServerConnector(ClientServices services)
    : m_services(WithDefaults(std::move(services))) {}

void OpcServerConnector::ConnectWithGroups(app::CVServer& server) {
    ServerConnection(server, m_services).ConnectWithGroups();
}

void OpcServerConnector::DisconnectWithGroups(app::CVServer& server) {
    ServerConnection(server, m_services).DisconnectWithGroups();
}

void OpcServerConnector::AddItems(app::CVGroup& group, std::span<app::CVItem* const> items) {
    GroupConnection(group, m_services).AddItems(items);
}

void OpcServerConnector::RemoveItems(app::CVGroup& group, std::span<app::CVItem* const> items) {
    GroupConnection(group, m_services).RemoveItems(items);
}

void OpcServerConnector::AddGroup(app::CVServer& server, app::CVGroup& group) {
    ServerConnection(server, m_services).AddGroup(group, true);
}

void OpcServerConnector::ReAddItems(app::CVGroup& group) {
    GroupConnection(group, m_services).ReAddItems();
}

app::CVGroup* OpcServerConnector::CloneGroup(app::CVGroup& group) {
    return GroupConnection(group, m_services).Clone();
}

// The group must belong to a server, because its server pointer is dereferenced without a test.
void OpcServerConnector::RemoveGroup(app::CVGroup& group) {
    ServerConnection(*group.Server(), m_services).RemoveGroup(group);
}

void OpcServerConnector::ReleaseServer(app::CVServer& server) {
    ServerConnection(server, m_services).DisconnectWithGroups();
}

com::HRESULT OpcServerConnector::WriteItemSync(app::CVItem& item, const com::VARIANT& value) {
    // A runtime is made only on the threads that own the lists, never from a write thread.
    app::CVGroup* group = item.Group();
    if (group == nullptr || group->Runtime() == nullptr) {
        return com::RPC_E_DISCONNECTED;
    }
    return GroupConnection(*group, m_services).WriteItemSync(item, value);
}

// Unlike the synchronous write, this one accepts a null item and answers false for it.
bool OpcServerConnector::WriteItemAsync20(app::CVItem* item, const com::VARIANT& value) {
    app::CVGroup* group = item != nullptr ? item->Group() : nullptr;
    if (group == nullptr || group->Runtime() == nullptr) {
        return false;
    }
    return GroupConnection(*group, m_services).WriteItemAsync20(item, value);
}

// The message carries the server's record identity, not a pointer, so one that arrives after the
// record is gone finds nothing and returns false.
bool OpcServerConnector::OnServerShutdownMessage(system::LPARAM lParam) {
    auto* server = static_cast<app::CVServer*>(
        app::FindRecord(app::RecordKind::kServer, static_cast<std::uint32_t>(lParam)));
    if (server == nullptr) {
        return false;
    }
    DisconnectWithGroups(*server);
    return true;
}

}  // namespace torvik::opcclient
