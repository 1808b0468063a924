/*
 * Keeps the sinks connected to an object and hands the object copies of them to call. Advise
 * stores the interface pointer the sink answers with under a new cookie; Unadvise and
 * DisconnectAll take connections out again. The list is touched only under the point's lock, and
 * enumerators and Sinks work on copies made under it.
 */
#include "platform/com/connection_point.h"

#include <utility>

#include "platform/com/detail/guard.h"
#include "platform/com/enumerators.h"

namespace torvik::com {
namespace {

struct StoredConnection {
    ComPtr<IUnknown> sink;
    DWORD cookie = 0;
};

// Hands out CONNECTDATA with an AddRef'ed sink, which the caller releases.
struct CopyConnectDataPolicy {
    using Stored = StoredConnection;
    using Out = CONNECTDATA;
    // The raw pointer needs a reference of its own, which FreeOut gives back. Advise stores no
    // null sink, so there is no null check.
    static HRESULT CopyOut(const StoredConnection& from, CONNECTDATA* to) {
        to->pUnk = from.sink.Get();
        to->pUnk->AddRef();
        to->dwCookie = from.cookie;
        return S_OK;
    }
    static void FreeOut(CONNECTDATA* item) { std::exchange(item->pUnk, nullptr)->Release(); }
};

using ConnectionEnumerator = VectorEnumerator<IEnumConnections, CopyConnectDataPolicy>;
using ConnectionPointEnumerator =
    VectorEnumerator<IEnumConnectionPoints, CopyComPtrPolicy<IConnectionPoint>>;

}  // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& container, REFIID sinkIid,
                                 std::size_t maxConnections)
    : m_container(container), m_sinkIid(sinkIid), m_maxConnections(maxConnections) {}

ConnectionPoint::~ConnectionPoint() {
    (void)DisconnectAll();
}

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
    return QueryInterfaceAmong<IConnectionPoint>(this, iid, object);
}

ULONG ConnectionPoint::AddRef() {
    return m_container.AddRef();
}

ULONG ConnectionPoint::Release() {
    return m_container.Release();
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (iid == nullptr)
        return E_POINTER;
    *iid = m_sinkIid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (container == nullptr)
        return E_POINTER;
    m_container.AddRef();
    *container = &m_container;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie != nullptr)
        *cookie = 0;
    if (sink == nullptr || cookie == nullptr)
        return E_POINTER;
    void* asSink = nullptr;
    // This calls into the sink, so it runs before the lock is taken. Success with a null pointer
    // counts as a refusal too, which keeps null sinks out of the list.
    if (FAILED(sink->QueryInterface(m_sinkIid, &asSink)) || asSink == nullptr) {
        return CONNECT_E_CANNOTCONNECT;
    }
    // The sink interface derives from IUnknown first, so its pointer is an IUnknown pointer.
    auto owned = ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(asSink));
    // `owned` lives outside the lambda, so when the limit is reached the sink's reference is
    // dropped after the lock is released.
    return detail::GuardHresult([&] {
        std::lock_guard lock(m_mutex);
        if (m_maxConnections != 0 && m_connections.size() >= m_maxConnections) {
            return CONNECT_E_ADVISELIMIT;
        }
        // After cookie 0xFFFFFFFF the unsigned counter wraps to 0, and this makes the next cookie
        // 1.
        if (m_nextCookie == 0)
            m_nextCookie = 1;  // 0 means "no connection" to callers
        m_connections.push_back(Connection{std::move(owned), m_nextCookie++});
        *cookie = m_connections.back().cookie;
        return S_OK;
    });
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    ComPtr<IUnknown> released;  // let go after the lock: the sink's Release may call back
    std::lock_guard lock(m_mutex);
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->cookie == cookie) {
            // `released` is declared before the lock and so destroyed after it. Moving the sink
            // out first means that erase has nothing to release under the lock.
            released = std::move(it->sink);
            m_connections.erase(it);
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (connections == nullptr)
        return E_POINTER;
    *connections = nullptr;
    return detail::GuardHresult([&] {
        std::vector<StoredConnection> items;
        {
            // The lock ends with this block, before the enumerator is created. The items hold
            // their own references, so a later Unadvise neither shortens the enumeration nor frees
            // a sink in it.
            std::lock_guard lock(m_mutex);
            for (const Connection& connection : m_connections) {
                items.push_back(StoredConnection{connection.sink, connection.cookie});
            }
        }
        *connections = ConnectionEnumerator::Create(std::move(items)).Detach();
        return S_OK;
    });
}

bool ConnectionPoint::HasConnections() const {
    std::lock_guard lock(m_mutex);
    return !m_connections.empty();
}

// The copies hold references, so the caller can use them without the lock; a sink disconnected
// meanwhile may still be called once more.
std::vector<ComPtr<IUnknown>> ConnectionPoint::Sinks() const {
    std::lock_guard lock(m_mutex);
    std::vector<ComPtr<IUnknown>> sinks;
    sinks.reserve(m_connections.size());
    for (const Connection& connection : m_connections)
        sinks.push_back(connection.sink);
    return sinks;
}

std::size_t ConnectionPoint::DisconnectAll() {
    std::vector<Connection> released;
    {
        std::lock_guard lock(m_mutex);
        // The swap empties the list under the lock, and the sinks are released when `released` is
        // destroyed, after it.
        released.swap(m_connections);
    }
    return released.size();
}

HRESULT ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points == nullptr)
        return E_POINTER;
    *points = nullptr;
    return detail::GuardHresult([&] {
        std::vector<ComPtr<IConnectionPoint>> items;
        // Each ComPtr takes a reference that the point passes on to the container, so the
        // enumerator keeps the owner alive.
        for (ConnectionPoint* point : m_points)
            items.emplace_back(point);
        *points = ConnectionPointEnumerator::Create(std::move(items)).Detach();
        return S_OK;
    });
}

HRESULT ConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (point == nullptr)
        return E_POINTER;
    *point = nullptr;
    for (ConnectionPoint* candidate : m_points) {
        if (candidate->SinkIid() == iid) {
            candidate->AddRef();
            *point = candidate;
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

}  // namespace torvik::com
