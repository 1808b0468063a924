// File: servers/serverlist/opc_server_list.h
//
// The OPC server list object of this machine (CLSID_OpcServerList, IOPCServerList): lists
// the classes of the class registry by component category and names them, so that clients
// find OPC servers the way they would on a remote machine. Register it once at start-up.
//
//   ClassCookie cookie = 0;
//   HRESULT hr = RegisterOpcServerList(&cookie);
//   ...
//   ComPtr<IOPCServerList> list;
//   hr = CoCreateInstance(CLSID_OpcServerList, nullptr, CLSCTX_SERVER, IOPCServerList::kIid,
//                         list.ReleaseAndGetVoidAddress());
//
// Threads: free-threaded; the object holds no state of its own.
#pragma once

#include "platform/com/class_registry.h"
#include "platform/opc/opc_server_list.h"

namespace torvik::serverlist {

inline constexpr const wchar_t* kOpcServerListProgId = L"OPC.ServerList.1";

// Registers the server list class in the process's class registry; E_INVALIDARG when it is
// registered already.
[[nodiscard]] com::HRESULT RegisterOpcServerList(com::ClassCookie* cookie);

// A new server list object answering from the class registry.
com::ComPtr<opc::IOPCServerList> MakeOpcServerList();

}  // namespace torvik::serverlist
