#include "remote/detail/interface_table.h"

#include "remote/detail/object_stub.h"

namespace torvik::remote::detail {

const std::vector<InterfaceEntry>& InterfaceTable() {
    // Built on first use and never changed afterwards, so pointers to entries, as returned by
    // FindInterface and kept by ObjectStub, stay valid.
    static const std::vector<InterfaceEntry> table = [] {
        std::vector<InterfaceEntry> entries = ServerInterfaceEntries();
        for (InterfaceEntry& entry : GroupInterfaceEntries())
            entries.push_back(entry);
        return entries;
    }();
    return table;
}

const InterfaceEntry* FindInterface(const com::IID& iid) {
    for (const InterfaceEntry& entry : InterfaceTable()) {
        if (entry.iid == iid)
            return &entry;
    }
    return nullptr;
}

namespace {

capnp::ClientHook& Innermost(capnp::ClientHook& hook) {
    capnp::ClientHook* inner = &hook;
    for (;;) {
        KJ_IF_MAYBE (resolved, inner->getResolved()) {
            inner = resolved;
        } else {
            return *inner;
        }
    }
}

}  // namespace

const void* HookIdentityOf(capnp::Capability::Client client) {
    return &Innermost(*capnp::ClientHook::from(kj::mv(client)));
}

const void* ConnectionBrandOf(capnp::Capability::Client client) {
    return Innermost(*capnp::ClientHook::from(kj::mv(client))).getBrand();
}

void Session::Export(com::IUnknown* object, wire::ObjectRef::Builder out) {
    com::ComPtr<com::IUnknown> identity;
    if (com::FAILED(object->QueryInterface(com::IID_IUnknown, identity.ReleaseAndGetVoidAddress())))
        identity = com::ComPtr<com::IUnknown>(object);
    if (auto* proxy = dynamic_cast<TearOffBase*>(identity.Get());
        proxy != nullptr && proxy->Core().ExportBack(*this, out))
        return;
    auto owned = kj::heap<ObjectStub>(shared_from_this(), std::move(identity));
    ObjectStub* stub = owned.get();
    const std::vector<com::IID> iids = stub->Interfaces();
    auto list = out.initInterfaces(static_cast<unsigned>(iids.size()));
    for (std::size_t i = 0; i < iids.size(); ++i)
        list.set(static_cast<unsigned>(i), GuidBytes(iids[i]));
    wire::Object::Client client(kj::mv(owned));
    m_exports[HookIdentityOf(client)] = stub;
    out.setObject(kj::mv(client));
}

void Session::Forget(const ObjectStub* stub) {
    std::erase_if(m_exports, [stub](const auto& entry) { return entry.second == stub; });
}

com::ComPtr<com::IUnknown> Session::Import(wire::ObjectRef::Reader in) {
    std::vector<com::IID> iids;
    for (auto bytes : in.getInterfaces()) {
        const auto iid = GuidFromBytes(bytes);
        Require(iid.has_value());
        if (FindInterface(*iid) != nullptr)
            iids.push_back(*iid);
    }
    Require(!iids.empty() && in.hasObject());
    const auto own = m_exports.find(HookIdentityOf(in.getObject()));
    if (own != m_exports.end())
        return own->second->Object();
    std::shared_ptr<void> connection = Connection();
    if (!connection)
        return nullptr;
    auto* core =
        new ProxyCore(shared_from_this(), std::move(connection), in.getObject(), std::move(iids));
    com::IUnknown* unknown = nullptr;
    static_cast<void>(core->QueryInterface(com::IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    return com::ComPtr<com::IUnknown>::Attach(unknown);
}

}  // namespace torvik::remote::detail
