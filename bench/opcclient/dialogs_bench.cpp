// The Add Items dialog on a large address space, against the simulation server's large
// branch:
// - BM_BrowserListsLargeBranch: the leaf list of a branch of 20000 leaves (browse position
//   moved there, every name enumerated and copied).
// - BM_AddItemsOfChosenLeaves: 10000 chosen leaves of that branch turned into item ids and new
//   items, then linked into the group and added to the server in one call (the deliberate
//   pauses of the document's batched add are left out).
// - BM_AddItemsThroughTheDocument: the same 10000 items handed to the document as the dialog's
//   OK does: a worker request in batches of 64, pausing 50 ms after each full batch so that the
//   source server keeps up (156 pauses: about 7.8 s of the time are those pauses).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/document.h"
#include "app/server.h"
#include "opcclient/dialogs/add_items.h"
#include "opcclient/dialogs/address_space_browser.h"
#include "opcclient/group_connection.h"
#include "opcclient/opc_server_connector.h"
#include "opcclient/server_connection.h"
#include "servers/sim/simulation_servers.h"

namespace torvik::opcclient {
namespace {

using namespace dialogs;

constexpr com::DWORD kBranchLeaves = 20000;
constexpr std::size_t kChosenLeaves = 10000;

// The simulation with its large branch, and a connected server record with one group.
class LargeSpace {
public:
    LargeSpace() {
        if (com::FAILED(sim::SimulationServers::Register(std::make_shared<system::SystemClock>(),
                                                         &m_simulation)))
            return;
        m_simulation->Control().SetLargeBranchLeaves(kBranchLeaves);
        m_server.SetProgID(sim::kSimulationProgId);
        m_group = new app::CVGroup(&m_server);
        m_group->SetName(L"Bench");
        m_group->SetActive(0);  // no data changes while items are added
        m_server.LinkGroup(m_group);
        ServerConnection connection(m_server, m_services);
        if (connection.Connect())
            connection.AddGroup(*m_group, true);
    }
    ~LargeSpace() { ServerConnection(m_server, m_services).DisconnectWithGroups(); }

    bool Ready() const { return GroupRuntimeOf(*m_group).connected; }
    AddressSpaceBrowser Browser() {
        AddressSpaceBrowser browser(ServerRuntimeOf(m_server).browse, m_server.ProgID(), {});
        browser.Open();
        return browser;
    }
    app::CVGroup& Group() { return *m_group; }
    const ClientServices& Services() const { return m_services; }

private:
    std::unique_ptr<sim::SimulationServers> m_simulation;
    ClientServices m_services = WithDefaults({});
    app::CVServer m_server;
    app::CVGroup* m_group = nullptr;
};

void BM_BrowserListsLargeBranch(benchmark::State& state) {
    LargeSpace space;
    if (!space.Ready()) {
        state.SkipWithError("simulation not connected");
        return;
    }
    AddressSpaceBrowser browser = space.Browser();
    for (auto _ : state) {
        const auto leaves = browser.Leaves({L"Large"});
        if (!leaves || leaves->size() != kBranchLeaves) {
            state.SkipWithError("branch not listed");
            return;
        }
        benchmark::DoNotOptimize(leaves->data());
    }
    state.counters["leaves"] = kBranchLeaves;
}
BENCHMARK(BM_BrowserListsLargeBranch)->Unit(benchmark::kMillisecond);

void BM_AddItemsOfChosenLeaves(benchmark::State& state) {
    LargeSpace space;
    if (!space.Ready()) {
        state.SkipWithError("simulation not connected");
        return;
    }
    AddressSpaceBrowser browser = space.Browser();
    std::vector<std::wstring> chosen = *browser.Leaves({L"Large"});
    chosen.resize(kChosenLeaves);
    const AskYesNo never = [](const std::wstring&) { return false; };
    for (auto _ : state) {
        AddItemsDialogModel dialog(space.Group(), nullptr, {}, false);
        for (const std::wstring& id : browser.ItemIds({L"Large"}, chosen))
            (void)dialog.AddBrowsedItem(id, never);
        (void)dialog.Accept(never);
        std::vector<app::CVItem*> items;
        for (auto& item : dialog.TakeItems())
            items.push_back(item.release());
        space.Group().PublishAndLinkItems(items);
        GroupConnection(space.Group(), space.Services()).AddItems(items);
        if (!items.back()->Added()) {
            state.SkipWithError("items not added");
            return;
        }
        state.PauseTiming();
        GroupConnection(space.Group(), space.Services()).RemoveAllItems();
        space.Group().DestroyAllItems();
        state.ResumeTiming();
    }
    state.counters["items"] = kChosenLeaves;
}
BENCHMARK(BM_AddItemsOfChosenLeaves)->Unit(benchmark::kMillisecond);

void BM_AddItemsThroughTheDocument(benchmark::State& state) {
    std::unique_ptr<sim::SimulationServers> simulation;
    if (com::FAILED(sim::SimulationServers::Register(std::make_shared<system::SystemClock>(),
                                                     &simulation))) {
        state.SkipWithError("simulation not registered");
        return;
    }
    simulation->Control().SetLargeBranchLeaves(kBranchLeaves);
    const ClientServices services = WithDefaults({});
    OpcServerConnector connector(services);
    app::CVDocument document({.connector = &connector});
    auto* server = new app::CVServer;
    server->SetProgID(sim::kSimulationProgId);
    document.InsertServer(server, false);
    if (!ServerConnection(*server, services).Connect()) {
        state.SkipWithError("simulation not connected");
        return;
    }
    auto* group = new app::CVGroup(server);
    group->SetActive(0);
    ServerConnection(*server, services).AddGroup(*group, false);
    document.SetCurrentGroup(group);
    AddressSpaceBrowser browser(ServerRuntimeOf(*server).browse, server->ProgID(), {});
    std::vector<std::wstring> chosen = *browser.Leaves({L"Large"});
    chosen.resize(kChosenLeaves);
    const AskYesNo never = [](const std::wstring&) { return false; };
    for (auto _ : state) {
        AddItemsDialogModel dialog(*group, nullptr, {}, false);
        for (const std::wstring& id : browser.ItemIds({L"Large"}, chosen))
            (void)dialog.AddBrowsedItem(id, never);
        (void)dialog.Accept(never);
        document.NewItems(dialog.TakeItems());
        if (group->ItemCount() != static_cast<int>(kChosenLeaves)) {
            state.SkipWithError("items not added");
            return;
        }
    }
    state.counters["items"] = kChosenLeaves;
    document.DeleteContents();
}
BENCHMARK(BM_AddItemsThroughTheDocument)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace torvik::opcclient
