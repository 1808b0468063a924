// The server core delivering data changes: one group of many items at a 100 ms update rate,
// every item changing between two passes. Reports the items delivered per second of wall
// time and the process CPU time spent per item delivered (group thread and everything else).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "opcserver/opc_server.h"
#include "platform/com/connection_point.h"
#include "platform/com/task_memory.h"
#include "platform/opc/opc.h"

namespace torvik::opcserver {
namespace {

using namespace com;
using namespace opc;

// Measures a data change end to end: a single shared generation number stands in for the values of
// the whole address space, and a sink on the client side counts what arrives. The benchmark thread
// bumps the generation, then sleeps until the sink has seen a further callback, so each timed
// iteration covers one change from bump to delivery. Setup runs in a fixed order before timing
// starts: server, group, items, sink, then one untimed delivery. Process CPU time is read before
// and after the loop and divided by the items delivered in between.
constexpr DWORD kUpdateRateMs = 100;

// Every item reads as the current generation, so one bump changes them all.
class ChangingSpace final : public IAddressSpace {
public:
    // Relaxed order is enough because the counter is the only data the threads share through it.
    void Bump() { m_generation.fetch_add(1, std::memory_order_relaxed); }

    // The item id must be a decimal number, since std::stoull throws on text without leading
    // digits; "42" gives key 42.
    HRESULT FindItem(std::wstring_view itemId, std::wstring_view, ItemDescription* d) override {
        d->key = std::stoull(std::wstring(itemId));
        d->canonicalType = VT_I4;
        d->accessRights = OPC_READABLE;
        return S_OK;
    }
    // Key and source are ignored. The generation is loaded anew for each item, so a bump in the
    // middle of a pass can give its items two different values.
    HRESULT ReadItem(ItemKey, OPCDATASOURCE, ItemSample* sample) override {
        sample->value.vt = VT_I4;
        sample->value.lVal = m_generation.load(std::memory_order_relaxed);
        sample->quality = OPC_QUALITY_GOOD;
        return S_OK;
    }
    HRESULT WriteItem(ItemKey, const VARIANT&) override { return OPC_E_BADRIGHTS; }
    OPCNAMESPACETYPE Organization() const override { return OPC_NS_FLAT; }
    HRESULT ListBranch(const std::vector<std::wstring>&, std::vector<BrowseElement>*) override {
        return S_OK;
    }

private:
    std::atomic<LONG> m_generation{0};
};

// Counts the items of each data change and lets the benchmark wait for the next one.
class CountingCallback final : public IOPCDataCallback, public RefCount {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IOPCDataCallback>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }
    HRESULT OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE*, VARIANT*,
                         WORD*, FILETIME*, HRESULT*) override {
        // Both counters change under one lock, so a waiter that sees the new call count also sees
        // that call's items.
        std::lock_guard lock(m_mutex);
        m_items += count;
        ++m_calls;
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*,
                           FILETIME*, HRESULT*) override {
        return S_OK;
    }
    HRESULT OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override {
        return S_OK;
    }
    HRESULT OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }

    // Waits for the call after `calls` and returns the items counted so far.
    std::uint64_t WaitForCallAfter(std::uint64_t calls) {
        std::unique_lock lock(m_mutex);
        // The predicate makes a callback that came before the wait count too: with `calls` = 3
        // this returns at once if m_calls is already 4. There is no timeout.
        m_changed.wait(lock, [&] { return m_calls > calls; });
        return m_items;
    }
    std::uint64_t Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    // Guards the counters; the group's thread counts, the benchmark waits.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_items = 0;
    std::uint64_t m_calls = 0;
};

// CPU time of all threads of the process, in seconds: 2 s and 500000000 ns give 2.5. Only the
// difference of two readings is used.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_DataChangesAt100ms(benchmark::State& state) {
    const auto itemCount = static_cast<DWORD>(state.range(0));
    auto space = std::make_shared<ChangingSpace>();
    ServerSettings settings;
    ComPtr<OpcServer> object = OpcServer::Create(settings, space);
    ComPtr<IOPCServer> server;
    (void)object->QueryInterface(IOPCServer::kIid, server.ReleaseAndGetVoidAddress());
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    ComPtr<IOPCItemMgt> items;
    (void)server->AddGroup(L"Bench", TRUE, kUpdateRateMs, 1, nullptr, nullptr, 0, &handle, &revised,
                           IOPCItemMgt::kIid,
                           reinterpret_cast<IUnknown**>(items.ReleaseAndGetAddressOf()));
    // Sized up front and kept alive past AddItems, because each definition points into the
    // characters of its string.
    std::vector<std::wstring> ids(itemCount);
    std::vector<OPCITEMDEF> defs(itemCount);
    for (DWORD i = 0; i < itemCount; ++i) {
        ids[i] = std::to_wstring(i);
        defs[i].szItemID = ids[i].data();
        defs[i].bActive = TRUE;
        defs[i].hClient = i;
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    (void)items->AddItems(itemCount, defs.data(), &results, &errors);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    ComPtr<IConnectionPointContainer> container;
    (void)items.As(&container);
    ComPtr<IConnectionPoint> point;
    (void)container->FindConnectionPoint(IOPCDataCallback::kIid, point.ReleaseAndGetAddressOf());
    auto sink = ComPtr<CountingCallback>::Attach(new CountingCallback);
    DWORD cookie = 0;
    (void)point->Advise(static_cast<IOPCDataCallback*>(sink.Get()), &cookie);
    sink->WaitForCallAfter(0);  // the first pass sends everything once

    // A call has already been counted, so this returns without waiting and serves to read the item
    // total, which keeps the first pass out of the result.
    const std::uint64_t itemsBefore = sink->WaitForCallAfter(0);
    std::uint64_t itemsAfter = itemsBefore;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        // Must be read before the bump. Read afterwards, it could already include the callback for
        // this bump, and the wait would then be for another one although nothing changes any more.
        const std::uint64_t calls = sink->Calls();
        space->Bump();
        itemsAfter = sink->WaitForCallAfter(calls);
    }
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const auto delivered = static_cast<double>(itemsAfter - itemsBefore);
    state.counters["items/s"] = benchmark::Counter(delivered, benchmark::Counter::kIsRate);
    // For example, 0.5 s of CPU over 2000000 items gives 250 ns per item. The test avoids dividing
    // by zero when nothing was delivered.
    state.counters["cpu_ns/item"] = delivered > 0 ? cpu * 1e9 / delivered : 0.0;
    (void)point->Unadvise(cookie);
}

// Real time is needed because this thread mostly sleeps in the wait, so its own CPU time would
// inflate the rate. The iteration count is fixed since the update rate paces each one: 20 passes
// at 100 ms take about 2 s.
BENCHMARK(BM_DataChangesAt100ms)
    ->Arg(100000)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvik::opcserver
