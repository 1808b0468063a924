// Item look-up, saving and loading on a project of 100000 items (10 servers of 10 groups of
// 1000 items each).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/document.h"
#include "tests/common/find_by_walking.h"

namespace torvik::app {
namespace {

constexpr int kServers = 10;
constexpr int kGroupsPerServer = 10;
constexpr int kItemsPerGroup = 1000;
constexpr int kLookUps = 1000;

std::wstring ItemIdOf(int server, int group, int item) {
    return L"Plant" + std::to_wstring(server) + L".Unit" + std::to_wstring(group) + L".Tag" +
           std::to_wstring(item);
}

void BuildProject(CVDocument& document) {
    for (int s = 0; s < kServers; ++s) {
        auto* server = new CVServer;
        server->SetProgID(L"Sim.Server." + std::to_wstring(s));
        for (int g = 0; g < kGroupsPerServer; ++g) {
            auto* group = new CVGroup(server);
            group->SetName(L"Group" + std::to_wstring(g));
            group->SetDeadband(0.5f);
            for (int i = 0; i < kItemsPerGroup; ++i) {
                auto* item = new CVItem(group);
                item->SetItemID(ItemIdOf(s, g, i));
                item->SetActive(1);
                item->SetAccessRights(3);
                item->SetDescription(L"benchmark item");
                group->LinkItem(item);
            }
            server->LinkGroup(group);
        }
        document.InsertServer(server, false);
    }
}

// Look-up names: hits in other letter case spread over the project, and one miss in ten.
std::vector<std::wstring> LookUpNames() {
    std::vector<std::wstring> names;
    for (int n = 0; n < kLookUps; ++n) {
        std::wstring name = ItemIdOf(n % kServers, (n / 7) % kGroupsPerServer, (n * 37) % 1000);
        if (n % 10 == 9) {
            name += L".missing";
        }
        for (wchar_t& c : name) {
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        }
        names.push_back(std::move(name));
    }
    return names;
}

std::filesystem::path BenchFile(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("torvik-bench-") + std::to_string(::getpid()) + "-" + name);
}

void BM_FindItem1000On100000Items(benchmark::State& state) {
    CVDocument document;
    BuildProject(document);
    const std::vector<std::wstring> names = LookUpNames();
    for (auto _ : state) {
        std::lock_guard lock(document.ProjectLock());
        for (const std::wstring& name : names) {
            benchmark::DoNotOptimize(document.FindItem(name));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookUps);
}
BENCHMARK(BM_FindItem1000On100000Items)->Unit(benchmark::kMillisecond);

// What the index saves: the same look-ups as a walk over the lists.
void BM_WalkLists1000On100000Items(benchmark::State& state) {
    CVDocument document;
    BuildProject(document);
    const std::vector<std::wstring> names = LookUpNames();
    for (auto _ : state) {
        for (const std::wstring& name : names) {
            benchmark::DoNotOptimize(test::FindByWalking(document, name));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookUps);
}
BENCHMARK(BM_WalkLists1000On100000Items)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Save100000Items(benchmark::State& state) {
    CVDocument document;
    BuildProject(document);
    const auto path = BenchFile("save.o2w");
    for (auto _ : state) {
        if (!document.SaveDocument(path)) {
            state.SkipWithError("save failed");
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_Save100000Items)->Unit(benchmark::kMillisecond);

void BM_Load100000Items(benchmark::State& state) {
    const auto path = BenchFile("load.o2w");
    {
        CVDocument source;
        BuildProject(source);
        source.SaveDocument(path);
    }
    CVDocument document;
    for (auto _ : state) {
        if (!document.OpenDocument(path) || document.ServerCount() != kServers) {
            state.SkipWithError("open failed");
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_Load100000Items)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvik::app
