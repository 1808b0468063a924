// File: platform/com/connection_point.h
//
// Connection points: how an object calls back into its clients. A client finds the point for
// a sink interface through IConnectionPointContainer::FindConnectionPoint, passes its sink to
// IConnectionPoint::Advise and receives a cookie, which Unadvise takes to end the connection.
//
// This header also offers `ConnectionPoint`, a reusable point for one sink interface, and
// `ConnectionPointContainer`, which servers and groups embed to answer the container
// interface for the points they own.
//
//   ComPtr<IConnectionPoint> point;
//   HRESULT hr = container->FindConnectionPoint(IOPCDataCallback::kIid,
//   point.ReleaseAndGetAddressOf()); DWORD cookie = 0; hr = point->Advise(sink, &cookie);
//   ...
//   hr = point->Unadvise(cookie);
#pragma once

#include <cstddef>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/com/unknown.h"

namespace torvik::com {

class IConnectionPointContainer;

// One connection: the sink (AddRef'ed when handed out) and its cookie.
struct CONNECTDATA {
    IUnknown* pUnk = nullptr;
    DWORD dwCookie = 0;
};

class IEnumConnections : public IUnknown {
public:
    static constexpr IID kIid{
        0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

    [[nodiscard]] virtual HRESULT Next(ULONG count, CONNECTDATA* out, ULONG* fetched) = 0;
    [[nodiscard]] virtual HRESULT Skip(ULONG count) = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT Clone(IEnumConnections** copy) = 0;

protected:
    ~IEnumConnections() = default;
};

class IConnectionPoint : public IUnknown {
public:
    static constexpr IID kIid{
        0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

    // The IID of the sink interface this point calls.
    [[nodiscard]] virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    // The container that owns this point (AddRef'ed).
    [[nodiscard]] virtual HRESULT GetConnectionPointContainer(
        IConnectionPointContainer** container) = 0;
    // Connects `sink`, which must answer the sink interface; CONNECT_E_CANNOTCONNECT if it does
    // not, CONNECT_E_ADVISELIMIT when the point takes no more connections.
    [[nodiscard]] virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    // Ends a connection; CONNECT_E_NOCONNECTION for a cookie that is not connected.
    [[nodiscard]] virtual HRESULT Unadvise(DWORD cookie) = 0;
    [[nodiscard]] virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

protected:
    ~IConnectionPoint() = default;
};

class IEnumConnectionPoints : public IUnknown {
public:
    static constexpr IID kIid{
        0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

    [[nodiscard]] virtual HRESULT Next(ULONG count, IConnectionPoint** out, ULONG* fetched) = 0;
    [[nodiscard]] virtual HRESULT Skip(ULONG count) = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

class IConnectionPointContainer : public IUnknown {
public:
    static constexpr IID kIid{
        0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

    [[nodiscard]] virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    // The point for sink interface `iid` (AddRef'ed), or CONNECT_E_NOCONNECTION.
    [[nodiscard]] virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// A connection point for one sink interface, embedded as a member of the object that
// implements IConnectionPointContainer. It shares that object's lifetime: its AddRef and
// Release go to the container, so a client holding the point keeps the container alive.
// Cookies start at 1 and increase. Free-threaded; sinks are never called or released while
// the point's lock is held, so a sink may Unadvise from inside a callback.
//
//   class Server final : public IOPCServer, public ConnectionPointContainer, public RefCount {
//       Server() : m_shutdown(*this, IOPCShutdown::kIid) { AddConnectionPoint(m_shutdown); }
//       ConnectionPoint m_shutdown;
//   };
//   for (const auto& sink : m_shutdown.SinksAs<IOPCShutdown>()) (void)sink->ShutdownRequest(why);
class ConnectionPoint final : public IConnectionPoint {
public:
    // Takes no more than `maxConnections` connections (0: no limit).
    ConnectionPoint(IConnectionPointContainer& container, REFIID sinkIid,
                    std::size_t maxConnections = 0);
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    ~ConnectionPoint();

    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    [[nodiscard]] HRESULT GetConnectionInterface(IID* iid) override;
    [[nodiscard]] HRESULT GetConnectionPointContainer(
        IConnectionPointContainer** container) override;
    [[nodiscard]] HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    [[nodiscard]] HRESULT Unadvise(DWORD cookie) override;
    [[nodiscard]] HRESULT EnumConnections(IEnumConnections** connections) override;

    const IID& SinkIid() const { return m_sinkIid; }
    bool HasConnections() const;
    // The connected sinks at this moment, each as the sink interface, for firing a callback.
    std::vector<ComPtr<IUnknown>> Sinks() const;
    template <class Sink>
    std::vector<ComPtr<Sink>> SinksAs() const {
        static_assert(std::is_base_of_v<IUnknown, Sink>);
        std::vector<ComPtr<Sink>> sinks;
        for (const ComPtr<IUnknown>& sink : Sinks())
            sinks.emplace_back(static_cast<Sink*>(sink.Get()));
        return sinks;
    }
    // Drops every connection (the owner is shutting down); returns how many there were.
    std::size_t DisconnectAll();

private:
    struct Connection {
        ComPtr<IUnknown> sink;  // the result of QueryInterface for the sink interface
        DWORD cookie = 0;
    };

    IConnectionPointContainer& m_container;
    const IID m_sinkIid;
    const std::size_t m_maxConnections;
    // Guards the two members below. Leaf lock: no sink is called or released while it is held.
    // Any thread.
    mutable std::mutex m_mutex;
    std::vector<Connection> m_connections;
    DWORD m_nextCookie = 1;
};

// Implements IConnectionPointContainer over the ConnectionPoint members of the object that
// derives from it; that object still implements IUnknown and answers QueryInterface for
// IConnectionPointContainer. Points are added in its constructor and live as long as it.
class ConnectionPointContainer : public IConnectionPointContainer {
public:
    [[nodiscard]] HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    [[nodiscard]] HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

protected:
    ConnectionPointContainer() = default;
    ~ConnectionPointContainer() = default;
    // Registers a point; called only while the owner is being constructed.
    void AddConnectionPoint(ConnectionPoint& point) { m_points.push_back(&point); }

private:
    std::vector<ConnectionPoint*> m_points;  // members of the owner, fixed after construction
};

inline constexpr const IID& IID_IConnectionPoint = IConnectionPoint::kIid;
inline constexpr const IID& IID_IConnectionPointContainer = IConnectionPointContainer::kIid;
inline constexpr const IID& IID_IEnumConnections = IEnumConnections::kIid;
inline constexpr const IID& IID_IEnumConnectionPoints = IEnumConnectionPoints::kIid;

}  // namespace torvik::com
