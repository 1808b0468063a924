// File: opcclient/dialogs/server_list.h
//
// The "Available servers" list of the New Server Connection page: the ProgIDs of the OPC DA
// servers of one OPC DA version, found on this machine through the component
// categories, on another machine through its OPC server list object, and, when that object
// cannot be created there, in the local class registry (logged as an error event). The
// entry equal to the typed server name is selected.
//
//   ServerList list(callServices);
//   list.Refresh(ServerType::kDa20, L"", L"Torvik.Simulation.1");
//   for (const ServerListEntry& entry : list.Entries()) ...
//   std::wstring name = list.SelectedProgId().value_or(typedName);
//
// Threads: the user-interface thread; the machine's answers are awaited for at most the
// services' time-out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "opcclient/dialogs/bounded_call.h"
#include "platform/com/guid.h"

namespace torvik::opcclient::dialogs {

enum class ServerType { kDa10, kDa20 };

// The component category of servers of `type`.
const com::CATID& CategoryOf(ServerType type);

struct ServerListEntry {
    std::wstring progId;
    std::wstring userType;  // from a server list object; empty otherwise
};

// Text of the error event when a machine's server list object cannot be created.
inline constexpr std::wstring_view kServerListFailedText = L"Failed to Execute OPCEnum.exe";

class ServerList {
public:
    explicit ServerList(DialogCallServices services) : m_services(std::move(services)) {}

    // Lists the servers of `type`: this machine's when `node` is empty, else those of the
    // machine `node` names (as typed). Selects the entry whose ProgID equals `serverName`
    // exactly.
    void Refresh(ServerType type, std::wstring_view node, std::wstring_view serverName);

    const std::vector<ServerListEntry>& Entries() const { return m_entries; }
    std::optional<std::size_t> Selected() const { return m_selected; }
    void Select(std::size_t index);
    // The selected entry's ProgID, which goes into the server name field.
    std::optional<std::wstring> SelectedProgId() const;

private:
    void ListLocal(const com::CATID& category);
    // False when the machine's server list object could not be created.
    bool ListRemote(const com::CATID& category, std::wstring_view node);
    void ListRegistry();
    void SelectName(std::wstring_view serverName);

    DialogCallServices m_services;
    std::vector<ServerListEntry> m_entries;
    std::optional<std::size_t> m_selected;
};

}  // namespace torvik::opcclient::dialogs
