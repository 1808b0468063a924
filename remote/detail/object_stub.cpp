#include "remote/detail/object_stub.h"

#include <kj/async.h>

namespace torvik::remote::detail {
namespace {

// Releases on a worker: a final release may run a destructor that waits for a thread which
// itself waits for the loop.
template <class T>
void ReleaseOffLoop(RemoteLoop& loop, T value) {
    // The job empties the holder into a local, so the release happens inside the job, wherever the
    // lambda itself is destroyed later.
    auto holder = std::make_shared<T>(std::move(value));
    loop.Work([holder] { T gone = std::move(*holder); });
}

}  // namespace

ObjectStub::ObjectStub(std::shared_ptr<Session> session, com::ComPtr<com::IUnknown> object)
    : m_session(std::move(session)), m_object(std::move(object)) {
    for (const InterfaceEntry& entry : InterfaceTable()) {
        com::ComPtr<com::IUnknown> pointer;
        if (com::SUCCEEDED(
                m_object->QueryInterface(entry.iid, pointer.ReleaseAndGetVoidAddress())) &&
            pointer) {
            // Typed as IUnknown, the pointer still holds the address returned for entry.iid, which
            // `prepare` casts back to that interface.
            m_answered.push_back({&entry, std::move(pointer)});
            m_iids.push_back(entry.iid);
        }
    }
}

ObjectStub::~ObjectStub() {
    m_session->Forget(this);
    ReleaseOffLoop(m_session->Loop(), std::move(m_answered));
    ReleaseOffLoop(m_session->Loop(), std::move(m_object));
}

kj::Promise<void> ObjectStub::queryInterface(QueryInterfaceContext context) {
    m_session->Loop().KeepPolling();
    const auto iid = GuidFromBytes(context.getParams().getIid());
    HRESULT hr = com::E_NOINTERFACE;
    if (iid) {
        com::ComPtr<com::IUnknown> answer;
        hr = m_object->QueryInterface(*iid, answer.ReleaseAndGetVoidAddress());
        // An interface the table cannot carry is as good as none to the peer.
        if (com::SUCCEEDED(hr))
            hr = com::E_NOINTERFACE;
        if (answer)
            ReleaseOffLoop(m_session->Loop(), std::move(answer));
    }
    context.getResults().setHr(hr);
    return kj::READY_NOW;
}

kj::Promise<void> ObjectStub::call(CallContext context) {
    auto params = context.getParams();
    const auto iid = GuidFromBytes(params.getIid());
    const Answered* target = nullptr;
    for (const Answered& answered : m_answered) {
        if (iid && answered.entry->iid == *iid)
            target = &answered;
    }
    std::shared_ptr<PendingCall> pending;
    HRESULT refused = com::E_NOINTERFACE;
    if (target != nullptr) {
        try {
            pending = target->entry->prepare(target->pointer.Get(), params.getMethod(),
                                             params.getArgs(), *m_session);
            refused = pending ? com::S_OK : RPC_X_BAD_STUB_DATA;
        } catch (const WireError&) {
            refused = RPC_X_BAD_STUB_DATA;
        } catch (const kj::Exception&) {
            refused = RPC_X_BAD_STUB_DATA;  // a message that overruns itself
        } catch (const std::bad_alloc&) {
            refused = com::E_OUTOFMEMORY;
        }
    }
    if (!pending) {
        context.getResults().setHr(refused);
        return kj::READY_NOW;
    }
    RemoteLoop& loop = m_session->Loop();
    return loop.OffLoop([pending] { pending->Invoke(); }, !params.getQueued())
        .then([session = m_session, context, pending]() mutable {
            auto results = context.getResults();
            results.setHr(pending->Result());
            if (com::FAILED(pending->Result()))
                return;
            try {
                pending->Encode(results.initOuts(context.getParams().getArgs().size()), *session);
            } catch (const std::bad_alloc&) {
                results.setHr(com::E_OUTOFMEMORY);
            }
        })
        .attach(
            kj::defer([&loop, pending]() mutable { ReleaseOffLoop(loop, std::move(pending)); }));
}

}  // namespace torvik::remote::detail
