// File: remote/detail/proxy_core.h
//
// The client side of one object of the peer: a ProxyCore holds the capability, the
// interfaces the object answers and a tear-off per interface asked for (created on the first
// QueryInterface), all sharing one reference count, so that QueryInterface behaves as on the
// real object. Synchronous calls block the caller (never the loop) until the answer or the
// call time-out; callbacks to the peer's sinks are queued instead (Post), one in flight per
// sink, so that a slow client never holds up the server thread that calls it; a client that
// does not take them in time is dropped.
//
// Threads: AddRef, Release, QueryInterface, Call and Post from any thread; the capability
// is touched only on the loop thread, and the last Release destroys the core there.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <capnp/message.h>

#include "platform/com/unknown.h"
#include "remote/detail/session.h"

namespace torvik::remote::detail {

class ProxyCore;

// What all tear-offs share: their core, and the IUnknown they hand out.
class TearOffBase {
public:
    explicit TearOffBase(ProxyCore& core) : m_core(core) {}
    virtual ~TearOffBase() = default;
    virtual com::IUnknown* Unknown() = 0;
    ProxyCore& Core() { return m_core; }

private:
    ProxyCore& m_core;
};

// The base of each interface's proxy: IUnknown goes to the core.
template <class I>
class TearOff : public I, public TearOffBase {
public:
    explicit TearOff(ProxyCore& core) : TearOffBase(core) {}
    [[nodiscard]] HRESULT QueryInterface(const com::IID& iid, void** object) override;
    com::ULONG AddRef() override;
    com::ULONG Release() override;
    com::IUnknown* Unknown() override { return static_cast<I*>(this); }
};

using ArgsBuilder = capnp::List<wire::Value>::Builder;
using OutsReader = capnp::List<wire::Value>::Reader;

// A callback waiting for its turn to go to the peer.
class QueuedCall {
public:
    virtual ~QueuedCall() = default;
    // Fills the request's interface, method and arguments. Loop thread.
    virtual void Fill(wire::Object::CallParams::Builder request, Session& session) = 0;
    // Takes `later` into this one (a newer data change of the same group); false when the two
    // must go separately.
    virtual bool Merge(QueuedCall&) { return false; }
};

// A call whose arguments were encoded when it was made.
class EncodedCall final : public QueuedCall {
public:
    EncodedCall(const com::IID& iid, std::uint16_t method, unsigned argCount,
                const std::function<void(ArgsBuilder, Session&)>& encode, Session& session);
    void Fill(wire::Object::CallParams::Builder request, Session& session) override;

private:
    std::unique_ptr<capnp::MallocMessageBuilder> m_message;
};

class ProxyCore {
public:
    ProxyCore(std::shared_ptr<Session> session, std::shared_ptr<void> connection,
              wire::Object::Client object, std::vector<com::IID> interfaces);
    ProxyCore(const ProxyCore&) = delete;
    ProxyCore& operator=(const ProxyCore&) = delete;

    [[nodiscard]] HRESULT QueryInterface(const com::IID& iid, void** object);
    com::ULONG AddRef();
    com::ULONG Release();

    // Calls a method and waits: the call's HRESULT, or RPC_E_TIMEOUT, RPC_E_DISCONNECTED,
    // RPC_E_CANTCALLOUT_ININPUTSYNCCALL. `decode` runs on the loop while the caller waits,
    // only when the call succeeded.
    [[nodiscard]] HRESULT Call(const com::IID& iid, std::uint16_t method, unsigned argCount,
                               const std::function<void(ArgsBuilder, Session&)>& encode,
                               const std::function<void(OutsReader, Session&)>& decode);

    // Queues a callback; S_OK, or RPC_E_DISCONNECTED once the peer has been dropped.
    [[nodiscard]] HRESULT Post(std::unique_ptr<QueuedCall> call);

    Session& GetSession() { return *m_session; }

    // Writes the peer's own capability into `out` when `session` is the one this proxy came
    // through, so that an object passed back arrives at its peer as the peer's own object;
    // false otherwise, and once the peer was dropped. Loop thread.
    bool ExportBack(Session& session, wire::ObjectRef::Builder out);

private:
    ~ProxyCore();
    com::IUnknown* TearOffFor(const com::IID& iid);
    // QueryInterface for an interface the reference did not list goes to the object, as a
    // COM proxy's does: E_NOINTERFACE from a live one, RPC_E_DISCONNECTED from a lost one.
    HRESULT AskPeer(const com::IID& iid);
    void Pump();
    // Stops all callbacks to the peer's sink. Unless `why` is empty (the peer left), also
    // logs it and ends the client's connection, which releases every object it held.
    void Drop(const std::wstring& why);
    void EndPeer(const std::wstring& why);

    const std::shared_ptr<Session> m_session;
    const std::shared_ptr<void> m_connection;
    wire::Object::Client m_object;  // loop thread only
    const std::vector<com::IID> m_interfaces;
    std::atomic<com::ULONG> m_refs{0};

    // Guards m_tearOffs. A leaf lock. Any thread.
    std::mutex m_tearOffMutex;
    std::map<com::IID, std::unique_ptr<TearOffBase>> m_tearOffs;

    // Guards the callback queue and its flags. A leaf lock: nothing is sent or released while
    // it is held. Any thread.
    std::mutex m_queueMutex;
    std::deque<std::unique_ptr<QueuedCall>> m_queue;
    bool m_inFlight = false;
    bool m_pumpPosted = false;
    bool m_dropped = false;
};

template <class I>
HRESULT TearOff<I>::QueryInterface(const com::IID& iid, void** object) {
    return Core().QueryInterface(iid, object);
}
template <class I>
com::ULONG TearOff<I>::AddRef() {
    return Core().AddRef();
}
template <class I>
com::ULONG TearOff<I>::Release() {
    return Core().Release();
}

}  // namespace torvik::remote::detail
