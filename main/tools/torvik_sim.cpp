// torvik-sim: the simulation server as a program of its own, for clients in other processes
// and on other machines (through the activation endpoint, or listening itself).
#include <iostream>

#include "main/tools/server_program.h"
#include "platform/system/tick_count.h"
#include "servers/serverlist/opc_server_list.h"
#include "servers/sim/simulation_servers.h"

namespace {

// The closing %s is required, as UsageOf puts the shared options there.
constexpr const char* kUsage =
    "Usage: torvik-sim [--listen HOST:PORT | --listen unix:PATH]... [--endpoint unix:PATH]\n"
    "Serves the simulation servers Torvik.Simulation.1 and Torvik.SimulationFlat.1.\n"
    "  --listen ADDRESS    accept clients there (port 0 picks one; beyond loopback with --tls)\n"
    "  --endpoint ADDRESS  offer both classes through the machine's activation endpoint\n"
    "%s";

}  // namespace

// Registers the classes before RunServerProgram opens a listener, so that the first client already
// finds them.
int main(int argc, char** argv) {
    using namespace torvik;
    tools::ServerProgramOptions options;
    if (auto exit = tools::ParseServerProgramArgs({argv + 1, argv + argc}, tools::UsageOf(kUsage),
                                                  std::cout, std::cerr, &options))
        return *exit;
    // Owned here so that it lives until RunServerProgram returns.
    std::unique_ptr<sim::SimulationServers> simulation;
    com::ClassCookie listCookie = 0;
    // Because || stops at the first failure, the server list is registered only once the
    // simulation classes are, and either failure ends the program before a port is opened.
    if (com::FAILED(sim::SimulationServers::Register(std::make_shared<system::SystemClock>(),
                                                     &simulation)) ||
        com::FAILED(serverlist::RegisterOpcServerList(&listCookie))) {
        std::cerr << "torvik-sim: the simulation classes could not be registered" << std::endl;
        return tools::kExitFailed;
    }
    // Only the two simulation classes are offered to the endpoint; the server list registered
    // above is not among them.
    return tools::RunServerProgram(options,
                                   {sim::CLSID_TorvikSimulation, sim::CLSID_TorvikSimulationFlat},
                                   std::cout, std::cerr);
}
