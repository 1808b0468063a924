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

#include <mutex>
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

inline constexpr const IID& IID_IConnectionPoint = IConnectionPoint::kIid;
inline constexpr const IID& IID_IConnectionPointContainer = IConnectionPointContainer::kIid;
inline constexpr const IID& IID_IEnumConnections = IEnumConnections::kIid;
inline constexpr const IID& IID_IEnumConnectionPoints = IEnumConnectionPoints::kIid;

}  // namespace torvik::com
