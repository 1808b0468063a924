// torvik-endpoint: the activation endpoint of this machine. Clients name the machine in
// CoCreateInstanceEx; the endpoint creates the object, in a server program registered with
// it or itself (the OPC server list), and hands back a reference.
#include <iostream>

#include "main/tools/server_program.h"
#include "servers/serverlist/opc_server_list.h"

namespace {

constexpr const char* kUsage =
    "Usage: torvik-endpoint --listen ADDRESS...\n"
    "The machine's activation endpoint for OPC servers in other processes and on other machines.\n"
    "  --listen HOST:PORT  accept clients there (port 0 picks one; beyond loopback with --tls)\n"
    "  --listen unix:PATH  accept clients and registrations of local server programs there\n"
    "%s";

}  // namespace

int main(int argc, char** argv) {
    using namespace torvik;
    tools::ServerProgramOptions options;
    if (auto exit = tools::ParseServerProgramArgs({argv + 1, argv + argc}, tools::UsageOf(kUsage),
                                                  std::cout, std::cerr, &options))
        return *exit;
    if (options.listen.empty()) {
        std::cerr << "torvik-endpoint: nothing to listen on (see --help)" << std::endl;
        return tools::kExitUsage;
    }
    com::ClassCookie listCookie = 0;
    if (com::FAILED(serverlist::RegisterOpcServerList(&listCookie))) {
        std::cerr << "torvik-endpoint: the server list could not be registered" << std::endl;
        return tools::kExitFailed;
    }
    return tools::RunServerProgram(options, {}, std::cout, std::cerr);
}
