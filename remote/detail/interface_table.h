// File: remote/detail/interface_table.h
//
// The interfaces that cross a process boundary, one entry each: how to make the proxy
// tear-off for a ProxyCore, and how a stub prepares a call of one of its methods on the
// local object. The entries come from the method descriptors of server_interfaces.cpp and
// group_interfaces.cpp.
#pragma once

#include <memory>
#include <vector>

#include "remote/detail/method.h"

namespace torvik::remote::detail {

struct InterfaceEntry {
    com::IID iid;
    std::unique_ptr<TearOffBase> (*makeProxy)(ProxyCore& core);
    // A call of method `method` on `target` (a pointer to this interface); null for a
    // method number the interface does not have. Throws WireError for bad arguments.
    std::unique_ptr<PendingCall> (*prepare)(void* target, std::uint16_t method,
                                            capnp::List<wire::Value>::Reader args,
                                            Session& session);
};

// Every marshalled interface, in no particular order.
const std::vector<InterfaceEntry>& InterfaceTable();
const InterfaceEntry* FindInterface(const com::IID& iid);

// The entries of one interface, built from its proxy class and method descriptors.
template <class I, class Proxy, class... Methods>
InterfaceEntry EntryOf() {
    return InterfaceEntry{I::kIid,
                          [](ProxyCore& core) -> std::unique_ptr<TearOffBase> {
                              return std::make_unique<Proxy>(core);
                          },
                          [](void* target, std::uint16_t method,
                             capnp::List<wire::Value>::Reader args, Session& session) {
                              std::unique_ptr<PendingCall> call;
                              auto prepare = [&](auto* descriptor) {
                                  using M = std::remove_pointer_t<decltype(descriptor)>;
                                  if (method == M::kIndex)
                                      call = std::make_unique<PendingCallOf<M>>(
                                          com::ComPtr<I>(static_cast<I*>(target)), args, session);
                              };
                              (prepare(static_cast<Methods*>(nullptr)), ...);
                              return call;
                          }};
}

std::vector<InterfaceEntry> ServerInterfaceEntries();
std::vector<InterfaceEntry> GroupInterfaceEntries();

}  // namespace torvik::remote::detail
