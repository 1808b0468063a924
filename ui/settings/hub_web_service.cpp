/*
 * Forwards start and stop to the hub, where even an override of 0 wins.
 */
#include "ui/settings/hub_web_service.h"

#include "hub/hub_controller.h"

namespace torvik::ui {

bool HubWebService::RunWebService(int port) {
    return m_hub.RestartWeb(m_portOverride.value_or(port));
}

void HubWebService::StopWebService() {
    m_hub.StopWeb();
}

}  // namespace torvik::ui
