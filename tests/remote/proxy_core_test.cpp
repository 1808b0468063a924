// Proxies and stubs between two runtimes of this process over loopback: the call time-out,
// calls from inside a callback, shutdown requests, callbacks to a client that stops taking
// them (coalesced while it is busy, the client dropped after its time-out with every object
// it held), the categories manager of the other "machine", and the data object and
// connection point methods that hand records and media across, each beside the same calls
// in process.
#include "remote/detail/proxy_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/com/categories.h"
#include "platform/com/class_registry.h"
#include "platform/com/clipboard_format.h"
#include "platform/com/connection_point.h"
#include "platform/com/data_object.h"
#include "platform/com/enumerators.h"
#include "platform/com/task_memory.h"
#include "platform/opc/opc.h"
#include "remote/remote_runtime.h"
#include "servers/serverlist/opc_server_list.h"
#include "servers/sim/simulation_servers.h"
#include "support/holding_sink.h"

namespace torvik::remote {
namespace {

using namespace com;
using namespace opc;
using namespace std::chrono_literals;
using testing::HoldingSink;

// A runtime serving this process's simulation classes and a second one as its client; the
// client's time-outs and the server's callback time-out are short.
class ProxyCoreTest : public ::testing::Test {
protected:
    ProxyCoreTest()
        : m_server(ServerSettings(), [this](const std::wstring& line) { Logged(line); }),
          m_client(ClientSettings()) {
        EXPECT_EQ(sim::SimulationServers::Register(std::make_shared<system::SystemClock>(),
                                                   &m_simulation),
                  S_OK);
        int port = 0;
        EXPECT_EQ(m_server.Listen("127.0.0.1:0", &port), S_OK);
        m_machine = L"127.0.0.1:" + std::to_wstring(port);
        ClassRegistry::Instance().SetRemoteActivator(m_client.Activator());
    }
    // The activator is taken out of the process-wide registry here in the body, while m_client
    // still exists; members are destroyed only after the body. Classes that CreateServed
    // registered are removed as well, so that the next test finds the registry without them.
    ~ProxyCoreTest() override {
        ClassRegistry::Instance().SetRemoteActivator(nullptr);
        for (ClassCookie cookie : m_servedClasses)
            EXPECT_EQ(ClassRegistry::Instance().UnregisterClass(cookie), S_OK);
    }

    // The callback test computes its upper bound from this same value, so a changed time-out moves
    // the bound along with it. It must stay well above the 150 ms for which that test polls the
    // group while the callback is held.
    static RemoteSettings ServerSettings() {
        RemoteSettings settings;
        settings.callbackTimeout = 500ms;
        return settings;
    }
    // This has to be shorter than the 2 s for which the time-out test stalls the simulation, or
    // the call would be answered late instead of timing out.
    static RemoteSettings ClientSettings() {
        RemoteSettings settings;
        settings.callTimeout = 300ms;
        return settings;
    }

    // Makes a simulation server through the remote activator. The interface pointer in the
    // MULTI_QI already carries a reference for the caller, hence Attach, which takes it over
    // without adding one. A failure fails the test but does not stop it.
    ComPtr<IOPCServer> Connect() {
        COSERVERINFO info{0, m_machine.data(), nullptr, 0};
        MULTI_QI qi{&IID_IOPCServer, nullptr, S_OK};
        EXPECT_EQ(CoCreateInstanceEx(sim::CLSID_TorvikSimulation, nullptr, CLSCTX_REMOTE_SERVER,
                                     &info, 1, &qi),
                  S_OK);
        return ComPtr<IOPCServer>::Attach(static_cast<IOPCServer*>(qi.pItf));
    }

    // An object of a class that this process serves for the test alone, made through the other
    // "machine" as interface I.
    template <class I>
    ComPtr<I> CreateServed(const CLSID& clsid, std::function<ComPtr<IUnknown>()> factory) {
        // The factory goes into the registry of this very process, which m_server serves from, so
        // the object lives here while the caller holds only a proxy. The cookie is kept for the
        // fixture's destructor.
        ClassRegistration registration;
        registration.clsid = clsid;
        registration.factory = std::move(factory);
        ClassCookie cookie = 0;
        EXPECT_EQ(ClassRegistry::Instance().RegisterClass(std::move(registration), &cookie), S_OK);
        m_servedClasses.push_back(cookie);
        COSERVERINFO info{0, m_machine.data(), nullptr, 0};
        MULTI_QI qi{&I::kIid, nullptr, S_OK};
        EXPECT_EQ(CoCreateInstanceEx(clsid, nullptr, CLSCTX_REMOTE_SERVER, &info, 1, &qi), S_OK);
        // The cast holds because the query above asked for exactly this interface's kIid; asking
        // for one interface and casting to another would give a wrong pointer.
        return ComPtr<I>::Attach(static_cast<I*>(qi.pItf));
    }

    // Adds one active group "G" at a 50 ms rate with the given items, whose client handles are
    // their indexes: three items get 0, 1 and 2. The group is returned as IUnknown, and callers
    // query it for the interface they need.
    ComPtr<IUnknown> AddGroup(IOPCServer& server, const std::vector<std::wstring>& items) {
        OPCHANDLE handle = 0;
        DWORD revised = 0;
        ComPtr<IUnknown> group;
        EXPECT_EQ(server.AddGroup(L"G", TRUE, 50, 1, nullptr, nullptr, 1033, &handle, &revised,
                                  IID_IOPCItemMgt, group.ReleaseAndGetAddressOf()),
                  S_OK);
        // The downcast relies on AddGroup having been asked for IID_IOPCItemMgt; change that
        // identifier and this line must change with it.
        ComPtr<IOPCItemMgt> mgt(static_cast<IOPCItemMgt*>(group.Get()));
        // OPCITEMDEF takes a writable string pointer, so the ids are copied. The copies must
        // outlive the AddItems call, because the definitions point into them.
        std::vector<std::wstring> ids = items;
        std::vector<OPCITEMDEF> defs(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            defs[i].szItemID = ids[i].data();
            defs[i].bActive = TRUE;
            defs[i].hClient = static_cast<OPCHANDLE>(i);
        }
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        EXPECT_EQ(mgt->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results, &errors),
                  S_OK);
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
        return group;
    }

    // Runs on whichever thread of the server runtime writes a log line, so the mutex guards the
    // list against the waiting test thread.
    void Logged(const std::wstring& line) {
        std::lock_guard lock(m_logMutex);
        m_log.push_back(line);
        m_logChanged.notify_all();
    }
    // Searches the log from its first line at every wake-up, so a line written before the call
    // counts too and two waits may be made in either order. Returns false when the time runs out
    // without a match.
    bool WaitForLog(std::wstring_view part, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(m_logMutex);
        return m_logChanged.wait_for(lock, timeout, [&] {
            for (const std::wstring& line : m_log) {
                if (line.find(part) != std::wstring::npos)
                    return true;
            }
            return false;
        });
    }

    // The declaration order matters, since members are destroyed in reverse. The runtimes go
    // first, and the mutex, condition and log that the server's logging callback uses outlive
    // them, as does the simulation whose classes they serve.
    std::unique_ptr<sim::SimulationServers> m_simulation;
    std::mutex m_logMutex;
    std::condition_variable m_logChanged;
    std::vector<std::wstring> m_log;
    RemoteRuntime m_server;
    RemoteRuntime m_client;
    std::wstring m_machine;
    std::vector<ClassCookie> m_servedClasses;
};

// The stall of 2 s outlasts the 300 ms call time-out, so the proxy must give up by itself and
// leave the out-pointer null. The later call uses the same proxy: a time-out must not cost the
// client its connection.
TEST_F(ProxyCoreTest, AServerThatStopsAnsweringTimesOutAndRecovers) {
    ComPtr<IOPCServer> server = Connect();
    m_simulation->Control().StopAnswering(2s);
    OPCSERVERSTATUS* status = nullptr;
    EXPECT_EQ(server->GetStatus(&status), RPC_E_TIMEOUT);
    EXPECT_EQ(status, nullptr);
    m_simulation->Control().ResumeAnswering();
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    // The vendor text is a separate allocation reached through the structure, so it has to be
    // freed before the structure itself.
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
}

TEST_F(ProxyCoreTest, ShutdownRequestReachesTheClientWithItsReason) {
    // The sink records on a thread of the client's runtime, never on the server's thread.
    class Recorder final : public IOPCShutdown, public RefCount {
    public:
        HRESULT QueryInterface(REFIID iid, void** object) override {
            return QueryInterfaceAmong<IOPCShutdown>(this, iid, object);
        }
        ULONG AddRef() override { return AddRefImpl(); }
        ULONG Release() override { return ReleaseImpl(this); }
        // A null reason is recorded as "(null)" so that the test can tell it from an empty text; a
        // null that crossed as "" would fail the comparison.
        HRESULT ShutdownRequest(LPCWSTR reason) override {
            std::lock_guard lock(mutex);
            reasons.push_back(reason == nullptr ? L"(null)" : reason);
            changed.notify_all();
            return S_OK;
        }
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::wstring> reasons;
    };
    ComPtr<IOPCServer> server = Connect();
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(server.As(&container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCShutdown, point.ReleaseAndGetAddressOf()),
              S_OK);
    auto recorder = ComPtr<Recorder>::Attach(new Recorder);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IOPCShutdown*>(recorder.Get()), &cookie), S_OK);
    // The return value counts the clients that were asked, here the one advised sink. A second
    // request with a null reason checks that the first did not use up the connection.
    EXPECT_EQ(m_simulation->Control().RequestShutdown(L"Maintenance"), 1u);
    EXPECT_EQ(m_simulation->Control().RequestShutdown(nullptr), 1u);
    // The lock is held through the comparison because the recorder appends from another thread.
    // The wait's own result is not looked at: after 5 s without both reasons, the comparison fails
    // and prints those that did arrive.
    std::unique_lock lock(recorder->mutex);
    recorder->changed.wait_for(lock, 5s, [&] { return recorder->reasons.size() >= 2; });
    EXPECT_EQ(recorder->reasons, (std::vector<std::wstring>{L"Maintenance", L"(null)"}));
}

TEST_F(ProxyCoreTest, ClientThatStopsTakingCallbacksIsDroppedAndItsObjectsAreReleased) {
    ComPtr<IOPCServer> server = Connect();
    ComPtr<IUnknown> group = AddGroup(*server, {L"Ramp.Long", L"Ramp.Short", L"Sine.Double"});
    // The count of 1 is the starting point that gives the 0 at the end its meaning: the server
    // object existed and was then released.
    ASSERT_EQ(m_simulation->Control().Servers()->Count(), 1u);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(group.As(&container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, point.ReleaseAndGetAddressOf()),
              S_OK);
    auto sink = ComPtr<HoldingSink>::Attach(new HoldingSink);
    // Holding starts before Advise, so the very first callback is already caught. The other way
    // round, early callbacks could be answered and the count of 1 below would not be certain.
    sink->Hold(true);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IOPCDataCallback*>(sink.Get()), &cookie), S_OK);
    ASSERT_EQ(sink->WaitForCalls(1), 1);
    // Taken once the first callback has reached the sink. The server's drop is later measured
    // against this moment.
    const auto held = std::chrono::steady_clock::now();

    // While the client holds its first callback the group goes on at 50 ms, its changes
    // waiting for the client: the group answers at once.
    ComPtr<IOPCGroupStateMgt> state;
    ASSERT_EQ(group.As(&state), S_OK);
    // Three rounds with 50 ms of sleep each come to about 150 ms, well inside the 500 ms callback
    // time-out. The client is therefore still connected, and the calls show that a held callback
    // does not block the group.
    for (int i = 0; i < 3; ++i) {
        DWORD rate = 0;
        BOOL active = FALSE;
        LPWSTR name = nullptr;
        LONG bias = 0;
        float deadband = 0;
        DWORD lcid = 0;
        OPCHANDLE client = 0;
        OPCHANDLE handle = 0;
        EXPECT_EQ(state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &handle),
                  S_OK);
        EXPECT_EQ(rate, 50u);
        CoTaskMemFree(name);
        std::this_thread::sleep_for(50ms);
    }

    // After its callback time-out the server drops the client, says so with its address, and
    // ends its connection: the server object and its group go as if the client had vanished.
    EXPECT_TRUE(WaitForLog(L"has not answered a callback in time"));
    // The bound is 500 ms of time-out plus 1500 ms of slack, 2 s in all, which leaves room for a
    // slow machine but still fails if the drop never follows the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - held, ServerSettings().callbackTimeout + 1500ms);
    EXPECT_TRUE(WaitForLog(L"The remote client at 127.0.0.1:"));
    // The log line may come before the objects are gone, so the count is polled for up to 200
    // times 10 ms, that is 2 s, rather than read once.
    for (int i = 0; i < 200 && m_simulation->Control().Servers()->Count() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(m_simulation->Control().Servers()->Count(), 0u);
    sink->Hold(false);
    // Asks for a second call and expects the count to stay at 1: changes that were waiting for the
    // dropped client must not be delivered once its sink answers again.
    EXPECT_EQ(sink->WaitForCalls(2, 300ms), 1);
    OPCSERVERSTATUS* status = nullptr;
    // The client's proxy is still a valid object after the drop, and a call on it reports the lost
    // connection instead of waiting for the call time-out.
    EXPECT_EQ(server->GetStatus(&status), RPC_E_DISCONNECTED);
}

// The client's sink served as a class of this process, so that the test holds a proxy of it
// and calls it as a server's group thread would.
class CountingSink final : public testing::DataChangeSink {
public:
    // The counters are static because the factory creates the sink and the test holds only a
    // proxy, with no way to the object itself. They are atomic since the calls arrive on another
    // thread, and each test that uses them has to set them to zero first.
    static inline std::atomic<std::uint64_t> s_items{0};
    static inline std::atomic<std::uint64_t> s_calls{0};
    static constexpr CLSID kClsid{
        0x1D2E3F40, 0x5162, 0x4738, {0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0x02}};

    HRESULT OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE*, VARIANT*,
                         WORD*, FILETIME*, HRESULT*) override {
        // The items are added before the call is counted, so a reader that sees a call in s_calls
        // also finds its items in s_items.
        s_items += count;
        ++s_calls;
        return S_OK;
    }
};

TEST_F(ProxyCoreTest, LargeDataChangesArriveWholeAndPendingOnesOfAGroupCoalesce) {
    CountingSink::s_items = 0;
    CountingSink::s_calls = 0;
    ComPtr<IOPCDataCallback> sink = CreateServed<IOPCDataCallback>(CountingSink::kClsid, [] {
        return ComPtr<IUnknown>::Attach(static_cast<IOPCDataCallback*>(new CountingSink));
    });
    ASSERT_TRUE(sink);

    constexpr DWORD kItems = 10000;
    std::vector<OPCHANDLE> handles(kItems);
    std::vector<Variant> values(kItems);
    std::vector<WORD> qualities(kItems, 0xC0);
    std::vector<FILETIME> times(kItems);
    std::vector<HRESULT> errors(kItems, S_OK);
    // Each item gets a text of its own, which makes one change large: 10000 strings, each with a
    // handle, quality, time and error.
    for (DWORD i = 0; i < kItems; ++i) {
        handles[i] = i;
        values[i] = Variant(L"value " + std::to_wstring(i));
    }
    // Ten changes of the same group in a row: the first goes at once, the others wait behind
    // it and merge, each item keeping its newest value.
    constexpr int kChanges = 10;
    for (int change = 0; change < kChanges; ++change) {
        EXPECT_EQ(sink->OnDataChange(0, 1, S_OK, S_OK, kItems, handles.data(), values.data(),
                                     qualities.data(), times.data(), errors.data()),
                  S_OK);
    }
    // Waits up to 5 s for the second call, which shows that something was sent after the first
    // one. The further 100 ms lets remaining calls arrive before the counters are compared.
    for (int i = 0; i < 500 && CountingSink::s_calls < 2; ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    // A call that carried only part of the items would leave a remainder. Three whole calls give
    // 30000 items and a remainder of 0, while one call cut to 9000 would show up here.
    EXPECT_EQ(CountingSink::s_items % kItems, 0u);
    EXPECT_GE(CountingSink::s_calls, 2u);
    // Ten separate deliveries would mean that nothing was merged. Between 2 and 9 is accepted,
    // because how many changes join the waiting one depends on timing.
    EXPECT_LT(CountingSink::s_calls, static_cast<std::uint64_t>(kChanges));
}

// The outer function runs on the loop's own thread. An inner Run that waited there would block the
// only thread able to finish its work, so it must be refused at once. The outer result of S_OK
// shows that the loop goes on working after the refusal.
TEST_F(ProxyCoreTest, SynchronousCallFromTheLoopThreadIsRefused) {
    RemoteLoop loop;
    HRESULT inner = S_OK;
    EXPECT_EQ(loop.Run([&]() -> kj::Promise<HRESULT> {
        inner = loop.Run([]() -> kj::Promise<HRESULT> { return S_OK; });
        return S_OK;
    }),
              S_OK);
    EXPECT_EQ(inner, RPC_E_CANTCALLOUT_ININPUTSYNCCALL);
}

// Every GUID an enumerator gives, fetched two at a time so that partial batches cross too.
std::vector<GUID> Drain(IEnumGUID& guids) {
    // The batch is appended before the result is tested, because the last one may be partial.
    // Three GUIDs come as 2 with S_OK and then 1 with S_FALSE; four come as 2, 2 and an empty
    // batch. The limit of 1000 ends the loop for an enumerator that never reports its end.
    std::vector<GUID> all;
    GUID batch[2] = {};
    ULONG fetched = 0;
    HRESULT hr = S_OK;
    while (hr == S_OK && all.size() < 1000) {
        hr = guids.Next(2, batch, &fetched);
        all.insert(all.end(), batch, batch + fetched);
    }
    return all;
}

bool Contains(const std::vector<GUID>& guids, const GUID& wanted) {
    return std::find(guids.begin(), guids.end(), wanted) != guids.end();
}

TEST_F(ProxyCoreTest, CategoriesManagerOfAnotherMachineListsItsServersAndCategories) {
    static constexpr CATID kTestCategory{
        0x7a3c0e51, 0x2b4d, 0x4f60, {0x9a, 0x11, 0x52, 0x0c, 0x3e, 0x77, 0x18, 0xd4}};
    // Differs from kTestCategory in the first field only and is never registered, so it stands for
    // a well-formed category that the other side does not know.
    static constexpr CATID kUnknownCategory{
        0x7a3c0e52, 0x2b4d, 0x4f60, {0x9a, 0x11, 0x52, 0x0c, 0x3e, 0x77, 0x18, 0xd4}};
    ClassRegistry::Instance().RegisterCategory(kTestCategory, L"Test servers \u00e9");

    COSERVERINFO info{0, m_machine.data(), nullptr, 0};
    MULTI_QI qi{&IID_ICatInformation, nullptr, S_OK};
    ASSERT_EQ(CoCreateInstanceEx(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_REMOTE_SERVER,
                                 &info, 1, &qi),
              S_OK);
    auto categories = ComPtr<ICatInformation>::Attach(static_cast<ICatInformation*>(qi.pItf));

    // The class lists, with "any category" for either side crossing as no array.
    struct Query {
        // A count of kAnyCategories switches that side of the filter off and goes with a null
        // array, so the proxy must not read an array of that length. A required count of 0 also
        // comes with a null array but is an ordinary empty list.
        ULONG implementedCount;
        const CATID* implemented;
        ULONG requiredCount;
        bool listsSimulation;
    };
    const Query queries[] = {
        {1, &opc::CATID_OPCDAServer20, kAnyCategories, true},
        {1, &opc::CATID_OPCDAServer20, 0, true},
        {kAnyCategories, nullptr, kAnyCategories, true},
        {1, &kUnknownCategory, kAnyCategories, false},
    };
    for (const Query& q : queries) {
        ComPtr<IEnumGUID> classes;
        ASSERT_EQ(
            categories->EnumClassesOfCategories(q.implementedCount, q.implemented, q.requiredCount,
                                                nullptr, classes.ReleaseAndGetAddressOf()),
            S_OK);
        EXPECT_EQ(Contains(Drain(*classes), sim::CLSID_TorvikSimulation), q.listsSimulation);
        // The single-class question is put with the same filter as the enumeration and has to
        // agree with it; S_FALSE is the regular answer for "no", not a failure.
        EXPECT_EQ(categories->IsClassOfCategories(sim::CLSID_TorvikSimulation, q.implementedCount,
                                                  q.implemented, q.requiredCount, nullptr),
                  q.listsSimulation ? S_OK : S_FALSE);
    }
    // The callee's refusal crosses, and the out-pointer comes back null.
    auto* sentinel = reinterpret_cast<IEnumGUID*>(&info);
    // The pointer starts with an address that is never followed. Had it started as null, the check
    // below could not tell a proxy that clears it from one that leaves it untouched.
    IEnumGUID* refused = sentinel;
    EXPECT_EQ(categories->EnumClassesOfCategories(0, nullptr, 0, nullptr, &refused), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);

    ComPtr<IEnumGUID> implemented;
    ASSERT_EQ(categories->EnumImplCategoriesOfClass(sim::CLSID_TorvikSimulation,
                                                    implemented.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_TRUE(Contains(Drain(*implemented), opc::CATID_OPCDAServer20));
    ComPtr<IEnumGUID> required;
    ASSERT_EQ(categories->EnumReqCategoriesOfClass(sim::CLSID_TorvikSimulation,
                                                   required.ReleaseAndGetAddressOf()),
              S_OK);

    LPWSTR description = nullptr;
    ASSERT_EQ(categories->GetCategoryDesc(kTestCategory, 1033, &description), S_OK);
    EXPECT_STREQ(description, L"Test servers \u00e9");
    CoTaskMemFree(description);
    // The same device as above: a non-null start value proves that the failing call really wrote
    // null.
    description = reinterpret_cast<LPWSTR>(&info);
    EXPECT_EQ(categories->GetCategoryDesc(kUnknownCategory, 1033, &description),
              CAT_E_CATIDNOEXIST);
    EXPECT_EQ(description, nullptr);

    // The category list, from a clone too: structures with their descriptions.
    ComPtr<IEnumCATEGORYINFO> infos;
    ASSERT_EQ(categories->EnumCategories(1033, infos.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IEnumCATEGORYINFO> clone;
    // The clone is taken before anything is read, so both enumerators start at the first category
    // and must give the same entry.
    ASSERT_EQ(infos->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    for (IEnumCATEGORYINFO* list : {infos.Get(), clone.Get()}) {
        std::vector<CATEGORYINFO> all(64);
        ULONG fetched = 0;
        // The number of categories in the process is not fixed, so both S_OK and S_FALSE are
        // accepted. The vector is then cut to the fetched count, which keeps the search away from
        // entries that were not filled.
        ASSERT_TRUE(SUCCEEDED(list->Next(static_cast<ULONG>(all.size()), all.data(), &fetched)));
        all.resize(fetched);
        const auto test = std::find_if(
            all.begin(), all.end(), [](const CATEGORYINFO& c) { return c.catid == kTestCategory; });
        ASSERT_NE(test, all.end());
        EXPECT_EQ(test->lcid, 1033u);
        EXPECT_STREQ(test->szDescription, L"Test servers \u00e9");
        EXPECT_EQ(list->Reset(), S_OK);
    }
}

TEST_F(ProxyCoreTest, ConnectionPointsOfARemoteServerCanBeListed) {
    ComPtr<IOPCServer> server = Connect();
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(server.As(&container), S_OK);
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.ReleaseAndGetAddressOf()), S_OK);

    // More room than points: the short batch says S_FALSE and counts what it filled.
    IConnectionPoint* listed[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(points->Next(4, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    // Next hands out a reference with every pointer it fills in, and Attach takes that one over.
    auto point = ComPtr<IConnectionPoint>::Attach(listed[0]);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, IID_IOPCShutdown);
    DWORD cookie = 0;
    auto sink = ComPtr<HoldingSink>::Attach(new HoldingSink);
    // A live proxy of the point: the server checks the sink it is offered.
    EXPECT_EQ(point->Advise(static_cast<IOPCDataCallback*>(sink.Get()), &cookie),
              CONNECT_E_CANNOTCONNECT);

    ComPtr<IEnumConnectionPoints> clone;
    // The enumerator stands at its end after the short batch, and a clone copies the position, so
    // it is rewound first. Skipping the single point then succeeds and the next read finds
    // nothing. The count pointer may be null because only one element is asked for.
    ASSERT_EQ(points->Reset(), S_OK);
    ASSERT_EQ(points->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(clone->Skip(1), S_OK);
    EXPECT_EQ(clone->Next(1, listed, nullptr), S_FALSE);
}

// A data object that only lists the formats it renders, one with a target device that must
// stay on its side.
class FormatList final : public IDataObject, public RefCount {
public:
    static constexpr CLSID kClsid{
        0x7a3c0e53, 0x2b4d, 0x4f60, {0x9a, 0x11, 0x52, 0x0c, 0x3e, 0x77, 0x18, 0xd4}};

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IDataObject>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
        *formats = nullptr;
        // Only the GET direction is listed. The out-pointer has been cleared by then, so the
        // refusal also leaves the caller with null.
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        FORMATETC data{RegisterClipboardFormat(L"OPCSTMFORMATDATA"), nullptr, DVASPECT_CONTENT, -1,
                       TYMED_HGLOBAL};
        // Both entries share everything but the format identifier. The flag stored beside each
        // tells the copy policy whether to attach a target device when it is handed out.
        FORMATETC device = data;
        device.cfFormat = RegisterClipboardFormat(L"Test device format");
        *formats =
            VectorEnumerator<IEnumFORMATETC, DevicePolicy>::Create({{data, false}, {device, true}})
                .Detach();
        return S_OK;
    }
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    // Hands out a format with a target device of its own where the stored one has one, as
    // the caller frees the device it gets.
    struct DevicePolicy {
        using Stored = std::pair<FORMATETC, bool>;
        using Out = FORMATETC;
        static HRESULT CopyOut(const Stored& from, FORMATETC* to) {
            *to = from.first;
            if (from.second) {
                // Every copy gets an allocation of its own. A shared device would be freed once
                // for each copy handed out.
                to->ptd = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(kDeviceBytes));
                if (to->ptd == nullptr)
                    return E_OUTOFMEMORY;
            }
            return S_OK;
        }
        // CoTaskMemFree accepts null, so formats without a device need no case of their own.
        static void FreeOut(FORMATETC* f) { CoTaskMemFree(f->ptd); }
    };
    static constexpr std::size_t kDeviceBytes = 16;
};

TEST_F(ProxyCoreTest, FormatsOfARemoteDataObjectCanBeListed) {
    ComPtr<IDataObject> data = CreateServed<IDataObject>(
        FormatList::kClsid, [] { return ComPtr<IUnknown>::Attach(new FormatList); });
    ASSERT_TRUE(data);

    ComPtr<IEnumFORMATETC> formats;
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, formats.ReleaseAndGetAddressOf()), S_OK);
    // Room for three with two formats listed, so the short batch must answer S_FALSE with a count
    // of 2. The object attaches a device to the second one, yet the client must see a null ptd
    // there.
    FORMATETC listed[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(formats->Next(3, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(listed[0].cfFormat, RegisterClipboardFormat(L"OPCSTMFORMATDATA"));
    EXPECT_EQ(listed[0].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_EQ(listed[0].lindex, -1);
    EXPECT_EQ(listed[1].cfFormat, RegisterClipboardFormat(L"Test device format"));
    EXPECT_EQ(listed[1].ptd, nullptr);

    IEnumFORMATETC* refused = formats.Get();
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &refused), E_NOTIMPL);
    EXPECT_EQ(refused, nullptr);
}

inline constexpr HRESULT STG_E_MEDIUMFULL = hr(0x80030070u);

// The cast to an unsigned type gives the plain bit pattern in hexadecimal without a prefix: S_OK
// becomes "0", S_FALSE "1" and E_POINTER "80004003". This is why the expected lists below say
// "next 1" for a short batch.
std::string Hex(HRESULT result) {
    std::ostringstream text;
    text << std::hex << static_cast<std::uint32_t>(result);
    return text.str();
}

// The caller owns the returned block and has to release it or hand it over through SetData. The
// handle of a movable block is not an address, so it is locked for the copy.
STGMEDIUM BlockOf(std::string_view bytes) {
    STGMEDIUM medium;
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(medium.hGlobal), bytes.data(), bytes.size());
    GlobalUnlock(medium.hGlobal);
    return medium;
}

// Takes the whole block by its size and does not stop at a zero byte. The expected texts therefore
// hold only as long as GlobalSize answers exactly the size that was allocated.
std::string BytesOf(const STGMEDIUM& medium) {
    const auto* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal));
    std::string copy(bytes, GlobalSize(medium.hGlobal));
    GlobalUnlock(medium.hGlobal);
    return copy;
}

// A data object keeping one stream's bytes: SetData takes them (and the block itself when it
// is handed over), GetDataHere writes them into the caller's block, and its advise
// connections are listed by EnumDAdvise.
class StreamStore final : public IDataObject, public RefCount {
public:
    static constexpr CLSID kClsid{
        0x7a3c0e54, 0x2b4d, 0x4f60, {0x9a, 0x11, 0x52, 0x0c, 0x3e, 0x77, 0x18, 0xd4}};
    static CLIPFORMAT Format() { return RegisterClipboardFormat(L"Test stream"); }

    ~StreamStore() { ReleaseStgMedium(&m_given); }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IDataObject>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    // The size is tested before anything is written, so a block that is too small keeps its
    // content. In a larger one the bytes after the data stay as they were, which the test uses to
    // see how much was written.
    HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override {
        if (const HRESULT hr = Check(format, medium); FAILED(hr))
            return hr;
        if (GlobalSize(medium->hGlobal) < m_bytes.size())
            return STG_E_MEDIUMFULL;
        std::memcpy(GlobalLock(medium->hGlobal), m_bytes.data(), m_bytes.size());
        GlobalUnlock(medium->hGlobal);
        return S_OK;
    }
    // The check comes before any change, so after a failure the medium still belongs to the caller
    // even with release set. On success the bytes are copied first; with release the object also
    // becomes the block's owner and frees the one it was given earlier.
    HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
        if (const HRESULT hr = Check(format, medium); FAILED(hr))
            return hr;
        m_bytes = BytesOf(*medium);
        if (release) {
            ReleaseStgMedium(&m_given);
            m_given = *medium;
        }
        return S_OK;
    }
    HRESULT DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* number) override {
        return m_advise.Advise(format, advf, sink, number);
    }
    HRESULT DUnadvise(DWORD number) override { return m_advise.Unadvise(number); }
    HRESULT EnumDAdvise(IEnumSTATDATA** connections) override {
        return m_advise.EnumAdvise(connections);
    }
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }

private:
    // The order decides which error the caller sees: missing pointers first, then the format, then
    // the kind of medium. A foreign format in a stream medium would thus answer DV_E_FORMATETC,
    // not DV_E_TYMED.
    static HRESULT Check(const FORMATETC* format, const STGMEDIUM* medium) {
        if (format == nullptr || medium == nullptr)
            return E_INVALIDARG;
        if (format->cfFormat != Format())
            return DV_E_FORMATETC;
        return medium->tymed == TYMED_HGLOBAL ? S_OK : DV_E_TYMED;
    }

    std::string m_bytes;
    STGMEDIUM m_given;
    DataAdviseHolder m_advise;
};

// Only the address of this sink matters: the test looks for it in the list of advise connections.
// Its notifications do nothing, so a call made because of DAdvise does not disturb the recorded
// steps.
class QuietAdviseSink final : public IAdviseSink, public RefCount {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IAdviseSink>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }
    void OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    void OnViewChange(DWORD, LONG) override {}
    void OnRename(IUnknown*) override {}
    void OnSave() override {}
    void OnClose() override {}
};

// What a caller sees of a StreamStore through `data`, step by step.
std::vector<std::string> UseStreamStore(IDataObject& data, IAdviseSink& sink) {
    // Every result and observed content becomes one line of text, so that the in-process and the
    // remote run can be compared as whole lists and a difference names its step.
    std::vector<std::string> seen;
    auto note = [&](const char* what, HRESULT result) {
        seen.push_back(std::string(what) + " " + Hex(result));
    };
    FORMATETC format{StreamStore::Format(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    FORMATETC other = format;
    other.cfFormat = RegisterClipboardFormat(L"Test other stream");

    // Data set with the caller keeping its block, then with the block handed over.
    STGMEDIUM kept = BlockOf("first");
    note("set, kept", data.SetData(&format, &kept, FALSE));
    seen.push_back("caller's block " + BytesOf(kept));
    ReleaseStgMedium(&kept);
    STGMEDIUM given = BlockOf("second stream");
    // This block is not released here: with TRUE and a successful result it belongs to the object.
    note("set, given", data.SetData(&format, &given, TRUE));
    // A refused medium stays the caller's.
    STGMEDIUM refused = BlockOf("refused");
    // TRUE offers the block, but the format is refused, so the caller must still be able to read
    // it and has to release it itself.
    note("set, other format", data.SetData(&other, &refused, TRUE));
    seen.push_back("caller's block " + BytesOf(refused));
    ReleaseStgMedium(&refused);
    STGMEDIUM stream;
    stream.tymed = TYMED_ISTREAM;
    note("set, stream medium", data.SetData(&format, &stream, FALSE));
    note("set, no medium", data.SetData(&format, nullptr, FALSE));

    // Rendering into the caller's blocks: one larger than the data, one too small.
    STGMEDIUM room = BlockOf("....................");
    // The handle is remembered to show that the data went into the caller's own block. The 13
    // characters of "second stream" replace the first of the 20 dots and 7 dots remain; a proxy
    // that swapped in a new block would lose the "same block" mark.
    const HGLOBAL handle = room.hGlobal;
    note("get here", data.GetDataHere(&format, &room));
    seen.push_back("into " + BytesOf(room) + (room.hGlobal == handle ? " (same block)" : ""));
    STGMEDIUM small = BlockOf("...");
    note("get here, small", data.GetDataHere(&format, &small));
    seen.push_back("into " + BytesOf(small));
    note("get here, other format", data.GetDataHere(&other, &room));
    note("get here, stream medium", data.GetDataHere(&format, &stream));
    ReleaseStgMedium(&room);
    ReleaseStgMedium(&small);

    // The advise connections list the caller's own sink.
    DWORD connection = 0;
    note("advise", data.DAdvise(&format, ADVF_PRIMEFIRST, &sink, &connection));
    ComPtr<IEnumSTATDATA> list;
    note("enum advise", data.EnumDAdvise(list.ReleaseAndGetAddressOf()));
    STATDATA listed[3];
    ULONG fetched = 0;
    note("next", list->Next(3, listed, &fetched));
    seen.push_back("fetched " + std::to_string(fetched));
    // The sink is compared by address, so the remote run has to give back the caller's own object
    // and not a proxy of it. Each listed entry carries a reference to its sink, released here.
    for (ULONG i = 0; i < fetched; ++i) {
        seen.push_back("advf " + std::to_string(listed[i].advf) + ", number " +
                       std::to_string(listed[i].dwConnection) +
                       (listed[i].pAdvSink == &sink ? ", own sink" : ", another sink") +
                       (listed[i].formatetc.cfFormat == format.cfFormat ? ", same format" : ""));
        listed[i].pAdvSink->Release();
    }
    note("enum advise, no pointer", data.EnumDAdvise(nullptr));
    note("unadvise", data.DUnadvise(connection));
    // The number was valid a moment ago, so the second attempt shows that the first one really
    // ended the connection. The list fetched afterwards must be empty.
    note("unadvise again", data.DUnadvise(connection));
    note("enum advise", data.EnumDAdvise(list.ReleaseAndGetAddressOf()));
    note("next", list->Next(3, listed, &fetched));
    seen.push_back("fetched " + std::to_string(fetched));
    return seen;
}

TEST_F(ProxyCoreTest, DataObjectRendersSetsAndListsAdviseAcrossAsInProcess) {
    ComPtr<IDataObject> remote = CreateServed<IDataObject>(
        StreamStore::kClsid, [] { return ComPtr<IUnknown>::Attach(new StreamStore); });
    ASSERT_TRUE(remote);
    auto local = ComPtr<IDataObject>::Attach(new StreamStore);
    auto sink = ComPtr<QuietAdviseSink>::Attach(new QuietAdviseSink);

    // Each run gets a fresh StreamStore, so both start without data or connections and number
    // their first connection 1. The sink can be shared, since every run removes its connection
    // again.
    const std::vector<std::string> inProcess = UseStreamStore(*local, *sink);
    EXPECT_EQ(UseStreamStore(*remote, *sink), inProcess);
    // The steps that matter, so that a change of the object cannot hide a fault of both.
    const std::vector<std::string> expected = {
        "set, kept 0",
        "caller's block first",
        "set, given 0",
        "set, other format " + Hex(DV_E_FORMATETC),
        "caller's block refused",
        "set, stream medium " + Hex(DV_E_TYMED),
        "set, no medium " + Hex(E_INVALIDARG),
        "get here 0",
        "into second stream....... (same block)",
        "get here, small " + Hex(STG_E_MEDIUMFULL),
        "into ...",
        "get here, other format " + Hex(DV_E_FORMATETC),
        "get here, stream medium " + Hex(DV_E_TYMED),
        "advise 0",
        "enum advise 0",
        "next 1",
        "fetched 1",
        "advf 2, number 1, own sink, same format",
        "enum advise, no pointer " + Hex(E_POINTER),
        "unadvise 0",
        "unadvise again " + Hex(OLE_E_NOCONNECTION),
        "enum advise 0",
        "next 1",
        "fetched 0",
    };
    EXPECT_EQ(inProcess, expected);
}

// What a caller sees of a group's data callback point through `server`, step by step.
std::vector<std::string> UseDataCallbackPoint(IOPCServer& server, IOPCDataCallback& sink) {
    // Records the steps in the same way as UseStreamStore, so that both kinds of server can be
    // held against one expected list.
    std::vector<std::string> seen;
    auto note = [&](const char* what, HRESULT result) {
        seen.push_back(std::string(what) + " " + Hex(result));
    };
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    ComPtr<IUnknown> group;
    note("add group",
         server.AddGroup(L"Points", TRUE, 100, 1, nullptr, nullptr, 1033, &handle, &revised,
                         IID_IConnectionPointContainer, group.ReleaseAndGetAddressOf()));
    ComPtr<IConnectionPoint> point;
    note("find point",
         static_cast<IConnectionPointContainer*>(group.Get())
             ->FindConnectionPoint(IID_IOPCDataCallback, point.ReleaseAndGetAddressOf()));
    // Lists the connections present now and returns the enumerator as it stands after reading,
    // that is at its end. Asking for three when at most one exists makes S_FALSE the normal
    // answer.
    auto list = [&] {
        ComPtr<IEnumConnections> connections;
        note("enum", point->EnumConnections(connections.ReleaseAndGetAddressOf()));
        CONNECTDATA listed[3];
        ULONG fetched = 0;
        note("next", connections->Next(3, listed, &fetched));
        for (ULONG i = 0; i < fetched; ++i) {
            seen.push_back("cookie " + std::to_string(listed[i].dwCookie) +
                           (listed[i].pUnk == static_cast<IUnknown*>(&sink) ? ", own sink"
                                                                            : ", another sink"));
            listed[i].pUnk->Release();
        }
        return connections;
    };
    list();
    DWORD cookie = 0;
    note("advise", point->Advise(&sink, &cookie));
    ComPtr<IEnumConnections> connections = list();
    ComPtr<IEnumConnections> clone;
    // The enumerator returned by the helper is at its end. Without this step the clone would start
    // there too, and skipping one entry would answer S_FALSE instead of S_OK.
    note("reset", connections->Reset());
    note("clone", connections->Clone(clone.ReleaseAndGetAddressOf()));
    note("skip", clone->Skip(1));
    CONNECTDATA none;
    note("next after the end", clone->Next(1, &none, nullptr));
    note("enum, no pointer", point->EnumConnections(nullptr));
    // A cookie that was not given out must be refused without touching the real connection, which
    // the next line still ends successfully.
    note("unadvise unknown", point->Unadvise(cookie + 100));
    note("unadvise", point->Unadvise(cookie));
    list();
    return seen;
}

TEST_F(ProxyCoreTest, ConnectionsOfAPointAreListedAcrossAsInProcessWithTheCallersOwnSink) {
    MULTI_QI qi{&IID_IOPCServer, nullptr, S_OK};
    // Without machine information and with CLSCTX_INPROC_SERVER the object is made directly, with
    // no proxy between. It is the reference for the remote run, and each run adds its group
    // "Points" to its own server object.
    ASSERT_EQ(CoCreateInstanceEx(sim::CLSID_TorvikSimulation, nullptr, CLSCTX_INPROC_SERVER,
                                 nullptr, 1, &qi),
              S_OK);
    auto local = ComPtr<IOPCServer>::Attach(static_cast<IOPCServer*>(qi.pItf));
    ComPtr<IOPCServer> remote = Connect();
    auto sink = ComPtr<HoldingSink>::Attach(new HoldingSink);

    const std::vector<std::string> inProcess = UseDataCallbackPoint(*local, *sink);
    EXPECT_EQ(UseDataCallbackPoint(*remote, *sink), inProcess);
    // Comparing the two runs alone would pass if both were wrong in the same way, so the
    // in-process list is also held against fixed steps. No cookie line follows the first or the
    // last "next", because the list is empty before Advise and after Unadvise.
    const std::vector<std::string> expected = {
        "add group 0",
        "find point 0",
        "enum 0",
        "next 1",
        "advise 0",
        "enum 0",
        "next 1",
        "cookie 1, own sink",
        "reset 0",
        "clone 0",
        "skip 0",
        "next after the end 1",
        "enum, no pointer " + Hex(E_POINTER),
        "unadvise unknown " + Hex(CONNECT_E_NOCONNECTION),
        "unadvise 0",
        "enum 0",
        "next 1",
    };
    EXPECT_EQ(inProcess, expected);
}

}  // namespace
}  // namespace torvik::remote
