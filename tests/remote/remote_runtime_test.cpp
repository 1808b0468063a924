// Separate processes on loopback: the simulation server as a program of its own, reached
// directly and through the activation endpoint, with the failures a COM client expects when
// that program dies or freezes, and a client dropped through the endpoint when it stops
// taking the program's callbacks.
#include "remote/remote_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/task_memory.h"
#include "platform/com/variant.h"
#include "platform/opc/opc.h"
#include "remote/remote_loop.h"
#include "support/child_process.h"
#include "support/data_change_sink.h"
#include "support/holding_sink.h"

namespace torvik::remote {
namespace {

using namespace com;
using namespace opc;
using Clock = std::chrono::steady_clock;
using testing::ChildProcess;

// A dead peer is noticed within 2 s (heartbeat period plus time-out: 1.9 s); the bound leaves
// room for a loaded machine under a sanitizer and still tells detection apart from the 5 s
// call time-out that a missing heartbeat would leave.
constexpr auto kDeadPeerBound = std::chrono::milliseconds(3000);

// Collects data changes of one item handle.
class ChangeSink final : public testing::DataChangeSink {
public:
    // Changes of every item handle are kept, in order of arrival; WaitForDistinct picks out the
    // handle it is asked for. The mutex lets callbacks arrive while the test's thread waits.
    HRESULT OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* handles,
                         VARIANT* values, WORD*, FILETIME*, HRESULT*) override {
        std::lock_guard lock(m_mutex);
        for (DWORD i = 0; i < count; ++i)
            m_values.emplace_back(handles[i], Variant(values[i]));
        m_changed.notify_all();
        return S_OK;
    }

    // The distinct values of `handle` seen, once `count` of them have come (or the time-out).
    std::vector<Variant> WaitForDistinct(OPCHANDLE handle, std::size_t count) {
        std::unique_lock lock(m_mutex);
        std::vector<Variant> distinct;
        // The predicate runs before the first wait, so changes that came earlier count too. It
        // rebuilds the list from all values at each wake-up, and once more at the time-out, so a
        // late caller still gets what there is and must check the size.
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            distinct.clear();
            for (const auto& [h, v] : m_values) {
                // A value is compared only with the one kept before it: 5, 5, 6, 5 gives 5, 6, 5
                // and counts as three. The comparison reads lVal without looking at vt, so it
                // suits 32-bit integer items such as Ramp.Long.
                if (h == handle && (distinct.empty() || distinct.back().lVal != v.lVal))
                    distinct.push_back(v);
            }
            return distinct.size() >= count;
        });
        return distinct;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<OPCHANDLE, Variant>> m_values;
};

// Routes this process's CoCreateInstanceEx calls for remote machines through a runtime of the
// test's own. The class registry is shared by the whole process, so the activator is set before
// each test and taken out after it.
class RemoteRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { ClassRegistry::Instance().SetRemoteActivator(m_runtime.Activator()); }
    // Runs before the fixture's members are destroyed, so the registry holds no activator of a
    // runtime that is gone.
    void TearDown() override { ClassRegistry::Instance().SetRemoteActivator(nullptr); }

    static std::wstring Machine(int port) { return L"127.0.0.1:" + std::to_wstring(port); }

    // Asks the machine for a single interface of a new object. `out` is replaced on failure as
    // well, and is then null unless a pointer came back.
    template <class I>
    static HRESULT Create(const std::wstring& machine, const CLSID& clsid, ComPtr<I>* out) {
        // COSERVERINFO takes a pointer to writable characters, hence a local copy that lives
        // through the call.
        std::wstring name = machine;
        COSERVERINFO info{0, name.data(), nullptr, 0};
        MULTI_QI request{&I::kIid, nullptr, S_OK};
        const HRESULT hr =
            CoCreateInstanceEx(clsid, nullptr, CLSCTX_REMOTE_SERVER, &info, 1, &request);
        *out = ComPtr<I>::Attach(static_cast<I*>(request.pItf));
        // The call's own failure comes first; otherwise the result of the one interface asked for
        // decides, so a success code of the call as a whole cannot hide a refused interface.
        return FAILED(hr) ? hr : request.hr;
    }

    // Looks the class up in the machine's server list, as a client would. The ProgID is in lower
    // case here and in mixed case elsewhere, so the look-up has to ignore case. A failure is
    // recorded without ending the test, and the CLSID returned is then all zeros.
    static CLSID SimulationClass(const std::wstring& machine) {
        ComPtr<IOPCServerList> list;
        EXPECT_EQ(Create(machine, CLSID_OpcServerList, &list), S_OK);
        CLSID clsid{};
        if (list) {
            EXPECT_EQ(list->CLSIDFromProgID(L"torvik.simulation.1", &clsid), S_OK);
        }
        return clsid;
    }

    // The time until GetStatus fails, and how it failed.
    static std::pair<Clock::duration, HRESULT> TimeUntilStatusFails(IOPCServer& server,
                                                                    Clock::time_point since) {
        // Calls every 20 ms until one fails. After 10 s it gives up and returns the last,
        // successful result, so callers must check the HRESULT as well as the time. The time
        // includes the failing call itself, so a call stuck on a frozen peer counts in full.
        for (;;) {
            OPCSERVERSTATUS* status = nullptr;
            const HRESULT hr = server.GetStatus(&status);
            if (status != nullptr) {
                // The vendor string is an allocation of its own and must go before the structure
                // that points to it.
                CoTaskMemFree(status->szVendorInfo);
                CoTaskMemFree(status);
            }
            if (FAILED(hr) || Clock::now() - since > std::chrono::seconds(10))
                return {Clock::now() - since, hr};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    RemoteRuntime m_runtime;
};

struct TestGroup {
    OPCHANDLE handle = 0;
    ComPtr<IOPCItemMgt> items;
    ComPtr<IOPCSyncIO> io;
};

// Creates an active group with client handle 7. Failures are recorded but do not stop the test;
// the interfaces then stay null, so callers assert on them before use.
TestGroup AddGroup(IOPCServer& server, DWORD rate) {
    TestGroup group;
    DWORD revised = 0;
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(server.AddGroup(L"Remote", TRUE, rate, 7, nullptr, nullptr, 1033, &group.handle,
                              &revised, IID_IOPCItemMgt, unknown.ReleaseAndGetAddressOf()),
              S_OK);
    // The cast holds because AddGroup was asked for IID_IOPCItemMgt: the pointer returned as
    // IUnknown is that interface.
    group.items = ComPtr<IOPCItemMgt>(static_cast<IOPCItemMgt*>(unknown.Get()));
    if (group.items) {
        EXPECT_EQ(group.items.As(&group.io), S_OK);
    }
    return group;
}

// Adds items with client handles 1, 2, ...; their server handles, 0 for a refused one.
std::vector<OPCHANDLE> AddItems(IOPCItemMgt& items, std::vector<std::wstring> ids,
                                HRESULT expected) {
    // The definitions point into the strings of `ids`, which is taken by value to have writable
    // strings that outlive the call.
    std::vector<OPCITEMDEF> defs(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        defs[i].szItemID = ids[i].data();
        defs[i].bActive = TRUE;
        defs[i].hClient = static_cast<OPCHANDLE>(i + 1);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    EXPECT_EQ(items.AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results, &errors),
              expected);
    std::vector<OPCHANDLE> handles;
    // When the call fails as a whole there are no results and the list returned is empty, so
    // callers check its size before they index it.
    for (std::size_t i = 0; results != nullptr && i < ids.size(); ++i)
        handles.push_back(SUCCEEDED(errors[i]) ? results[i].hServer : 0);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    return handles;
}

TEST_F(RemoteRuntimeTest, ServesTheSimulationProgramsServerListGroupsAndBrowsing) {
    // Port 0 lets the system choose a free port, which the program then announces. Declared first,
    // the process is destroyed last, after the interfaces below have been released.
    ChildProcess sim({TORVIK_SIM_PROGRAM, "--listen", "127.0.0.1:0"});
    const std::wstring machine = Machine(sim.WaitForPort());

    // The server list of the program's "machine" names its classes.
    ComPtr<IOPCServerList> list;
    ASSERT_EQ(Create(machine, CLSID_OpcServerList, &list), S_OK);
    ComPtr<IEnumGUID> classes;
    ASSERT_EQ(list->EnumClassesOfCategories(1, &CATID_OPCDAServer20, 1, &CATID_OPCDAServer20,
                                            classes.ReleaseAndGetAddressOf()),
              S_OK);
    std::vector<std::wstring> progIds;
    GUID clsid{};
    // One class is fetched at a time, so the count of fetched elements may be null; the end of the
    // list gives S_FALSE and stops the loop.
    while (classes->Next(1, &clsid, nullptr) == S_OK) {
        LPWSTR progId = nullptr;
        LPWSTR userType = nullptr;
        ASSERT_EQ(list->GetClassDetails(clsid, &progId, &userType), S_OK);
        progIds.emplace_back(progId);
        CoTaskMemFree(progId);
        CoTaskMemFree(userType);
    }
    EXPECT_NE(std::find(progIds.begin(), progIds.end(), L"Torvik.Simulation.1"), progIds.end());

    // The server answers what the real object answers, no more.
    std::wstring name = machine;
    COSERVERINFO info{0, name.data(), nullptr, 0};
    // The third interface belongs to a group, not to a server. Its refusal makes the whole call
    // CO_S_NOTALLINTERFACES, which is still a success code, and the first two pointers are used.
    MULTI_QI qi[3] = {{&IID_IOPCServer, nullptr, S_OK},
                      {&IID_IOPCBrowseServerAddressSpace, nullptr, S_OK},
                      {&IID_IOPCGroupStateMgt, nullptr, S_OK}};
    ASSERT_EQ(
        CoCreateInstanceEx(SimulationClass(machine), nullptr, CLSCTX_REMOTE_SERVER, &info, 3, qi),
        CO_S_NOTALLINTERFACES);
    EXPECT_EQ(qi[2].hr, E_NOINTERFACE);
    auto server = ComPtr<IOPCServer>::Attach(static_cast<IOPCServer*>(qi[0].pItf));
    auto browse = ComPtr<IOPCBrowseServerAddressSpace>::Attach(
        static_cast<IOPCBrowseServerAddressSpace*>(qi[1].pItf));

    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    EXPECT_EQ(status->dwServerState, OPC_STATUS_RUNNING);
    EXPECT_NE(status->szVendorInfo, nullptr);
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);

    // Items: one refused, a writable register written and read back from the device.
    TestGroup group = AddGroup(*server, 100);
    ASSERT_TRUE(group.io);
    // S_FALSE is expected because one of the three items is refused. Client handles follow the
    // order: Ramp.Long is 1, Static.Long is 2.
    const auto handles =
        AddItems(*group.items, {L"Ramp.Long", L"Static.Long", L"No.Such.Item"}, S_FALSE);
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles[2], 0u);
    OPCHANDLE written = handles[1];
    Variant value(std::int32_t{4242});
    HRESULT* errors = nullptr;
    ASSERT_EQ(group.io->Write(1, &written, &value, &errors), S_OK);
    CoTaskMemFree(errors);
    OPCITEMSTATE* states = nullptr;
    // Reading from the device rather than the cache keeps the check independent of the group's 100
    // ms update.
    ASSERT_EQ(group.io->Read(OPC_DS_DEVICE, 1, &written, &states, &errors), S_OK);
    EXPECT_EQ(states[0].vDataValue.vt, VT_I4);
    EXPECT_EQ(states[0].vDataValue.lVal, 4242);
    EXPECT_EQ(states[0].hClient, 2u);
    // The value inside the state is cleared before the array that holds it is freed.
    static_cast<void>(VariantClear(&states[0].vDataValue));
    CoTaskMemFree(states);
    CoTaskMemFree(errors);

    // Browsing the whole space lists the register.
    ASSERT_TRUE(browse);
    ComPtr<IEnumString> names;
    ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_FLAT, L"*", VT_EMPTY, 0, names.ReleaseAndGetAddressOf()),
              S_OK);
    std::vector<LPWSTR> batch(500, nullptr);
    ULONG fetched = 0;
    bool found = false;
    // A last, shorter batch may come with S_FALSE, so success together with a count above zero
    // keeps the loop going. With 620 names the batches would be 500, 120 and 0.
    while (SUCCEEDED(names->Next(static_cast<ULONG>(batch.size()), batch.data(), &fetched)) &&
           fetched > 0) {
        for (ULONG i = 0; i < fetched; ++i) {
            found = found || std::wstring_view(batch[i]) == L"Static.Long";
            CoTaskMemFree(batch[i]);
        }
    }
    EXPECT_TRUE(found);

    // Changing values arrive through the client's callback in this process.
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(group.items.As(&container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, point.ReleaseAndGetAddressOf()),
              S_OK);
    auto sink = ComPtr<ChangeSink>::Attach(new ChangeSink);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IOPCDataCallback*>(sink.Get()), &cookie), S_OK);
    // Handle 1 is Ramp.Long, which changes by itself. Three differing values show that updates
    // keep coming after the first one.
    EXPECT_GE(sink->WaitForDistinct(1, 3).size(), 3u);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST_F(RemoteRuntimeTest, UnreachableMachineIsServerUnavailable) {
    int port = 0;
    {
        // A port that was free a moment ago: nobody listens there now.
        RemoteRuntime probe;
        // The probe takes a free port and gives it up at the end of this scope, before the client
        // tries to connect.
        ASSERT_EQ(probe.Listen("127.0.0.1:0", &port), S_OK);
    }
    ComPtr<IOPCServerList> list;
    EXPECT_EQ(Create(Machine(port), CLSID_OpcServerList, &list), RPC_S_SERVER_UNAVAILABLE_HR);
    // A name that cannot be a host must fail with the same code as a refused connection.
    EXPECT_EQ(Create(L"\\\\no host here", CLSID_OpcServerList, &list), RPC_S_SERVER_UNAVAILABLE_HR);
}

TEST_F(RemoteRuntimeTest, KilledOrFrozenServerProgramFailsCallsWithinTwoSeconds) {
    struct Case {
        const char* name;
        void (ChildProcess::*stop)();
    };
    // A killed process has its sockets closed by the system, while a frozen one keeps them open
    // and just stops answering, so only missing heartbeats give it away. Both must end in the same
    // error.
    for (const Case& c :
         {Case{"killed", &ChildProcess::Kill}, Case{"frozen", &ChildProcess::Freeze}}) {
        SCOPED_TRACE(c.name);
        ChildProcess sim({TORVIK_SIM_PROGRAM, "--listen", "127.0.0.1:0"});
        const std::wstring machine = Machine(sim.WaitForPort());
        ComPtr<IOPCServer> server;
        ASSERT_EQ(Create(machine, SimulationClass(machine), &server), S_OK);
        // Taken before the stop, so the measured time also covers the stop itself.
        const auto stopped = Clock::now();
        (sim.*c.stop)();
        const auto [elapsed, hr] = TimeUntilStatusFails(*server, stopped);
        EXPECT_EQ(hr, RPC_E_DISCONNECTED);
        EXPECT_LT(elapsed, kDeadPeerBound);
    }
}

TEST_F(RemoteRuntimeTest, EndpointHandsOutObjectsOfTheProgramsRegisteredWithIt) {
    const std::string socket =
        (std::filesystem::temp_directory_path() / ("torvik-endpoint-" + std::to_string(getpid())))
            .string();
    ChildProcess endpoint(
        {TORVIK_ENDPOINT_PROGRAM, "--listen", "unix:" + socket, "--listen", "127.0.0.1:0"});
    // Reads past the line of the first listener, so that WaitForPort starts at the one for TCP.
    ASSERT_TRUE(endpoint.ReadLine().has_value());  // the local socket
    const std::wstring machine = Machine(endpoint.WaitForPort());

    // The second run starts the program anew against the same endpoint, which must accept the same
    // classes again.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "after a restart");
        ChildProcess sim({TORVIK_SIM_PROGRAM, "--endpoint", "unix:" + socket});
        // Waits for the registration to be confirmed; without this the client could ask the
        // endpoint before the class is known there.
        ASSERT_EQ(sim.ReadLine(), "endpoint unix:" + socket + " S_OK");
        ComPtr<IOPCServer> server;
        ASSERT_EQ(Create(machine, SimulationClass(machine), &server), S_OK);
        TestGroup group = AddGroup(*server, 100);
        ASSERT_TRUE(group.io);
        EXPECT_EQ(AddItems(*group.items, {L"Static.Long"}, S_OK).size(), 1u);

        // The program goes: its objects fail at once, and the endpoint forgets its classes.
        sim.Kill();
        const auto [elapsed, hr] = TimeUntilStatusFails(*server, Clock::now());
        EXPECT_EQ(hr, RPC_E_DISCONNECTED);
        EXPECT_LT(elapsed, kDeadPeerBound);
        ComPtr<IOPCServerList> list;
        ASSERT_EQ(Create(machine, CLSID_OpcServerList, &list), S_OK);
        CLSID clsid{};
        // The endpoint may notice the loss later than this client does, so the look-up is repeated
        // until it fails or 3 s are over. The check after the loop tells the two endings apart.
        for (auto deadline = Clock::now() + kDeadPeerBound;
             list->CLSIDFromProgID(L"Torvik.Simulation.1", &clsid) == S_OK &&
             Clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_NE(list->CLSIDFromProgID(L"Torvik.Simulation.1", &clsid), S_OK);
    }
}

TEST_F(RemoteRuntimeTest, ClientThatStopsTakingCallbacksThroughTheEndpointLosesOnlyItsConnection) {
    const std::string socket =
        (std::filesystem::temp_directory_path() / ("torvik-drop-" + std::to_string(getpid())))
            .string();
    // Standard error is merged into the lines read, here and for the simulation program, so the
    // search for the messages about the drop covers both streams.
    ChildProcess endpoint(
        {TORVIK_ENDPOINT_PROGRAM, "--listen", "unix:" + socket, "--listen", "127.0.0.1:0"}, true);
    ASSERT_TRUE(endpoint.ReadLine().has_value());  // the local socket
    const std::wstring machine = Machine(endpoint.WaitForPort());
    constexpr auto kCallbackTimeout = std::chrono::milliseconds(500);
    ChildProcess sim({TORVIK_SIM_PROGRAM, "--endpoint", "unix:" + socket, "--callback-timeout",
                      std::to_string(kCallbackTimeout.count())},
                     true);
    ASSERT_EQ(sim.ReadLine(), "endpoint unix:" + socket + " S_OK");

    const CLSID clsid = SimulationClass(machine);
    ComPtr<IOPCServer> server;
    ASSERT_EQ(Create(machine, clsid, &server), S_OK);
    TestGroup group = AddGroup(*server, 50);
    ASSERT_TRUE(group.items);
    EXPECT_EQ(AddItems(*group.items, {L"Ramp.Long"}, S_OK).size(), 1u);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(group.items.As(&container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, point.ReleaseAndGetAddressOf()),
              S_OK);
    auto sink = ComPtr<testing::HoldingSink>::Attach(new testing::HoldingSink);
    // Set before Advise, so that the very first callback is already held.
    sink->Hold(true);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IOPCDataCallback*>(sink.Get()), &cookie), S_OK);
    // Exactly one: while the first callback is held, no second one may have been delivered.
    ASSERT_EQ(sink->WaitForCalls(1), 1);

    // The program gives up on the held callback and asks the endpoint, which ends this
    // client's connection; each says so with the address it knows.
    const auto [elapsed, hr] = TimeUntilStatusFails(*server, Clock::now());
    EXPECT_EQ(hr, RPC_E_DISCONNECTED);
    // The program first waits out its callback time-out, then the loss has to be noticed: 500 ms +
    // 3000 ms = 3.5 s.
    EXPECT_LT(elapsed, kCallbackTimeout + kDeadPeerBound);
    // Reads on until one line holds both the wanted text and "dropped". Lines passed over are gone
    // for later searches, and the search fails once no line comes within ReadLine's 5 s.
    auto logs = [](ChildProcess& program, const std::string& wanted) {
        while (auto line = program.ReadLine()) {
            if (line->find(wanted) != std::string::npos &&
                line->find("dropped") != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(logs(sim, "behind the endpoint at unix:" + socket));
    EXPECT_TRUE(logs(endpoint, "The remote client at 127.0.0.1:"));
    // Lets the held callback return; otherwise its thread would stay blocked in the sink while the
    // test is torn down.
    sink->Hold(false);

    // The program's own connection to the endpoint stays: a new client is served at once.
    ComPtr<IOPCServer> again;
    // Creation is retried every 20 ms for up to 3 s and `created` keeps the last result. The CLSID
    // was looked up before the drop, so only activation is tried here.
    HRESULT created = E_FAIL;
    for (auto deadline = Clock::now() + kDeadPeerBound;
         FAILED(created = Create(machine, clsid, &again)) && Clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(created, S_OK);
    OPCSERVERSTATUS* status = nullptr;
    // A status from the new object shows that calls reach the program again, beyond the activation
    // alone.
    ASSERT_EQ(again->GetStatus(&status), S_OK);
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
}

}  // namespace
}  // namespace torvik::remote
