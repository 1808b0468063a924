// File: opcclient/dialogs/server_properties.h
//
// The server property sheet without its controls: the General page's fields of a new
// connection (and connecting it), the Status page's text, and the Interfaces pages of the
// server and group sheets (which interfaces are required and which the connected object
// holds).
//
//   std::unique_ptr<app::CVServer> server =
//       ConnectNewServer({L"Torvik.Simulation.1", L""}, clientServices, callServices);
//   if (server) document.NewServer(std::move(server));
//   std::wstring text = ServerStatusText(*server, callServices);
//
// Threads: the user-interface thread; server calls wait at most the services' time-out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/group.h"
#include "app/server.h"
#include "opcclient/client_services.h"
#include "opcclient/dialogs/bounded_call.h"

namespace torvik::opcclient::dialogs {

// Longest server name (ProgID) and server node the General page takes.
inline constexpr std::size_t kMaxServerNameLength = 256;
inline constexpr std::size_t kMaxServerNodeLength = 256;

struct NewServerFields {
    std::wstring serverName;  // ProgID
    std::wstring serverNode;  // remote machine as typed; empty: this machine
};

// Why the fields cannot make a server: empty when they can. An empty name adds nothing
// (no text either); an over-long one names its limit.
std::wstring NewServerFieldsError(const NewServerFields& fields);

// OK on the New Server Connection page: a new server record for the fields, connected (a
// failure to connect is logged and the record is still returned, to be added unconnected).
// Null when the fields make no server. A connection that outlasts the time-out is left to
// finish on its own record, and an unconnected record of the same name is returned.
std::unique_ptr<app::CVServer> ConnectNewServer(const NewServerFields& fields,
                                                const ClientServices& clientServices,
                                                const DialogCallServices& callServices);

// The Status page: ProgID, remote machine and, when the server answers GetStatus, vendor,
// times, state, group count and version; "Unable to determine status" otherwise.
std::wstring ServerStatusText(app::CVServer& server, const DialogCallServices& services);

// Whether the server answers GetStatus within the time-out (the dialogs' "alive").
bool IsServerAlive(app::CVServer& server, const DialogCallServices& services);

struct InterfaceRow {
    std::wstring name;
    bool required = false;
    bool supported = false;
};

std::vector<InterfaceRow> ServerInterfaceRows(app::CVServer& server);
std::vector<InterfaceRow> GroupInterfaceRows(app::CVGroup& group);

}  // namespace torvik::opcclient::dialogs
