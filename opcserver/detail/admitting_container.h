// File: opcserver/detail/admitting_container.h
//
// The connection point container of the server object and of its groups: the platform's own,
// with each call passed through the server's fault hook (ServerSettings::admitCall) first.
#pragma once

#include "opcserver/detail/server_core.h"
#include "platform/com/connection_point.h"

namespace torvik::opcserver::detail {

class AdmittingConnectionPointContainer : public com::ConnectionPointContainer {
public:
    [[nodiscard]] HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** points) override {
        TORVIK_RETURN_IF_FAILED(
            Core().AdmitCall(L"IConnectionPointContainer::EnumConnectionPoints"));
        return ConnectionPointContainer::EnumConnectionPoints(points);
    }
    [[nodiscard]] HRESULT FindConnectionPoint(REFIID iid, com::IConnectionPoint** point) override {
        TORVIK_RETURN_IF_FAILED(
            Core().AdmitCall(L"IConnectionPointContainer::FindConnectionPoint"));
        return ConnectionPointContainer::FindConnectionPoint(iid, point);
    }

protected:
    AdmittingConnectionPointContainer() = default;
    ~AdmittingConnectionPointContainer() = default;

private:
    // The core whose hooks apply: the owner's.
    virtual const ServerCore& Core() const = 0;
};

}  // namespace torvik::opcserver::detail
