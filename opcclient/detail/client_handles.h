// File: opcclient/detail/client_handles.h
//
// Notifications find their group and items again through the client handles the hub gave the
// server, which are the records' identities. A handle that names no live record of the kind
// (a completion arriving after its items were removed, a confused server) finds nothing.
#pragma once

#include <string>

#include "app/group.h"
#include "app/item.h"
#include "app/record_identity.h"
#include "platform/opc/opc_types.h"

namespace torvik::opcclient::detail {

inline app::CVItem* ItemOfHandle(opc::OPCHANDLE handle) {
    return static_cast<app::CVItem*>(app::FindRecord(app::RecordKind::kItem, handle));
}

inline app::CVGroup* GroupOfHandle(opc::OPCHANDLE handle) {
    return static_cast<app::CVGroup*>(app::FindRecord(app::RecordKind::kGroup, handle));
}

// The name of the group with client handle `handle`; empty when there is none.
inline std::wstring GroupNameOfHandle(opc::OPCHANDLE handle) {
    const app::CVGroup* group = GroupOfHandle(handle);
    return group != nullptr ? group->Name() : std::wstring();
}

// The HRESULT as the messages print it with %08X.
inline com::DWORD HrText(com::HRESULT hr) {
    return static_cast<com::DWORD>(hr);
}

}  // namespace torvik::opcclient::detail
