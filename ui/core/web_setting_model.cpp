/*
 * Carries an accepted web setting to the document, the profile and then the running service, if
 * there is one. The port travels as an unchecked index and is range-checked only when turned into
 * a port or a list selection. Storing comes before the service call, so the setting is kept even
 * when the service cannot start.
 */
#include "ui/core/web_setting_model.h"

#include "app/document.h"
#include "platform/system/profile.h"

namespace torvik::ui {
namespace {

constexpr std::wstring_view kOpcSection = L"OPC";
constexpr std::wstring_view kWhichPortKey = L"WhichPort";

}  // namespace

int WebPortFromIndex(int index) {
    return index >= 0 && static_cast<std::size_t>(index) < kWebPorts.size()
               ? kWebPorts[static_cast<std::size_t>(index)]
               : kWebPorts[0];
}

int WebPortIndex(const system::IProfile& profile) {
    return profile.GetInt(kOpcSection, kWhichPortKey, 0);
}

std::array<std::wstring, kWebPorts.size()> WebSettingModel::PortTexts() {
    std::array<std::wstring, kWebPorts.size()> texts;
    for (std::size_t i = 0; i < kWebPorts.size(); ++i) {
        texts[i] = std::to_wstring(kWebPorts[i]);
    }
    return texts;
}

int WebSettingModel::SelectedPortIndex() const {
    // Unlike WebPortFromIndex, an index outside the list gives no selection instead of the first
    // port: a stored 7 selects nothing, though it maps to port 80.
    return m_setting.portIndex >= 0 &&
                   static_cast<std::size_t>(m_setting.portIndex) < kWebPorts.size()
               ? m_setting.portIndex
               : -1;
}

WebSetting WebSettingModel::Accept(int index) {
    m_setting.portIndex = index;
    return m_setting;
}

bool ApplyWebSetting(const WebSetting& previous, const WebSetting& chosen,
                     const WebSettingServices& services) {
    // Both fields count, so a new port index is stored even while the service stays switched off.
    if (chosen == previous) {
        return false;
    }
    services.document->SetWebEnabled(chosen.enabled ? 1 : 0);
    services.document->SetModified(true);
    services.profile->WriteInt(kOpcSection, kWhichPortKey, chosen.portIndex);
    services.profile->Flush();
    if (services.web == nullptr) {
        return true;
    }
    if (chosen.enabled) {
        services.web->RunWebService(WebPortFromIndex(chosen.portIndex));
    } else {
        services.web->StopWebService();
    }
    return true;
}

}  // namespace torvik::ui
