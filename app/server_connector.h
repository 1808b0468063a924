// File: app/server_connector.h
//
// The seam between the project model and the OPC client layer: everything the document needs
// done on source servers. The model links, unlinks and destroys records itself; the connector
// does only the server side and must leave the lists as it found them, except where an
// operation says it links a record.
//
// Threads: ConnectWithGroups, DisconnectWithGroups and AddItems are called on the document's
// worker thread while the user-interface thread waits (connection requests), and AddItems
// also on the user-interface thread; everything else on the user-interface thread. Never on
// two threads at once. Implementations must not throw.
#pragma once

#include <span>

namespace torvik::app {

class CVGroup;
class CVItem;
class CVServer;

class IServerConnector {
public:
    virtual ~IServerConnector() = default;

    // Connects the server, then creates each of its groups on it and adds their items again.
    virtual void ConnectWithGroups(CVServer& server) = 0;
    // Removes the server's groups from it, keeping the records, and disconnects it.
    virtual void DisconnectWithGroups(CVServer& server) = 0;
    // Adds `items`, already published and linked into `group`, to the source server.
    virtual void AddItems(CVGroup& group, std::span<CVItem* const> items) = 0;
    // Removes `items` of `group` from the source server before the model destroys them.
    virtual void RemoveItems(CVGroup& group, std::span<CVItem* const> items) = 0;
    // Creates `group`, already linked into `server`, on the source server.
    virtual void AddGroup(CVServer& server, CVGroup& group) = 0;
    // Adds the items of `group` to the source server again, in batches.
    virtual void ReAddItems(CVGroup& group) = 0;
    // Clones `group` on its source server; returns the new group, linked into the same
    // server with its items, or null when the server refused.
    virtual CVGroup* CloneGroup(CVGroup& group) = 0;
    // Removes `group` from its source server before the model destroys it.
    virtual void RemoveGroup(CVGroup& group) = 0;
    // Removes every group from the source server and disconnects, before the model destroys
    // the server with its groups and items.
    virtual void ReleaseServer(CVServer& server) = 0;
};

// The connector used until the OPC client layer installs its own: no server is ever
// reached and clones fail.
IServerConnector& NullServerConnector();

}  // namespace torvik::app
