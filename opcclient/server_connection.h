// File: opcclient/server_connection.h
//
// ServerConnection: the OPC operations on one CVServer record (the record's own operations
// CVServer::Connect, CVServer::AddGroup ...): turning the ProgID into a CLSID, creating the
// server object with its seven interfaces and the shutdown advise, releasing them again, and
// creating and removing the server's groups. It is a short-lived view on the record; the state
// lives in the record's ServerRuntime.
//
//   ServerConnection connection(server, services);
//   connection.ConnectWithGroups();          // worker thread, during a connection request
//   bool alive = connection.IsAlive();
//   connection.DisconnectWithGroups();
//
// Threads: the user-interface thread or the document's worker thread, never both at once.
// Every outcome is logged; nothing throws.
#pragma once

#include <string_view>

#include "app/server.h"
#include "opcclient/client_services.h"
#include "opcclient/runtime.h"
#include "platform/com/class_factory.h"

namespace torvik::opcclient {

class ServerConnection {
public:
    // `services` (filled, see WithDefaults) must outlive the connection object.
    ServerConnection(app::CVServer& server, const ClientServices& services);

    // Connects the server object only (groups untouched); returns the connected flag. Logs
    // 15000, or 16001, 16000 or 16002.
    bool Connect();
    // Stores `progId` and `remoteMachine` in the record, then connects.
    bool Connect(std::wstring_view progId, std::wstring_view remoteMachine);
    // Releases the interfaces and the shutdown advise; logs 15002 for a connected server.
    void Disconnect();
    // Connect, then every group (even when the connection failed: each reports its failure)
    // is created again and its items added again.
    void ConnectWithGroups();
    // Removes every group from the server (records kept) and disconnects.
    void DisconnectWithGroups();

    // The ProgID's CLSID: locally the class registry, then the OPC DA 2.0 servers' category;
    // remotely the OPC server list object of that machine. E_FAIL or the failing call's code.
    [[nodiscard]] com::HRESULT LookUpClsid(com::CLSID* clsid) const;
    // Connected, IOPCServer set and GetStatus answered.
    bool IsAlive() const;

    // Creates `group` on the server; unless `alreadyListed`, first links it at the head of
    // the group list. Logs 16008 (no connection), 16003 or 15001.
    void AddGroup(app::CVGroup& group, bool alreadyListed);
    // Tears down the group's notifications and items and removes it from the server (16004
    // or 15003); the record stays, unconnected, for its owner to keep or destroy.
    void RemoveGroup(app::CVGroup& group);
    // RemoveGroup for every group in list order, the groups sharing one removal wait.
    void RemoveAllGroups();

    ServerRuntime& Runtime() { return m_runtime; }

private:
    // The server's half of RemoveGroup, once the group's interfaces are detached.
    void RemoveDetachedGroup(app::CVGroup& group);
    [[nodiscard]] com::HRESULT CreateServerObject(const com::CLSID& clsid,
                                                  com::COSERVERINFO* machine);
    [[nodiscard]] com::HRESULT AdviseShutdown();
    void UnadviseShutdown();

    app::CVServer& m_server;
    const ClientServices& m_services;
    ServerRuntime& m_runtime;
};

}  // namespace torvik::opcclient
