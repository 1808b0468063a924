// File: remote/detail/object_stub.h
//
// The server side of one local object that a peer holds: answers wire::Object::call for the
// interfaces of the interface table that the object answers. Arguments are decoded on the
// loop, the method runs on a worker (it may block, or call back into the peer), and the
// answer is encoded on the loop. The object's last reference is let go on a worker too.
//
// Threads: the loop thread (Cap'n Proto calls it there).
#pragma once

#include <memory>
#include <vector>

#include "remote/detail/interface_table.h"

namespace torvik::remote::detail {

class ObjectStub final : public wire::Object::Server {
public:
    // `object` is the local object's IUnknown; the stub holds one reference to it.
    ObjectStub(std::shared_ptr<Session> session, com::ComPtr<com::IUnknown> object);
    ~ObjectStub();

    // The IIDs of the table that the object answers (empty: nothing to marshal).
    const std::vector<com::IID>& Interfaces() const { return m_iids; }
    // The local object's IUnknown.
    const com::ComPtr<com::IUnknown>& Object() const { return m_object; }

protected:
    kj::Promise<void> call(CallContext context) override;
    kj::Promise<void> queryInterface(QueryInterfaceContext context) override;

private:
    struct Answered {
        const InterfaceEntry* entry;
        com::ComPtr<com::IUnknown> pointer;  // the interface pointer, as QueryInterface gave it
    };

    const std::shared_ptr<Session> m_session;
    com::ComPtr<com::IUnknown> m_object;
    std::vector<Answered> m_answered;
    std::vector<com::IID> m_iids;
};

}  // namespace torvik::remote::detail
