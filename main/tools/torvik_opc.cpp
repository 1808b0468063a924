// torvik-opc: the command-line OPC DA client. See main/tools/opc_command.h.
#include <csignal>
#include <iostream>

#include "main/tools/opc_command.h"
#include "main/tools/server_program.h"
#include "platform/com/class_registry.h"
#include "platform/text/utf.h"
#include "remote/remote_runtime.h"

int main(int argc, char** argv) {
    using namespace torvik;
    // Writing to a closed connection or pipe then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    remote::RemoteSettings settings;
    // Taken out first, so that --machine may follow them and still be the first argument
    // RunOpcCommand sees.
    const auto args = tools::TakeTlsOptions({argv + 1, argv + argc}, &settings);
    remote::RemoteRuntime runtime(settings, [](const std::wstring& line) {
        std::cerr << text::WideToUtf8(line) << std::endl;
    });
    com::ClassRegistry::Instance().SetRemoteActivator(runtime.Activator());
    const int exit = tools::RunOpcCommand(args, std::cout, std::cerr);
    // The registry lets go of the activator before runtime is destroyed.
    com::ClassRegistry::Instance().SetRemoteActivator(nullptr);
    return exit;
}
