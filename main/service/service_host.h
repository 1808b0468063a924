// File: main/service/service_host.h
//
// What start-up asks of the program that hosts the hub core, as the headless service does
// it: messages become lines on standard error, the "main window" is the service itself
// (nothing to create), and a project that cannot be opened is reported in one line.
//
//   ServiceHost host(std::cerr);
//   app::CVApp app({.host = &host, ...});
//   if (!app.InitInstance(args)) return host.OpenFailed() ? 1 : 2;
//
// User-interface thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "app/application.h"
#include "platform/system/language_modules.h"

namespace torvik::service {

class ServiceHost final : public app::IApplicationHost {
public:
    // `errors` is borrowed and must outlive the host. `onMainWindow`, when given, is called
    // with the document where the GUI would create its main frame: before the start-up
    // project is opened.
    explicit ServiceHost(std::ostream& errors,
                         std::function<void(app::CVDocument&)> onMainWindow = {})
        : m_errors(errors), m_onMainWindow(std::move(onMainWindow)) {}

    void ShowMessage(std::wstring_view text) override;
    // The service's event lines come in the chosen language, as the desktop program's do.
    void LoadLanguage(const std::filesystem::path& languageFolder, int language) override;
    // Reads the regional settings once; a service is not told of later changes.
    void StartRegionalSettingsWatcher() override;
    bool CreateMainWindow(app::CVDocument& document) override;
    void ReportOpenFailure(const std::filesystem::path& path) override;

    // The document that start-up created, or null before.
    app::CVDocument* Document() const { return m_document; }
    // Whether start-up failed because a project file could not be opened.
    bool OpenFailed() const { return m_openFailed; }

private:
    std::ostream& m_errors;
    std::function<void(app::CVDocument&)> m_onMainWindow;
    app::CVDocument* m_document = nullptr;
    bool m_openFailed = false;
    system::LanguageModules m_languages;
};

// The one-line report of a project file that cannot be opened, with the system's reason.
std::string OpenFailureText(const std::filesystem::path& path);

}  // namespace torvik::service
