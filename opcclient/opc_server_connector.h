// File: opcclient/opc_server_connector.h
//
// OpcServerConnector: the project model's IServerConnector (app/server_connector.h) on real
// OPC DA servers. The document calls it for its connection requests (kinds 0 to 3 connect and
// disconnect servers with their groups; kind 4 adds items) and before it destroys records;
// each call is one of the ServerConnection or GroupConnection operations.
//
//   OpcServerConnector connector({.loop = &uiLoop});
//   CVDocument document({.connector = &connector, .loop = &uiLoop});
//   uiLoop.SetMessageHandler([&](UINT message, WPARAM, LPARAM lParam) {
//       if (message == WM_SERVER_SHUTDOWN) { connector.OnServerShutdownMessage(lParam); ... }
//   });
//
// Threads: as IServerConnector says; OnServerShutdownMessage on the user-interface thread.
#pragma once

#include "app/item.h"
#include "app/server_connector.h"
#include "opcclient/client_services.h"
#include "platform/com/variant_types.h"

namespace torvik::opcclient {

class OpcServerConnector final : public app::IServerConnector {
public:
    explicit OpcServerConnector(ClientServices services = {});

    void ConnectWithGroups(app::CVServer& server) override;
    void DisconnectWithGroups(app::CVServer& server) override;
    void AddItems(app::CVGroup& group, std::span<app::CVItem* const> items) override;
    void RemoveItems(app::CVGroup& group, std::span<app::CVItem* const> items) override;
    void AddGroup(app::CVServer& server, app::CVGroup& group) override;
    void ReAddItems(app::CVGroup& group) override;
    app::CVGroup* CloneGroup(app::CVGroup& group) override;
    void RemoveGroup(app::CVGroup& group) override;
    void ReleaseServer(app::CVServer& server) override;

    // The main window's answer to WM_SERVER_SHUTDOWN: disconnects the server named by the
    // message (with its groups) when it still exists. True when one was found; the caller
    // then refreshes the views.
    bool OnServerShutdownMessage(system::LPARAM lParam);

    // The single-item writes of the hub's write-through and of web writes, on the calling
    // thread (any thread). The synchronous write answers the server's result for the item
    // (S_OK once it accepted the value; a failure is logged), RPC_E_DISCONNECTED when the
    // item's group was never created on a server or its server is not connected; the
    // asynchronous 2.0 write answers whether the transaction started (a failure is logged).
    com::HRESULT WriteItemSync(app::CVItem& item, const com::VARIANT& value);
    bool WriteItemAsync20(app::CVItem* item, const com::VARIANT& value);

    const ClientServices& Services() const { return m_services; }

private:
    const ClientServices m_services;
};

}  // namespace torvik::opcclient
