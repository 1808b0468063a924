// File: main/service/null_hub_toolkit.h
//
// The toolkit of a hub that publishes no OPC server of its own: every start-up call succeeds
// and nothing is registered. The service runs on it while no toolkit is built in; the items
// are then reachable through XML-DA only.
#pragma once

#include "app/application.h"

namespace torvik::service {

class NullHubServerToolkit final : public app::IHubServerToolkit {
public:
    void UpdateRegistry(const com::GUID&, std::string_view, std::string_view,
                        std::string_view) override {}
    void EnableWriteNotification(app::HubWriteCallbackFunction, bool) override {}
    void SetVendorInfo(std::string_view) override {}
    bool InitOPCServer(const com::GUID&, com::DWORD) override { return true; }
    void UninitOPCServer() override {}
};

}  // namespace torvik::service
