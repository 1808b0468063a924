// File: ui/settings/hub_web_service.h
//
// The running hub's web service as the Web Setting command moves it: started, or restarted
// on the chosen port, or stopped. A port override (the desktop program's --port, a test's 0
// for a port the system picks) replaces every chosen port.
//
//   HubWebService web(controller);
//   ApplyWebSetting(before, chosen, {.document = &document, .profile = &profile, .web = &web});
//
// User-interface thread only.
#pragma once

#include <optional>

#include "ui/core/web_setting_model.h"

namespace torvik::hub {
class HubController;
}

namespace torvik::ui {

class HubWebService final : public IWebServiceControl {
public:
    // `hub` is borrowed and must outlive this object.
    explicit HubWebService(hub::HubController& hub, std::optional<int> portOverride = {})
        : m_hub(hub), m_portOverride(portOverride) {}

    bool RunWebService(int port) override;
    void StopWebService() override;

private:
    hub::HubController& m_hub;
    std::optional<int> m_portOverride;
};

}  // namespace torvik::ui
