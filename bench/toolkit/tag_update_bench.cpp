// Updates per second of UpdateTagWithTimeStamp into hub tags: one thread, and 8 threads each
// on a tag of its own, with and without a client subscribed to the tags.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/class_registry.h"
#include "platform/com/variant.h"
#include "platform/opc/opc.h"
#include "toolkit/opc_toolkit.h"

namespace {

using namespace torvik;
using namespace torvik::com;
using namespace torvik::opc;

constexpr int kMaxThreads = 8;
// Any fixed class id serves the benchmark; the hub's own is the application's.
constexpr CLSID kBenchClsid{
    0x3D5E2B71, 0x0C4A, 0x4E8F, {0x9B, 0x21, 0x6A, 0x4D, 0x11, 0x7E, 0xC2, 0x90}};

// The server and one tag per thread, made once for the whole program.
const std::vector<toolkit::TagHandle>& Tags() {
    static const std::vector<toolkit::TagHandle> tags = [] {
        (void)toolkit::InitOPCServer(kBenchClsid, 250);
        std::vector<toolkit::TagHandle> made;
        for (int i = 0; i < kMaxThreads; ++i)
            made.push_back(toolkit::CreateTag(("Bench.Tag" + std::to_string(i)).c_str(),
                                              Variant(0.0), 0x40, TRUE, nullptr));
        return made;
    }();
    return tags;
}

void BM_UpdateTag(benchmark::State& state) {
    const toolkit::TagHandle tag = Tags()[state.thread_index()];
    Variant value(0.0);
    FILETIME stamp{};
    for (auto _ : state) {
        value.dblVal += 1.0;
        ++stamp.dwLowDateTime;
        benchmark::DoNotOptimize(toolkit::UpdateTagWithTimeStamp(tag, value, 0xC0, stamp));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateTag)->Threads(1)->Threads(kMaxThreads)->UseRealTime();

// The same while a client's active 250 ms group reads every tag at each refresh.
void BM_UpdateTagSubscribed(benchmark::State& state) {
    static ComPtr<IOPCServer> server;
    static ComPtr<IOPCItemMgt> group;
    static std::once_flag subscribed;
    std::call_once(subscribed, [] {
        (void)Tags();
        CLSID clsid;
        MULTI_QI qi{&IOPCServer::kIid};
        if (FAILED(CLSIDFromProgID(L"Velmora.Torvik.1", &clsid)) ||
            FAILED(CoCreateInstanceEx(clsid, nullptr, CLSCTX_SERVER, nullptr, 1, &qi)))
            return;
        server = ComPtr<IOPCServer>::Attach(static_cast<IOPCServer*>(qi.pItf));
        OPCHANDLE handle = 0;
        DWORD revised = 0;
        if (FAILED(server->AddGroup(L"Bench", TRUE, 250, 1, nullptr, nullptr, 1033, &handle,
                                    &revised, IOPCItemMgt::kIid,
                                    reinterpret_cast<IUnknown**>(group.ReleaseAndGetAddressOf()))))
            return;
        std::vector<std::wstring> ids;
        std::vector<OPCITEMDEF> defs(kMaxThreads);
        for (int i = 0; i < kMaxThreads; ++i) {
            ids.push_back(L"Bench.Tag" + std::to_wstring(i));
            defs[i].szItemID = ids.back().data();
            defs[i].bActive = TRUE;
            defs[i].hClient = static_cast<OPCHANDLE>(i + 1);
        }
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        if (SUCCEEDED(group->AddItems(kMaxThreads, defs.data(), &results, &errors))) {
            CoTaskMemFree(results);
            CoTaskMemFree(errors);
        }
    });
    BM_UpdateTag(state);
}
BENCHMARK(BM_UpdateTagSubscribed)->Threads(1)->Threads(kMaxThreads)->UseRealTime();

}  // namespace
