// File: opcclient/dialogs/server_tools.h
//
// The three server tools without their controls: Enumerate Groups (the names of a server's
// groups by scope, through a name or an object enumerator), Get Group By Name (a group's
// state), and Get Error String (an error code typed in decimal or hexadecimal, and the
// server's text for it).
//
//   ServerTools tools(ServerRuntimeOf(server).server, callServices);
//   std::vector<std::wstring> names = tools.EnumerateGroups(opc::OPC_ENUM_ALL, true);
//   std::optional<GroupStateView> state = tools.GroupByName(names[0]);
//   std::optional<com::DWORD> code = ParseErrorCode(L"0x80004005");
//
// Threads: the user-interface thread; server calls wait at most the services' time-out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "opcclient/dialogs/bounded_call.h"
#include "platform/com/unknown.h"
#include "platform/opc/opc.h"

namespace torvik::opcclient::dialogs {

// Longest group name sent to or taken from the server, and longest typed error code.
inline constexpr std::size_t kMaxToolNameLength = 259;
inline constexpr std::size_t kMaxErrorCodeLength = 10;

struct GroupStateView {
    std::wstring name;
    com::DWORD updateRate = 0;
    com::LONG timeBias = 0;
    float deadband = 0.0f;
    com::DWORD languageId = 0;
    bool active = false;
};

// The group's state from IOPCGroupStateMgt::GetState, its name cut to kMaxToolNameLength.
[[nodiscard]] com::HRESULT ReadGroupState(opc::IOPCGroupStateMgt& state, GroupStateView& out);

// A typed error code: decimal digits only; or, containing an x or X, decimal digits before
// it and hexadecimal digits after it, read as hexadecimal (0xFFFFFFFF when nothing can be
// read). Nullopt for any other text (string 16030).
std::optional<com::DWORD> ParseErrorCode(std::wstring_view text);
// The code as the field shows it afterwards: "0x%08X".
std::wstring ErrorCodeFieldText(com::DWORD code);

class ServerTools {
public:
    // `server` null: every tool answers nothing.
    ServerTools(com::ComPtr<opc::IOPCServer> server, DialogCallServices services)
        : m_server(std::move(server)), m_services(std::move(services)) {}

    // The group names of `scope` (OPC_ENUM_PRIVATE, _PUBLIC, _ALL), by name or by object;
    // empty when the server fails or has none.
    std::vector<std::wstring> EnumerateGroups(opc::OPCENUMSCOPE scope, bool byName);
    // The state of the group `name` (cut to kMaxToolNameLength); nullopt when the look-up
    // or GetState fails.
    std::optional<GroupStateView> GroupByName(const std::wstring& name);
    // The server's text for `code` (locale 0); nullopt when it fails or gives none (16029).
    std::optional<std::wstring> ErrorString(com::DWORD code);

private:
    com::ComPtr<opc::IOPCServer> m_server;
    DialogCallServices m_services;
};

}  // namespace torvik::opcclient::dialogs
