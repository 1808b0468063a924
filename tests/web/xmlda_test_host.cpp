// A small fixed project served over XML-DA on 127.0.0.1, for clients that are not ours.
//
//   xmlda_test_host <source-dir>
//
// Copies the shipped web root into a scratch program folder, starts the web thread on a free
// port, prints "PORT <n>" on a line of its own once it serves, and stops when its standard
// input ends. Writes take effect as if the source server had reported the written value back.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/document.h"
#include "app/group.h"
#include "app/item.h"
#include "app/server.h"
#include "platform/com/safearray.h"
#include "web/http_server.h"
#include "web/soap/xmlda_service.h"
#include "web/web_thread.h"

namespace {

namespace fs = std::filesystem;
using namespace torvik;

// Takes a write as the source server's report of the new value.
class EchoingWriter : public web::soap::IWebItemWriter {
public:
    com::HRESULT WriteItem(app::CVItem& item, const com::VARIANT& value) override {
        (void)item.UpdateValue(value, 0xC0);
        return com::S_OK;
    }
};

void AddItem(app::CVGroup* group, std::wstring_view id, const com::VARIANT& value,
             com::WORD quality, std::int32_t accessRights = app::kAccessReadable) {
    auto* item = new app::CVItem(group);
    item->SetItemID(id);
    item->SetAccessRights(accessRights);
    item->SetDescription(std::wstring(id) + L" of the test line");
    group->LinkItem(item);
    item->SetAdded(true);
    (void)item->UpdateValue(value, quality, com::FILETIME{0x5A2C1000, 0x01DA6F00});
}

void BuildProject(app::CVDocument& document) {
    auto* server = new app::CVServer();
    server->SetProgID(L"Sim.Server.1");
    document.InsertServer(server, false);
    auto* group = new app::CVGroup(server);
    group->SetName(L"Line1");
    group->SetUpdateRate(500);
    server->LinkGroup(group);
    com::SAFEARRAYBOUND bound{3, 0};
    com::SAFEARRAY* profile = com::SafeArrayCreate(com::VT_R4, 1, &bound);
    if (profile != nullptr) {
        auto* data = static_cast<float*>(profile->pvData);
        data[0] = 1;
        data[1] = 2;
        data[2] = 3;
    }
    // Linked at the head: the list reads in the reverse order of these lines.
    AddItem(group, L"Tank.Profile", com::Variant::FromArray(profile), 0xC0);
    AddItem(group, L"Line.Label", com::Variant(L"idle"), 0xC0, 3);
    AddItem(group, L"Pump1.Speed", com::Variant(std::int32_t{1450}), 0x40, 3);
    AddItem(group, L"Pump1.Running", com::Variant(true), 0xC0);
    AddItem(group, L"Tank.Temp", com::Variant(21.75), 0xC0);
    AddItem(group, L"Tank.Level", com::Variant(12.5f), 0xC0, 3);
}

int FreePort() {
    web::HttpServer probe([](const web::HttpRequest&) { return web::HttpResponse{}; }, {});
    return probe.Listen(0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: xmlda_test_host <source-dir>\n";
        return 2;
    }
    const fs::path folder =
        fs::temp_directory_path() / ("torvik-xmlda-host-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::copy(fs::path(argv[1]) / "www", folder / "www", fs::copy_options::recursive);

    app::CVDocument document;
    BuildProject(document);
    EchoingWriter writer;
    web::soap::CVXmlDaService service({.document = &document, .writer = &writer});

    web::WebThreadServices services;
    services.programFolder = folder;
    services.lookUpHost = [] {
        return std::optional<web::HostIdentity>(web::HostIdentity{"localhost", {127, 0, 0, 1}});
    };
    web::soap::InstallXmlDaOperations(services, service);
    web::CVWebThread web(std::move(services));
    web.SetPort(FreePort());
    web.SetDefaultPage("index.html");
    int status = 1;
    if (web.Start() &&
        web.WaitForStartup(std::chrono::seconds(10)) == web::WebThreadState::kServing &&
        web.ListeningPort() != 0) {
        std::cout << "PORT " << web.ListeningPort() << std::endl;
        for (std::string line; std::getline(std::cin, line);) {
        }
        status = 0;
    }
    (void)web.Stop();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
