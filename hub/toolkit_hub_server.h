// File: hub/toolkit_hub_server.h
//
// The hub's own OPC server as the core sees it (start-up calls and the tag table), carried
// by the OPC server toolkit. One per process; the hub controller installs it as the tag table
// for its lifetime.
//
//   ToolkitHubServer server;
//   HubController hub({.server = &server, ...});
#pragma once

#include "app/application.h"
#include "app/hub_tags.h"

namespace torvik::hub {

// The hub's own OPC server: its start-up calls and its tag table.
class IHubServer : public app::IHubServerToolkit, public app::IHubTags {};

class ToolkitHubServer final : public IHubServer {
public:
    // --- IHubServerToolkit
    void UpdateRegistry(const com::GUID& clsid, std::string_view progId,
                        std::string_view description, std::string_view programPath) override;
    void EnableWriteNotification(app::HubWriteCallbackFunction callback, bool convert) override;
    void SetVendorInfo(std::string_view vendor) override;
    bool InitOPCServer(const com::GUID& clsid, com::DWORD updateRate) override;
    void UninitOPCServer() override;

    // --- IHubTags (free-threaded, as the toolkit is)
    app::TagHandle CreateTag(std::string_view name, const com::VARIANT& value, com::WORD quality,
                             bool writable, void* userData) override;
    void UpdateTag(app::TagHandle tag, const com::VARIANT& value, com::WORD quality,
                   com::FILETIME timestamp) override;
    void RemoveTag(app::TagHandle tag) override;
};

}  // namespace torvik::hub
