// torvik-sim: the simulation server as a program of its own, for clients in other processes
// and on other machines (through the activation endpoint, or listening itself).
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "main/tools/server_program.h"
#include "platform/system/tick_count.h"
#include "servers/serverlist/opc_server_list.h"
#include "servers/sim/simulation_servers.h"

namespace {

// The closing "%s" is required by UsageOf. The limit 999999 is typed out here, but TakeLargeLeaves
// checks kMaxLargeBranchLeaves, so both must change together.
constexpr const char* kUsage =
    "Usage: torvik-sim [--listen HOST:PORT | --listen unix:PATH]... [--endpoint unix:PATH]\n"
    "                  [--large-leaves N]\n"
    "Serves the simulation servers Torvik.Simulation.1 and Torvik.SimulationFlat.1.\n"
    "  --listen ADDRESS    accept clients there (port 0 picks one; beyond loopback with --tls)\n"
    "  --endpoint ADDRESS  offer both classes through the machine's activation endpoint\n"
    "  --large-leaves N    give the branch Large N ramps Large.Leaf000001 ... (at most 999999)\n"
    "%s";

// Takes "--large-leaves N" out of `args` into `leaves`; false when N is not a count.
bool TakeLargeLeaves(std::vector<std::string>& args, torvik::com::DWORD* leaves) {
    // Only the first occurrence with a value is taken. A second one, or one standing last without
    // a value, stays in `args` and is rejected by ParseServerProgramArgs.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--large-leaves" || i + 1 == args.size())
            continue;
        const std::string& count = args[i + 1];
        const auto [end, error] =
            std::from_chars(count.data(), count.data() + count.size(), *leaves);
        // Text left over after the digits, as in "12x", is refused like a count above the limit;
        // `leaves` may already be overwritten then, so it is usable only after true.
        if (error != std::errc() || end != count.data() + count.size() ||
            *leaves > torvik::sim::SimulationControl::kMaxLargeBranchLeaves)
            return false;
        // Removes the option and its value together: found at index 2 of four arguments, it erases
        // 2 and 3 and leaves the first two. `count` refers into `args` and must not be used
        // afterwards.
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        return true;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace torvik;
    tools::ServerProgramOptions options;
    std::vector<std::string> args(argv + 1, argv + argc);
    com::DWORD largeLeaves = 0;
    // Runs before the shared parser, which would refuse --large-leaves as unknown. A bad count is
    // thus reported even when --help is also given.
    if (!TakeLargeLeaves(args, &largeLeaves)) {
        std::cerr << "torvik-sim: --large-leaves takes a count up to "
                  << sim::SimulationControl::kMaxLargeBranchLeaves << " (see --help)" << std::endl;
        return tools::kExitUsage;
    }
    if (auto exit = tools::ParseServerProgramArgs(args, tools::UsageOf(kUsage), std::cout,
                                                  std::cerr, &options))
        return *exit;
    // Held in main so that it lives until RunServerProgram has returned.
    std::unique_ptr<sim::SimulationServers> simulation;
    com::ClassCookie listCookie = 0;
    if (com::FAILED(sim::SimulationServers::Register(std::make_shared<system::SystemClock>(),
                                                     &simulation)) ||
        com::FAILED(serverlist::RegisterOpcServerList(&listCookie))) {
        std::cerr << "torvik-sim: the simulation classes could not be registered" << std::endl;
        return tools::kExitFailed;
    }
    // Needs the object Register filled in, and comes before listening starts; without the option
    // the count is 0.
    simulation->Control().SetLargeBranchLeaves(largeLeaves);
    // The two class ids are used only when --endpoint was given.
    return tools::RunServerProgram(options,
                                   {sim::CLSID_TorvikSimulation, sim::CLSID_TorvikSimulationFlat},
                                   std::cout, std::cerr);
}
