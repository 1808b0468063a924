/*
 * Carries calls on a peer's object over Cap'n Proto and owns the reference count and tear-offs
 * behind its local proxy. Two paths lead out: Call encodes, sends and decodes on the loop thread
 * while the caller waits, whereas Post only queues and lets Pump send one callback after another.
 * Each answered callback starts the next Pump, while a time-out, a failed request or a full queue
 * leads to Drop. Drop is final: m_dropped is never reset, the queue is emptied and the capability
 * is replaced by a broken one.
 */
#include "remote/detail/proxy_core.h"

#include <capnp/capability.h>

#include "platform/com/guid.h"
#include "remote/detail/connection.h"
#include "remote/detail/interface_table.h"
#include "remote/variant_codec.h"

namespace torvik::remote::detail {
namespace {

// The first of the two promises to finish wins and exclusiveJoin cancels the other, so after a
// time-out the continuations of the call never run. ProxyCore::Call relies on this, as its
// continuation refers to the caller's stack.
kj::Promise<HRESULT> WithTimeout(kj::Timer& timer, Milliseconds timeout,
                                 kj::Promise<HRESULT> call) {
    return call.exclusiveJoin(
        timer.afterDelay(timeout.count() * kj::MILLISECONDS).then([] { return RPC_E_TIMEOUT; }));
}

}  // namespace

EncodedCall::EncodedCall(const com::IID& iid, std::uint16_t method, unsigned argCount,
                         const std::function<void(ArgsBuilder, Session&)>& encode, Session& session)
    : m_message(std::make_unique<capnp::MallocMessageBuilder>()) {
    auto params = m_message->initRoot<wire::Object::CallParams>();
    params.setIid(GuidBytes(iid));
    params.setMethod(method);
    encode(params.initArgs(argCount), session);
}

void EncodedCall::Fill(wire::Object::CallParams::Builder request, Session&) {
    auto params = m_message->getRoot<wire::Object::CallParams>().asReader();
    request.setIid(params.getIid());
    request.setMethod(params.getMethod());
    request.setArgs(params.getArgs());
}

ProxyCore::ProxyCore(std::shared_ptr<Session> session, std::shared_ptr<void> connection,
                     wire::Object::Client object, std::vector<com::IID> interfaces)
    : m_session(std::move(session)),
      m_connection(std::move(connection)),
      m_object(kj::mv(object)),
      m_interfaces(std::move(interfaces)) {}

ProxyCore::~ProxyCore() = default;

com::ULONG ProxyCore::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

com::ULONG ProxyCore::Release() {
    // fetch_sub gives the count before the call, so 1 there means the last reference went. The
    // acquire half lets that last owner see the other threads' writes before the core is
    // destroyed.
    const com::ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // Always later on the loop, even from the loop: the core may hold the last reference to
    // its connection, which must not go while one of its own callbacks runs.
    if (left == 0)
        m_session->Loop().Post([this] { delete this; });
    return left;
}

HRESULT ProxyCore::QueryInterface(const com::IID& iid, void** object) {
    if (object == nullptr)
        return com::E_POINTER;
    *object = nullptr;
    // Every interface gives the same IUnknown: the tear-off of the first one.
    const com::IID& wanted = iid == com::IID_IUnknown ? m_interfaces.front() : iid;
    com::IUnknown* unknown = TearOffFor(wanted);
    if (unknown == nullptr)
        return AskPeer(iid);
    // TearOffFor adds no reference, so the one the caller must release is taken here.
    AddRef();
    *object = unknown;
    return com::S_OK;
}

HRESULT ProxyCore::AskPeer(const com::IID& iid) {
    const HRESULT hr = m_session->Loop().Run([&]() -> kj::Promise<HRESULT> {
        auto request = m_object.queryInterfaceRequest();
        request.setIid(GuidBytes(iid));
        return WithTimeout(
            m_session->Loop().Timer(), m_session->Settings().callTimeout,
            request.send().then([](auto&& response) -> HRESULT { return response.getHr(); }));
    });
    // From inside a callback the peer cannot be asked; the interface is unknown here anyway.
    return hr == RPC_E_CANTCALLOUT_ININPUTSYNCCALL ? com::E_NOINTERFACE : hr;
}

com::IUnknown* ProxyCore::TearOffFor(const com::IID& iid) {
    if (std::find(m_interfaces.begin(), m_interfaces.end(), iid) == m_interfaces.end())
        return nullptr;
    // The interface list is const and needs no lock; the map does, or two threads could each make
    // a tear-off for one interface. Entries stay until the core goes, so the returned pointer
    // outlives the lock.
    std::lock_guard lock(m_tearOffMutex);
    auto found = m_tearOffs.find(iid);
    if (found == m_tearOffs.end()) {
        const InterfaceEntry* entry = FindInterface(iid);
        if (entry == nullptr)
            return nullptr;
        found = m_tearOffs.emplace(iid, entry->makeProxy(*this)).first;
    }
    return found->second->Unknown();
}

bool ProxyCore::ExportBack(Session& session, wire::ObjectRef::Builder out) {
    if (&session != m_session.get())
        return false;
    {
        // Drop runs on the loop thread, as this does, so the flag cannot change between this check
        // and the use of m_object below.
        std::lock_guard lock(m_queueMutex);
        if (m_dropped)
            return false;
    }
    auto list = out.initInterfaces(static_cast<unsigned>(m_interfaces.size()));
    for (std::size_t i = 0; i < m_interfaces.size(); ++i)
        list.set(static_cast<unsigned>(i), GuidBytes(m_interfaces[i]));
    out.setObject(m_object);
    return true;
}

HRESULT ProxyCore::Call(const com::IID& iid, std::uint16_t method, unsigned argCount,
                        const std::function<void(ArgsBuilder, Session&)>& encode,
                        const std::function<void(OutsReader, Session&)>& decode) {
    RemoteLoop& loop = m_session->Loop();
    return loop.Run([&]() -> kj::Promise<HRESULT> {
        auto request = m_object.callRequest();
        request.setIid(GuidBytes(iid));
        request.setMethod(method);
        encode(request.initArgs(argCount), *m_session);
        auto answer = request.send().then(
            [&, argCount](capnp::Response<wire::Object::CallResults>&& response) -> HRESULT {
                const HRESULT hr = response.getHr();
                if (com::FAILED(hr))
                    return hr;
                auto outs = response.getOuts();
                // The answer must have one slot per argument, so a method with 3 arguments needs 3
                // outs; decode can then index the list by argument.
                if (outs.size() != argCount)
                    return RPC_X_BAD_STUB_DATA;
                // An exception left uncaught here would settle the promise as failed instead of
                // giving the caller one of these HRESULTs.
                try {
                    decode(outs, *m_session);
                } catch (const WireError&) {
                    return RPC_X_BAD_STUB_DATA;
                } catch (const kj::Exception&) {
                    return RPC_X_BAD_STUB_DATA;
                } catch (const std::bad_alloc&) {
                    return com::E_OUTOFMEMORY;
                }
                return hr;
            });
        return WithTimeout(loop.Timer(), m_session->Settings().callTimeout, kj::mv(answer));
    });
}

HRESULT ProxyCore::Post(std::unique_ptr<QueuedCall> call) {
    bool post = false;
    bool overflow = false;
    {
        std::lock_guard lock(m_queueMutex);
        if (m_dropped)
            return com::RPC_E_DISCONNECTED;
        // Only the newest waiting callback may absorb this one, which keeps the order: with A then
        // B queued, an update that would fit A does not pass B. Merging is tried before the limit,
        // so a full queue still takes a call that merges.
        if (!m_queue.empty() && m_queue.back()->Merge(*call)) {
            call.reset();
        } else if (m_queue.size() >= m_session->Settings().maxQueuedCallbacks) {
            // With a limit of 100 and 100 waiting, the next call ends up here; one in flight has
            // left the queue and does not count.
            overflow = true;
        } else {
            m_queue.push_back(std::move(call));
        }
        // One posted Pump serves a whole burst, and while a callback is in flight its completion
        // calls Pump.
        if (!m_pumpPosted && !m_inFlight) {
            m_pumpPosted = true;
            post = true;
        }
    }
    if (overflow || post) {
        AddRef();
        m_session->Loop().Post([this, overflow] {
            if (overflow)
                Drop(L"it has not taken its callbacks (queue full)");
            else
                Pump();
            Release();
        });
    }
    return com::S_OK;
}

void ProxyCore::Pump() {
    std::unique_ptr<QueuedCall> next;
    {
        std::lock_guard lock(m_queueMutex);
        m_pumpPosted = false;
        // A posted Pump can find a callback in flight: if Post runs between a completion clearing
        // m_inFlight and that completion's own Pump, the latter sends and the posted one returns
        // here.
        if (m_inFlight || m_dropped || m_queue.empty())
            return;
        next = std::move(m_queue.front());
        m_queue.pop_front();
        m_inFlight = true;
    }
    auto request = m_object.callRequest();
    next->Fill(request, *m_session);
    request.setQueued(true);
    next.reset();
    // Balanced by the Release attached to the task, which runs when the promise is destroyed,
    // whether it finished, failed or was cancelled.
    AddRef();
    auto sent =
        request.send().then([](capnp::Response<wire::Object::CallResults>&&) { return com::S_OK; });
    RemoteLoop& loop = m_session->Loop();
    loop.Tasks().add(WithTimeout(loop.Timer(), m_session->Settings().callbackTimeout, kj::mv(sent))
                         .then(
                             [this](HRESULT hr) {
                                 {
                                     std::lock_guard lock(m_queueMutex);
                                     m_inFlight = false;
                                 }
                                 if (hr == RPC_E_TIMEOUT)
                                     Drop(L"it has not answered a callback in time");
                                 else
                                     Pump();
                             },
                             [this](kj::Exception&&) {
                                 {
                                     std::lock_guard lock(m_queueMutex);
                                     m_inFlight = false;
                                 }
                                 // The request itself failed, so the empty reason stops the
                                 // callbacks without a log line or EndPeer.
                                 Drop({});
                             })
                         .attach(kj::defer([this] { Release(); })));
}

void ProxyCore::Drop(const std::wstring& why) {
    // Filled under the lock but destroyed at the end of the function, so the destructors of queued
    // calls run without it.
    std::deque<std::unique_ptr<QueuedCall>> dropped;
    {
        std::lock_guard lock(m_queueMutex);
        if (m_dropped)
            return;
        m_dropped = true;
        dropped.swap(m_queue);
    }
    // Must come before m_object is replaced, since EndPeer sends it to a relaying endpoint to name
    // the sink.
    if (!why.empty())
        EndPeer(why);
    m_object = wire::Object::Client(
        capnp::newBrokenCap(KJ_EXCEPTION(DISCONNECTED, "the client was dropped")));
}

void ProxyCore::EndPeer(const std::wstring& why) {
    auto& connection = *std::static_pointer_cast<Connection>(m_connection);
    if (m_session->Relayed()) {
        // The endpoint knows which of its connections the sink came through; ours carries
        // every client of this process that it relays.
        m_session->Log(L"A remote client behind the endpoint at " + m_session->Peer() +
                       L" was dropped because " + why + L"; the endpoint ends its connection.");
        auto request = connection.Remote().dropClientRequest();
        request.setSink(m_object);
        m_session->Loop().Tasks().add(request.send().ignoreResult());
        return;
    }
    m_session->Log(L"The remote client at " + m_session->Peer() + L" was dropped because " + why +
                   L"; its connection is closed.");
    connection.Close();
}

}  // namespace torvik::remote::detail
