/*
 * Builds the table of marshalled interfaces and uses it to pass objects between processes. Export
 * wraps a local object in an ObjectStub and lists the interfaces it answers; Import turns such a
 * reference into a proxy limited to the interfaces this side also has in its table.
 */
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

void Session::Export(com::IUnknown* object, wire::ObjectRef::Builder out) {
    com::ComPtr<com::IUnknown> identity;
    if (com::FAILED(object->QueryInterface(com::IID_IUnknown, identity.ReleaseAndGetVoidAddress())))
        identity = com::ComPtr<com::IUnknown>(object);
    auto stub = kj::heap<ObjectStub>(shared_from_this(), std::move(identity));
    // Read before the stub is moved into the message below.
    const std::vector<com::IID> iids = stub->Interfaces();
    auto list = out.initInterfaces(static_cast<unsigned>(iids.size()));
    for (std::size_t i = 0; i < iids.size(); ++i)
        list.set(static_cast<unsigned>(i), GuidBytes(iids[i]));
    out.setObject(kj::mv(stub));
}

com::ComPtr<com::IUnknown> Session::Import(wire::ObjectRef::Reader in) {
    std::vector<com::IID> iids;
    for (auto bytes : in.getInterfaces()) {
        const auto iid = GuidFromBytes(bytes);
        Require(iid.has_value());
        // A well-formed but unknown id is skipped, while a malformed one rejects the whole
        // reference. At least one known interface must remain.
        if (FindInterface(*iid) != nullptr)
            iids.push_back(*iid);
    }
    Require(!iids.empty() && in.hasObject());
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
