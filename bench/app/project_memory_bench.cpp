// Memory per item of an opened project of 100000 items (10 servers of 10 groups of 1000
// items), with every item published as a tag of the hub's own OPC server, as a running hub
// holds it. Counted from the allocator's statistics before and after opening, so that the
// load's transient memory (the file's text and its index) is not counted, but what it leaves
// scattered in the heap is: "heap" is what is allocated, "resident" what the process's
// resident size grew by.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/document.h"
#include "hub/toolkit_hub_server.h"
#include "toolkit/opc_toolkit.h"

namespace torvik::app {
namespace {

constexpr int kItems = 100000;

// A project file as the program writes it, with names of the usual length.
std::filesystem::path WriteProjectFile() {
    const auto path = std::filesystem::temp_directory_path() /
                      ("torvik-memory-bench-" + std::to_string(::getpid()) + ".o2w");
    std::ofstream file(path, std::ios::binary);
    file << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<Torvik EnableWeb=\"1\" IsAsyn20=\"1\">\r\n<Servers>\r\n";
    int item = 0;
    for (int s = 0; s < 10; ++s) {
        file << "<Server ID=\"0\" ProgID=\"Absent.Server." << s
             << "\" RemoteMachine=\"\">\r\n<Groups>\r\n";
        for (int g = 0; g < 10; ++g) {
            file << "<Group ID=\"0\" Name=\"Group" << g
                 << "\" UpdateRate=\"1000\" LanguageID=\"1033\" Bias=\"0\" Deadband=\"0\" "
                    "Active=\"1\" UpdateMethod=\"2\">\r\n<Items>\r\n";
            for (int i = 0; i < kItems / 100; ++i, ++item) {
                file << "<Item ID=\"0\" AccessPath=\"\" ItemID=\"Plant" << s << ".Line" << g
                     << ".Sensor" << i
                     << "\" Active=\"1\" DataType=\"5\" AccessRights=\"3\" "
                        "Description=\"Temperature\"/>\r\n";
            }
            file << "</Items>\r\n</Group>\r\n";
        }
        file << "</Groups>\r\n</Server>\r\n";
    }
    file << "</Servers>\r\n</Torvik>\r\n";
    return path;
}

struct MemoryUse {
    double allocated;
    double resident;
};

MemoryUse Memory() {
    const struct mallinfo2 info = mallinfo2();
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return {static_cast<double>(info.uordblks + info.hblkhd),
            static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE))};
}

void BM_MemoryPerItemOfAnOpenedProject(benchmark::State& state) {
    const auto path = WriteProjectFile();
    const com::GUID clsid{0x5e1a7b0c, 0x1d2e, 0x4f30, {0x8a, 0x9b, 1, 2, 3, 4, 5, 6}};
    if (!toolkit::InitOPCServer(clsid, 1000)) {
        state.SkipWithError("the hub's server did not start");
        return;
    }
    hub::ToolkitHubServer tags;
    SetHubTags(&tags);
    for (auto _ : state) {
        auto document = std::make_unique<CVDocument>();
        const MemoryUse before = Memory();
        // Opening connects the servers on the worker, which fails at once for absent ones.
        if (!document->OpenDocument(path)) {
            state.SkipWithError("open failed");
        }
        const MemoryUse after = Memory();
        state.counters["heap_bytes_per_item"] = (after.allocated - before.allocated) / kItems;
        state.counters["resident_bytes_per_item"] = (after.resident - before.resident) / kItems;
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    SetHubTags(nullptr);
    toolkit::UninitOPCServer();
    std::filesystem::remove(path);
}
BENCHMARK(BM_MemoryPerItemOfAnOpenedProject)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvik::app
