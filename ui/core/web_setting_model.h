// File: ui/core/web_setting_model.h
//
// The Web Setting dialog without the dialog, and what its OK changes. The dialog offers
// the ports 80, 81, 8080, 8086 and 8088 by index and a switch for the web service; the port
// list is enabled only while the switch is on. Applying a changed setting stores the switch
// in the document (saved with the project as EnableWeb, so the document is marked
// modified) and the port index as "OPC"/"WhichPort", and moves the running web service at
// once: it is started, restarted on the new port or stopped.
//
//   WebSettingModel model(document.WebEnabled() != 0, WebPortIndex(profile));
//   ... the dialog edits model ...
//   ApplyWebSetting(model.Result(), {.document = &doc, .profile = &profile, .web = &hub});
//
// User-interface thread only.
#pragma once

#include <array>
#include <string>

namespace torvik::app {
class CVDocument;
}
namespace torvik::system {
class IProfile;
}

namespace torvik::ui {

inline constexpr std::array<int, 5> kWebPorts = {80, 81, 8080, 8086, 8088};

// The port of a port index; 80 for an index outside the list.
int WebPortFromIndex(int index);
// The stored port index ("OPC"/"WhichPort", 0 by default).
int WebPortIndex(const system::IProfile& profile);

// What the Web Setting command needs of the running web service.
class IWebServiceControl {
public:
    virtual ~IWebServiceControl() = default;
    // Runs the web service on `port`, restarting it when it runs on another; false when it
    // could not start (the service logs why).
    virtual bool RunWebService(int port) = 0;
    // Stops the web service; nothing when it does not run.
    virtual void StopWebService() = 0;
};

struct WebSetting {
    bool enabled = false;
    int portIndex = 0;  // -1 when no port was selected
    bool operator==(const WebSetting&) const = default;
};

class WebSettingModel {
public:
    WebSettingModel(bool enabled, int portIndex) : m_setting{enabled, portIndex} {}

    // The list entries, in index order: "80", "81", ...
    static std::array<std::wstring, kWebPorts.size()> PortTexts();
    // The entry to select on opening; -1 when the index is outside the list.
    int SelectedPortIndex() const;
    bool Enabled() const { return m_setting.enabled; }
    // The port list is usable only while the web service is switched on.
    bool PortListEnabled() const { return m_setting.enabled; }

    // A click on the switch.
    void SetEnabled(bool enabled) { m_setting.enabled = enabled; }
    // OK with list entry `index` selected (-1: none).
    WebSetting Accept(int index);

private:
    WebSetting m_setting;
};

struct WebSettingServices {
    app::CVDocument* document = nullptr;  // required
    system::IProfile* profile = nullptr;  // required
    // Null: the setting is only stored; the service takes it at its next start.
    IWebServiceControl* web = nullptr;
};

// Applies `chosen` when it differs from `previous`; false when nothing changed.
bool ApplyWebSetting(const WebSetting& previous, const WebSetting& chosen,
                     const WebSettingServices& services);

}  // namespace torvik::ui
