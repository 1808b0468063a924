// Values flowing into hub items. Two views of the same path:
// - BM_DataCallbackIntoItems: one 2.0 data change of 10000 items handed to CVDataCallback,
//   which finds each item by its client handle and stores the value (CVItem::UpdateValue).
// - BM_TenGroupsFromServer: the whole path from the server core: 10 groups of 10000 items at
//   a 100 ms update rate, every item changing between two passes, delivered on the server's
//   group threads for a few seconds. Reports the updates stored per second of wall time and
//   the process CPU time per update (the server's threads included).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/server.h"
#include "opcclient/data_callback.h"
#include "opcclient/group_connection.h"
#include "opcclient/server_connection.h"
#include "opcserver/server_host.h"
#include "platform/opc/opc.h"
#include "platform/system/tick_count.h"

namespace torvik::opcclient {
namespace {

using namespace com;
using namespace opc;

// Together these ask for 10 x 10000 updates every 100 ms, a million per second, or about three
// million in one run.
constexpr int kItemsPerGroup = 10000;
constexpr int kGroups = 10;
constexpr DWORD kUpdateRateMs = 100;
constexpr auto kRunTime = std::chrono::seconds(3);

// Creates items with the IDs "1" to `count` and links them to the group. The IDs must stay plain
// numbers because ChangingSpace::FindItem parses them into keys. The returned pointers are a
// second view of the linked items, in list order.
std::vector<app::CVItem*> FillGroup(app::CVGroup& group, int count) {
    std::vector<app::CVItem*> items;
    for (int i = 0; i < count; ++i) {
        auto* item = new app::CVItem(&group);
        item->SetItemID(std::to_wstring(i + 1));
        item->SetActive(1);
        group.LinkItem(item);
        items.push_back(item);
    }
    return items;
}

void BM_DataCallbackIntoItems(benchmark::State& state) {
    app::CVServer server;
    auto* group = new app::CVGroup(&server);
    server.LinkGroup(group);
    const std::vector<app::CVItem*> items = FillGroup(*group, kItemsPerGroup);
    std::vector<OPCHANDLE> handles;
    for (app::CVItem* item : items)
        handles.push_back(item->Identity());
    std::vector<VARIANT> values(items.size());
    std::vector<WORD> qualities(items.size(), OPC_QUALITY_GOOD);
    std::vector<FILETIME> timestamps(items.size());
    std::vector<HRESULT> errors(items.size(), S_OK);
    const ComPtr<CVDataCallback> callback = CVDataCallback::Create();
    LONG generation = 0;
    for (auto _ : state) {
        ++generation;
        // A new number each iteration makes every update a changed value. This filling is inside
        // the timed loop, so its small cost is part of the result. A VT_R8 owns no memory, so
        // overwriting needs no clearing.
        for (VARIANT& value : values) {
            value.vt = VT_R8;
            value.dblVal = generation;
        }
        benchmark::DoNotOptimize(callback->OnDataChange(
            0, group->Identity(), S_OK, S_OK, static_cast<DWORD>(items.size()), handles.data(),
            values.data(), qualities.data(), timestamps.data(), errors.data()));
    }
    state.SetItemsProcessed(state.iterations() * kItemsPerGroup);
    // The rate is updates per second and kInvert turns it into seconds per update: 10000 updates
    // in 0.5 ms come out as 5e-8, printed as 50n.
    state.counters["ns_per_update"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kItemsPerGroup),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DataCallbackIntoItems)->Unit(benchmark::kMillisecond);

// Every item reads as the number of the current update period, so every pass of a group
// finds all its items changed.
class ChangingSpace final : public opcserver::IAddressSpace {
public:
    HRESULT FindItem(std::wstring_view itemId, std::wstring_view,
                     opcserver::ItemDescription* d) override {
        d->key = std::stoull(std::wstring(itemId));
        d->canonicalType = VT_I4;
        d->accessRights = OPC_READABLE;
        return S_OK;
    }
    HRESULT ReadItem(opcserver::ItemKey, OPCDATASOURCE, opcserver::ItemSample* sample) override {
        sample->value.vt = VT_I4;
        // The key plays no part, so all items share one number. With 100 ms periods, ticks 12300
        // to 12399 give 123 and 12400 gives 124; two reads within one period see no change.
        sample->value.lVal = static_cast<LONG>(system::GetTickCount() / kUpdateRateMs);
        sample->quality = OPC_QUALITY_GOOD;
        return S_OK;
    }
    HRESULT WriteItem(opcserver::ItemKey, const VARIANT&) override { return OPC_E_BADRIGHTS; }
    OPCNAMESPACETYPE Organization() const override { return OPC_NS_FLAT; }
    HRESULT ListBranch(const std::vector<std::wstring>&,
                       std::vector<opcserver::BrowseElement>*) override {
        return S_OK;
    }
};

// Sums the counters since each item was created, so a caller takes the difference of two totals.
// Only groups in the server's list are counted.
std::uint64_t TotalUpdates(app::CVServer& server) {
    std::uint64_t total = 0;
    for (app::CVGroup* group = server.FirstGroup(); group != nullptr; group = group->Next())
        for (app::CVItem* item = group->FirstItem(); item != nullptr; item = item->Next())
            total += item->GetUpdateCount();
    return total;
}

void BM_TenGroupsFromServer(benchmark::State& state) {
    opcserver::ServerSettings settings;
    settings.clsid = {0x7E57BE4C, 0x0006, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
    opcserver::ServerHost host(settings, std::make_shared<ChangingSpace>());
    // Has to come before Connect, which looks for the class under the same ProgID that is set on
    // `server` below.
    if (FAILED(host.Register(L"Torvik.ClientBench.1", L"", L"bench"))) {
        state.SkipWithError("the server class could not be registered");
        return;
    }
    const ClientServices services = WithDefaults({});
    app::CVServer server;
    server.SetProgID(L"Torvik.ClientBench.1");
    ServerConnection connection(server, services);
    if (!connection.Connect()) {
        state.SkipWithError("the server did not connect");
        return;
    }
    for (int g = 0; g < kGroups; ++g) {
        auto* group = new app::CVGroup(&server);
        group->SetName(L"Group" + std::to_wstring(g));
        // Set before AddGroup, so that the group is created on the server with this rate. The
        // items follow last because they need a group that exists there.
        group->SetUpdateRate(kUpdateRateMs);
        connection.AddGroup(*group, false);
        const std::vector<app::CVItem*> items = FillGroup(*group, kItemsPerGroup);
        GroupConnection(*group, services).AddItems(items);
    }
    for (auto _ : state) {
        // Delivery may have begun while the groups were being filled; the difference leaves those
        // earlier updates out.
        const std::uint64_t before = TotalUpdates(server);
        // std::clock counts the CPU time of the whole process. This thread only sleeps meanwhile,
        // so the difference is nearly all delivery work.
        const std::clock_t cpuBefore = std::clock();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kRunTime);
        // The measured time is used rather than kRunTime because a sleep may last longer than
        // asked.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        const auto updates = static_cast<double>(TotalUpdates(server) - before);
        state.SetIterationTime(seconds);
        state.counters["updates_per_s"] = updates / seconds;
        state.counters["expected_per_s"] = kGroups * kItemsPerGroup * 1000.0 / kUpdateRateMs;
        // For example, 1.5 s of CPU time over three million updates is 500 ns each. Without any
        // update the counter is 0 instead of a division by zero.
        state.counters["cpu_ns_per_update"] = updates > 0 ? cpu * 1e9 / updates : 0;
    }
    // Ends the delivery while the server object and its items still exist.
    connection.DisconnectWithGroups();
}
// Manual time reports the seconds measured in the loop, and the single iteration keeps the library
// from repeating the three-second run.
BENCHMARK(BM_TenGroupsFromServer)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace torvik::opcclient
