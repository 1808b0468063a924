// The transport between processes beside the same call in process: a synchronous Read of one
// item beside Cap'n Proto's bare round trip, data-change callbacks of 10 groups x 10000 items
// (the rate kept up with and the CPU it costs), the CPU of an idle connected pair, memory per
// connected client, and the time to notice a killed server program. All but the last run both
// ends in this process, each on its own loop thread, over loopback TCP; the last kills a
// separate torvik-sim.
#include <benchmark/benchmark.h>
#include <capnp/rpc-twoparty.h>
#include <kj/async-io.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "ping.capnp.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_memory.h"
#include "platform/com/variant.h"
#include "platform/opc/opc.h"
#include "remote/remote_runtime.h"
#include "servers/sim/simulation_servers.h"
#include "tests/remote/support/data_change_sink.h"

namespace torvik::remote {
namespace {

using namespace com;
using namespace opc;
using namespace std::chrono_literals;

constexpr DWORD kGroups = 10;
constexpr DWORD kItemsPerGroup = 10000;

// The client's sink, served by this process as a class of its own, so that the benchmark can
// hold a proxy of it and call it as a server's group thread would.
class CountingSink final : public testing::DataChangeSink {
public:
    static std::atomic<std::uint64_t> s_items;

    HRESULT OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE*, VARIANT*,
                         WORD*, FILETIME*, HRESULT*) override {
        s_items.fetch_add(count, std::memory_order_relaxed);
        return S_OK;
    }
};
std::atomic<std::uint64_t> CountingSink::s_items{0};

constexpr CLSID kCountingSinkClsid{
    0x1D2E3F40, 0x5162, 0x4738, {0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0x01}};

// Two runtimes of this process: one serving the registered classes, one as their client.
class Pair {
public:
    Pair() {
        static_cast<void>(sim::SimulationServers::Register(std::make_shared<system::SystemClock>(),
                                                           &m_simulation));
        ClassRegistration sink;
        sink.clsid = kCountingSinkClsid;
        sink.factory = [] {
            return ComPtr<IUnknown>::Attach(static_cast<IOPCDataCallback*>(new CountingSink));
        };
        static_cast<void>(ClassRegistry::Instance().RegisterClass(std::move(sink), &m_sinkCookie));
        int port = 0;
        static_cast<void>(m_server.Listen("127.0.0.1:0", &port));
        m_machine = L"127.0.0.1:" + std::to_wstring(port);
        ClassRegistry::Instance().SetRemoteActivator(m_client.Activator());
    }
    ~Pair() {
        ClassRegistry::Instance().SetRemoteActivator(nullptr);
        static_cast<void>(ClassRegistry::Instance().UnregisterClass(m_sinkCookie));
    }

    // An object of `clsid`: through the transport, or in process when `machine` is empty.
    template <class I>
    ComPtr<I> Create(const CLSID& clsid, bool remote) {
        COSERVERINFO info{0, m_machine.data(), nullptr, 0};
        MULTI_QI qi{&I::kIid, nullptr, S_OK};
        static_cast<void>(
            CoCreateInstanceEx(clsid, nullptr, CLSCTX_SERVER, remote ? &info : nullptr, 1, &qi));
        return ComPtr<I>::Attach(static_cast<I*>(qi.pItf));
    }

private:
    std::unique_ptr<sim::SimulationServers> m_simulation;
    ClassCookie m_sinkCookie = 0;
    RemoteRuntime m_server;
    RemoteRuntime m_client;
    std::wstring m_machine;
};

Pair& SharedPair() {
    static Pair pair;
    return pair;
}

void BM_SyncRead1Item(benchmark::State& state) {
    const bool remote = state.range(0) != 0;
    auto server = SharedPair().Create<IOPCServer>(sim::CLSID_TorvikSimulation, remote);
    OPCHANDLE group = 0;
    DWORD revised = 0;
    ComPtr<IUnknown> unknown;
    static_cast<void>(server->AddGroup(L"", FALSE, 1000, 0, nullptr, nullptr, 1033, &group,
                                       &revised, IID_IOPCItemMgt,
                                       unknown.ReleaseAndGetAddressOf()));
    ComPtr<IOPCItemMgt> items(static_cast<IOPCItemMgt*>(unknown.Get()));
    std::wstring id = L"Static.Long";
    OPCITEMDEF def{};
    def.szItemID = id.data();
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    static_cast<void>(items->AddItems(1, &def, &results, &errors));
    OPCHANDLE handle = results[0].hServer;
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    ComPtr<IOPCSyncIO> io;
    static_cast<void>(items.As(&io));
    for (auto _ : state) {
        OPCITEMSTATE* states = nullptr;
        if (FAILED(io->Read(OPC_DS_CACHE, 1, &handle, &states, &errors))) {
            state.SkipWithError("read failed");
            break;
        }
        static_cast<void>(VariantClear(&states[0].vDataValue));
        CoTaskMemFree(states);
        CoTaskMemFree(errors);
    }
    state.SetLabel(remote ? "loopback transport" : "in process");
}
BENCHMARK(BM_SyncRead1Item)->Arg(0)->Arg(1)->UseRealTime()->MeasureProcessCPUTime();

// The floor under both: a call of an empty method of the bench's own interface, made on the
// client's loop thread and answered on the server's, over loopback TCP between two threads,
// with nothing of ours in between. Either both loops sleep until their next event, as kj's
// own wait does, or both poll without ever sleeping: what Cap'n Proto costs without any
// wake-up.
class PingServer final : public bench::Ping::Server {
protected:
    kj::Promise<void> ping(PingContext) override { return kj::READY_NOW; }
};

// Waits for `promise` on the loop of `io`: asleep, or polling.
template <class T>
T Await(kj::Promise<T> promise, kj::AsyncIoContext& io, bool polling) {
    while (polling && !promise.poll(io.waitScope))
        std::this_thread::yield();
    return promise.wait(io.waitScope);
}

// Serves one connection on its own thread until the client goes.
class PingThread {
public:
    explicit PingThread(bool polling) {
        std::promise<unsigned> port;
        auto listening = port.get_future();
        m_thread = std::thread([&port, polling] {
            auto io = kj::setupAsyncIo();
            auto address =
                io.provider->getNetwork().parseAddress("127.0.0.1", 0).wait(io.waitScope);
            auto listener = address->listen();
            port.set_value(listener->getPort());
            auto stream = listener->accept().wait(io.waitScope);
            capnp::TwoPartyVatNetwork network(*stream, capnp::rpc::twoparty::Side::SERVER);
            auto rpc = capnp::makeRpcServer(network, kj::heap<PingServer>());
            Await(network.onDisconnect(), io, polling);
        });
        m_port = listening.get();
    }
    ~PingThread() { m_thread.join(); }
    unsigned Port() const { return m_port; }

private:
    std::thread m_thread;
    unsigned m_port = 0;
};

void BM_RawCapnpPing(benchmark::State& state) {
    const bool polling = state.range(0) != 0;
    PingThread server(polling);
    auto io = kj::setupAsyncIo();
    auto stream = io.provider->getNetwork()
                      .parseAddress("127.0.0.1", server.Port())
                      .wait(io.waitScope)
                      ->connect()
                      .wait(io.waitScope);
    capnp::TwoPartyClient client(*stream);
    auto ping = client.bootstrap().castAs<bench::Ping>();
    for (auto _ : state)
        Await(ping.pingRequest().send(), io, polling);
    state.SetLabel(polling ? "both loops polling" : "both loops sleeping");
}
BENCHMARK(BM_RawCapnpPing)->Arg(0)->Arg(1)->UseRealTime()->MeasureProcessCPUTime();

// The transport's own round trip: a QueryInterface for an interface the reference did not
// list is answered on the server's loop thread, without the hop to a worker that a method
// call takes.
void BM_RoundTripOnTheLoop(benchmark::State& state) {
    auto server = SharedPair().Create<IOPCServer>(sim::CLSID_TorvikSimulation, true);
    constexpr IID kUnknownIid{0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (auto _ : state) {
        void* object = nullptr;
        if (server->QueryInterface(kUnknownIid, &object) != E_NOINTERFACE) {
            state.SkipWithError("query failed");
            break;
        }
    }
}
BENCHMARK(BM_RoundTripOnTheLoop)->UseRealTime();

// One pass: every group sends all its items once, as one data change each; the pass ends when
// the client has taken every item.
void BM_DataChanges10x10000(benchmark::State& state) {
    const bool remote = state.range(0) != 0;
    auto sink = SharedPair().Create<IOPCDataCallback>(kCountingSinkClsid, remote);
    std::vector<OPCHANDLE> handles(kItemsPerGroup);
    std::vector<Variant> values(kItemsPerGroup);
    std::vector<WORD> qualities(kItemsPerGroup, 0xC0);
    std::vector<FILETIME> times(kItemsPerGroup);
    std::vector<HRESULT> errors(kItemsPerGroup, S_OK);
    for (DWORD i = 0; i < kItemsPerGroup; ++i) {
        handles[i] = i;
        values[i] = Variant(static_cast<double>(i));
    }
    std::uint64_t sent = 0;
    CountingSink::s_items = 0;
    for (auto _ : state) {
        for (DWORD group = 0; group < kGroups; ++group) {
            static_cast<void>(sink->OnDataChange(0, group, S_OK, S_OK, kItemsPerGroup,
                                                 handles.data(), values.data(), qualities.data(),
                                                 times.data(), errors.data()));
        }
        sent += kGroups * kItemsPerGroup;
        while (CountingSink::s_items.load(std::memory_order_relaxed) < sent)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
    state.SetLabel(remote ? "loopback transport" : "in process");
}
BENCHMARK(BM_DataChanges10x10000)->Arg(0)->Arg(1)->UseRealTime()->MeasureProcessCPUTime();

// A connected pair left alone for a second: what its heartbeats and threads cost.
void BM_IdleConnectedPair(benchmark::State& state) {
    auto server = SharedPair().Create<IOPCServer>(sim::CLSID_TorvikSimulation, true);
    for (auto _ : state)
        std::this_thread::sleep_for(1s);
}
BENCHMARK(BM_IdleConnectedPair)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Data changes that come one at a time, a millisecond apart, as from groups with a moderate
// update rate: the CPU that each costs both ends, waking up and polling included.
void BM_SparseDataChanges(benchmark::State& state) {
    constexpr DWORD kItems = 10;
    auto sink = SharedPair().Create<IOPCDataCallback>(kCountingSinkClsid, true);
    std::vector<OPCHANDLE> handles(kItems, 1);
    std::vector<Variant> values(kItems, Variant(1.0));
    std::vector<WORD> qualities(kItems, 0xC0);
    std::vector<FILETIME> times(kItems);
    std::vector<HRESULT> errors(kItems, S_OK);
    for (auto _ : state) {
        static_cast<void>(sink->OnDataChange(0, 0, S_OK, S_OK, kItems, handles.data(),
                                             values.data(), qualities.data(), times.data(),
                                             errors.data()));
        std::this_thread::sleep_for(1ms);
    }
}
BENCHMARK(BM_SparseDataChanges)->Iterations(1000)->UseRealTime()->MeasureProcessCPUTime();

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Memory of connected clients: each its own runtime (loop, workers, connection) holding one
// server object; both ends are in this process, so the figure covers both.
void BM_MemoryPerConnectedClient(benchmark::State& state) {
    constexpr int kClients = 20;
    SharedPair();
    for (auto _ : state) {
        const long before = ResidentKilobytes();
        std::vector<std::unique_ptr<RemoteRuntime>> clients;
        std::vector<ComPtr<IOPCServer>> servers;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<RemoteRuntime>());
            ClassRegistry::Instance().SetRemoteActivator(clients.back()->Activator());
            servers.push_back(SharedPair().Create<IOPCServer>(sim::CLSID_TorvikSimulation, true));
        }
        const long after = ResidentKilobytes();
        state.counters["KiB/client"] = static_cast<double>(after - before) / kClients;
        servers.clear();
        clients.clear();
    }
    SharedPair();
    ClassRegistry::Instance().SetRemoteActivator(nullptr);
}
BENCHMARK(BM_MemoryPerConnectedClient)->Iterations(1);

// From SIGKILL of the server program to the first failing call.
void BM_DetectKilledServer(benchmark::State& state) {
    RemoteRuntime client;
    ClassRegistry::Instance().SetRemoteActivator(client.Activator());
    for (auto _ : state) {
        int output[2];
        if (pipe(output) != 0)
            break;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(output[1], STDOUT_FILENO);
            execl(TORVIK_SIM_PROGRAM, TORVIK_SIM_PROGRAM, "--listen", "127.0.0.1:0", nullptr);
            _exit(127);
        }
        close(output[1]);
        char line[128] = {};
        const ssize_t got = read(output[0], line, sizeof line - 1);
        close(output[0]);
        const char* port = got > 0 ? std::strstr(line, " port ") : nullptr;
        std::wstring machine = L"127.0.0.1:" + std::to_wstring(port ? std::atoi(port + 6) : 0);
        COSERVERINFO info{0, machine.data(), nullptr, 0};
        MULTI_QI qi{&IID_IOPCServer, nullptr, S_OK};
        static_cast<void>(CoCreateInstanceEx(sim::CLSID_TorvikSimulation, nullptr,
                                             CLSCTX_REMOTE_SERVER, &info, 1, &qi));
        auto server = ComPtr<IOPCServer>::Attach(static_cast<IOPCServer*>(qi.pItf));
        kill(pid, SIGKILL);
        const auto killed = std::chrono::steady_clock::now();
        waitpid(pid, nullptr, 0);
        for (int i = 0; server && i < 100000; ++i) {
            OPCSERVERSTATUS* status = nullptr;
            if (FAILED(server->GetStatus(&status)))
                break;
            CoTaskMemFree(status->szVendorInfo);
            CoTaskMemFree(status);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count());
    }
    ClassRegistry::Instance().SetRemoteActivator(nullptr);
}
BENCHMARK(BM_DetectKilledServer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvik::remote
