// Stand-ins for what a program gives the hub controller, for tests that start one.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "app/application.h"
#include "hub/hub_controller.h"

namespace torvik::test {

// The hub's own OPC server without the toolkit: every start-up call succeeds, no tag exists.
class FakeHubServer final : public hub::IHubServer {
public:
    void UpdateRegistry(const com::GUID&, std::string_view, std::string_view,
                        std::string_view) override {}
    void EnableWriteNotification(app::HubWriteCallbackFunction, bool) override {}
    void SetVendorInfo(std::string_view) override {}
    bool InitOPCServer(const com::GUID&, com::DWORD) override { return true; }
    void UninitOPCServer() override {}
    app::TagHandle CreateTag(std::string_view, const com::VARIANT&, com::WORD, bool,
                             void*) override {
        return 0;
    }
    void UpdateTag(app::TagHandle, const com::VARIANT&, com::WORD, com::FILETIME) override {}
    void RemoveTag(app::TagHandle) override {}
};

// A program that shows nothing and whose main window always opens.
class QuietHost final : public app::IApplicationHost {
public:
    void ShowMessage(std::wstring_view) override {}
    void LoadLanguage(const std::filesystem::path&, int) override {}
    void StartRegionalSettingsWatcher() override {}
    bool CreateMainWindow(app::CVDocument&) override { return true; }
    void ReportOpenFailure(const std::filesystem::path&) override {}
};

// Start-up's instance lock, always granted: tests run side by side.
inline std::unique_ptr<app::IInstanceLock> AnyInstanceLock(std::wstring_view) {
    class Granted final : public app::IInstanceLock {};
    return std::make_unique<Granted>();
}

// Starts `hub` on an empty project and gives its document (which lives until closing).
inline app::CVDocument& StartedDocument(hub::HubController& hub) {
    EXPECT_TRUE(hub.Start({}));
    return *hub.Document();
}

}  // namespace torvik::test
