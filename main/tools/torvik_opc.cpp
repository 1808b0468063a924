// torvik-opc: the command-line OPC DA client. See main/tools/opc_command.h.
#include <csignal>
#include <iostream>

#include "main/tools/opc_command.h"
#include "platform/com/class_registry.h"
#include "remote/remote_runtime.h"

int main(int argc, char** argv) {
    using namespace torvik;
    std::signal(SIGPIPE, SIG_IGN);
    remote::RemoteRuntime runtime;
    com::ClassRegistry::Instance().SetRemoteActivator(runtime.Activator());
    const int exit = tools::RunOpcCommand({argv + 1, argv + argc}, std::cout, std::cerr);
    com::ClassRegistry::Instance().SetRemoteActivator(nullptr);
    return exit;
}
