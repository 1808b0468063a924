// File: main/service/service_host.h
//
// What start-up asks of the program that hosts the hub core, as the headless service does
// it: messages become lines on standard error, the "main window" is the service itself
// (nothing to create), and a project that cannot be opened is reported in one line.
//
//   ServiceHost host(std::cerr);
//   hub::HubController hub({.host = &host, ...});
//   if (!hub.Start(args)) return 1;
//
// User-interface thread only.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "app/application.h"
#include "platform/system/language_modules.h"

namespace torvik::service {

class ServiceHost final : public app::IApplicationHost {
public:
    // `errors` is borrowed and must outlive the host.
    explicit ServiceHost(std::ostream& errors) : m_errors(errors) {}

    void ShowMessage(std::wstring_view text) override;
    // The service's event lines come in the chosen language, as the desktop program's do.
    void LoadLanguage(const std::filesystem::path& languageFolder, int language) override;
    // Reads the regional settings once; a service is not told of later changes.
    void StartRegionalSettingsWatcher() override;
    bool CreateMainWindow(app::CVDocument& document) override;
    void ReportOpenFailure(const std::filesystem::path& path) override;

    // Whether start-up failed because a project file could not be opened.
    bool OpenFailed() const { return m_openFailed; }

private:
    std::ostream& m_errors;
    bool m_openFailed = false;
    system::LanguageModules m_languages;
};

// The one-line report of a project file that cannot be opened, with the system's reason.
std::string OpenFailureText(const std::filesystem::path& path);

}  // namespace torvik::service
