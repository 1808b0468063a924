// Several clients' threads on one server at once: item changes, writes, state changes, clones
// and removals while the groups' threads deliver callbacks. Run under ThreadSanitizer, this is
// the check that the lock order and the callback hand-over hold.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "data_callback_advice.h"
#include "data_callback_recorder.h"
#include "group_items.h"
#include "group_state.h"
#include "opcserver/opc_server.h"
#include "platform/com/connection_point.h"
#include "platform/com/task_memory.h"
#include "platform/opc/opc.h"
#include "test_address_space.h"

namespace torvik::opcserver {
namespace {

using namespace com;
using namespace opc;
using testing::Callback;
using testing::DataCallbackRecorder;
using testing::I4;
using testing::TestAddressSpace;

// With 20 items and 60 rounds the device makes 300 changes, the writer and the reshaping client
// run 60 rounds each, and 15 passing clients come and go.
constexpr int kItems = 20;
constexpr int kRounds = 60;

std::wstring ItemName(int i) {
    return L"Item" + std::to_wstring(i);
}

// A client's hold on one group: an interface pointer that keeps a reference, and the server
// handles of the items it added.
struct Client {
    ComPtr<IOPCItemMgt> items;
    std::vector<OPCHANDLE> handles;
};

// Returns a value, so it can use only the EXPECT macros; a failure is recorded and the caller
// carries on.
Client AddGroup(IOPCServer* server, DataCallbackRecorder* sink) {
    Client client;
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    // The name is null so that the server makes one up, which keeps groups added at the same time
    // from clashing. Any success code will do, since a server may accept the group with a revised
    // rate.
    EXPECT_TRUE(SUCCEEDED(server->AddGroup(
        nullptr, TRUE, 10, 1, nullptr, nullptr, 0, &handle, &revised, IOPCItemMgt::kIid,
        reinterpret_cast<IUnknown**>(client.items.ReleaseAndGetAddressOf()))));
    std::vector<std::wstring> names;
    for (int i = 0; i < kItems; ++i)
        names.push_back(ItemName(i));
    client.handles = testing::AddActiveItems(client.items.Get(), names, 0);
    // The sink stays advised until the group goes.
    testing::AdviseDataCallback(client.items.Get(), sink);
    return client;
}

// Client does not keep the server handle from AddGroup, and RemoveGroup needs it, so it is read
// back from the group's state.
OPCHANDLE ServerHandleOf(IOPCItemMgt* items) {
    ComPtr<IOPCGroupStateMgt> state;
    EXPECT_EQ(items->QueryInterface(IOPCGroupStateMgt::kIid, state.ReleaseAndGetVoidAddress()),
              S_OK);
    return testing::GetGroupState(state.Get()).server;
}

TEST(OpcServerConcurrency, ClientsAndGroupThreadsShareTheServerSafely) {
    auto space = std::make_shared<TestAddressSpace>();
    for (int i = 0; i < kItems; ++i)
        space->Add(ItemName(i), I4(i));
    ServerSettings settings;
    // Matches the rate the groups ask for, so that callbacks come often enough to collide with the
    // other threads.
    settings.fastestUpdateRate = 10;
    ComPtr<OpcServer> object = OpcServer::Create(settings, space);
    ComPtr<IOPCServer> server;
    ASSERT_EQ(object->QueryInterface(IOPCServer::kIid, server.ReleaseAndGetVoidAddress()), S_OK);
    auto sink = ComPtr<DataCallbackRecorder>::Attach(new DataCallbackRecorder);
    // This group lasts for the whole test. The threads share it as const and only read its pointer
    // and handles, so the structure itself needs no lock.
    const Client fixed = AddGroup(server.Get(), sink.Get());

    std::vector<std::thread> threads;
    // Walks the items in turn, 15 changes each: Item3 gets 3, 23, 43 and so on up to 283, so the
    // groups keep having something to report.
    threads.emplace_back([&] {  // the device changes values
        for (int round = 0; round < kRounds * 5; ++round)
            space->Set(ItemName(round % kItems), I4(round));
    });
    threads.emplace_back([&] {  // a client writes synchronously and asynchronously
        ComPtr<IOPCSyncIO> sync;
        ComPtr<IOPCAsyncIO2> async;
        ASSERT_EQ(fixed.items.As(&sync), S_OK);
        ASSERT_EQ(fixed.items.As(&async), S_OK);
        for (int round = 0; round < kRounds; ++round) {
            Variant value(static_cast<std::int32_t>(round));
            // A local copy, because Write takes a pointer to non-const while the shared handles
            // are const.
            OPCHANDLE handle = fixed.handles[round % kItems];
            HRESULT* errors = nullptr;
            EXPECT_EQ(sync->Write(1, &handle, &value, &errors), S_OK);
            // The error array is allocated by the server and belongs to the caller, who frees it
            // after each call, before the pointer is reused.
            CoTaskMemFree(errors);
            DWORD cancelId = 0;
            // Goes to the same item right after the synchronous write, so the queued write can
            // overlap the device's changes and the group's reshaping.
            EXPECT_EQ(async->Write(1, &handle, &value, round, &cancelId, &errors), S_OK);
            CoTaskMemFree(errors);
            (void)async->Cancel2(cancelId);  // may have run already
        }
    });
    threads.emplace_back([&] {  // a client reshapes its group
        ComPtr<IOPCGroupStateMgt> state;
        ASSERT_EQ(fixed.items.As(&state), S_OK);
        for (int round = 0; round < kRounds; ++round) {
            HRESULT* errors = nullptr;
            // Off in even rounds and on in odd ones, for the first ten items. The last round is
            // 59, so they end up active.
            BOOL active = round % 2;
            EXPECT_EQ(
                fixed.items->SetActiveState(
                    kItems / 2, const_cast<OPCHANDLE*>(fixed.handles.data()), active, &errors),
                S_OK);
            CoTaskMemFree(errors);
            // Steps through 10, 20 and 30: round 4 gives 10 + 1 * 10 = 20. Each change has to
            // reach the group's thread while it is running.
            DWORD rate = 10 + round % 3 * 10;
            DWORD revised = 0;
            EXPECT_TRUE(SUCCEEDED(
                state->SetState(&rate, &revised, nullptr, nullptr, nullptr, nullptr, nullptr)));
            // Released at the end of each round without a RemoveGroup, so copying the group and
            // dropping the reference both overlap the running callbacks.
            ComPtr<IUnknown> clone;
            EXPECT_EQ(state->CloneGroup(nullptr, IID_IUnknown, clone.ReleaseAndGetAddressOf()),
                      S_OK);
        }
    });
    threads.emplace_back([&] {  // other clients come and go
        for (int round = 0; round < kRounds / 4; ++round) {
            // Shares the sink with the fixed group, so callbacks from several groups' threads
            // arrive in one recorder at once.
            Client passing = AddGroup(server.Get(), sink.Get());
            const OPCHANDLE handle = ServerHandleOf(passing.items.Get());
            HRESULT* errors = nullptr;
            EXPECT_EQ(passing.items->RemoveItems(1, passing.handles.data(), &errors), S_OK);
            CoTaskMemFree(errors);
            // Forced, because `passing` still holds a reference to the group. That reference goes
            // only at the end of the round, after the server has let the group go.
            EXPECT_EQ(server->RemoveGroup(handle, TRUE), S_OK);
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    // Asks for at least one data change; how many arrive depends on timing, so no count is
    // checked.
    EXPECT_GE(sink->WaitFor([](const Callback& c) { return c.kind == Callback::kDataChange; }), 0);
}

// A client that removes its own group from inside the group's data change callback: the
// group's thread cannot wait for itself, so it must end on its own afterwards.
class RemovingSink final : public IOPCDataCallback, public RefCount {
public:
    // The server pointer is not counted, so the test must keep its own reference for as long as
    // callbacks can arrive.
    explicit RemovingSink(IOPCServer* server) : m_server(server) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<IOPCDataCallback>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }
    HRESULT OnDataChange(DWORD, OPCHANDLE hGroup, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*,
                         WORD*, FILETIME*, HRESULT*) override {
        // Only the first data change removes the group. A second one may still come, and setting
        // the promise twice would throw on the group's thread. The result goes to the test thread
        // through the promise.
        if (!m_removed.exchange(true))
            m_result.set_value(m_server->RemoveGroup(hGroup, TRUE));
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

    // Public, like the promise below, so that the test can take the future from it.
    std::atomic<bool> m_removed{false};
    std::promise<HRESULT> m_result;

private:
    IOPCServer* m_server;
};

TEST(OpcServerConcurrency, AGroupRemovedFromItsOwnCallbackEndsCleanly) {
    auto space = std::make_shared<TestAddressSpace>();
    space->Add(L"Item0", I4(0));
    ServerSettings settings;
    settings.fastestUpdateRate = 10;
    ComPtr<OpcServer> object = OpcServer::Create(settings, space);
    ComPtr<IOPCServer> server;
    ASSERT_EQ(object->QueryInterface(IOPCServer::kIid, server.ReleaseAndGetVoidAddress()), S_OK);
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    ComPtr<IConnectionPointContainer> container;
    // The group's client handle is its server handle, so the callback knows what to remove.
    ASSERT_EQ(server->AddGroup(L"Self", TRUE, 10, 0, nullptr, nullptr, 0, &handle, &revised,
                               IConnectionPointContainer::kIid,
                               reinterpret_cast<IUnknown**>(container.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IOPCGroupStateMgt> state;
    ASSERT_EQ(container.As(&state), S_OK);
    // The server handle is known only after AddGroup, so the client handle starts as 0 and is
    // replaced here; null arguments leave the other settings alone. This has to precede the
    // advise, or the first callback would carry 0.
    ASSERT_EQ(state->SetState(nullptr, &revised, nullptr, nullptr, nullptr, nullptr, &handle),
              S_OK);
    ComPtr<IOPCItemMgt> items;
    ASSERT_EQ(container.As(&items), S_OK);
    OPCITEMDEF def;
    def.szItemID = const_cast<LPWSTR>(L"Item0");
    def.bActive = TRUE;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    // The item is added before the sink is advised, so the group has a value to report once
    // someone listens.
    ASSERT_EQ(items->AddItems(1, &def, &results, &errors), S_OK);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);

    auto remover = ComPtr<RemovingSink>::Attach(new RemovingSink(server.Get()));
    // Taken before advising, since the first data change may arrive as soon as the sink is
    // connected.
    std::future<HRESULT> removed = remover->m_result.get_future();
    const testing::DataCallbackAdvice advice =
        testing::AdviseDataCallback(container.Get(), remover.Get());
    ASSERT_TRUE(advice.point);
    // The time limit turns a group thread that waits for itself into a failed test instead of a
    // hang.
    ASSERT_EQ(removed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(removed.get(), S_OK);
    // The group is gone from the server; the client's references still work and then go.
    ComPtr<IUnknown> found;
    // The name no longer resolves, which shows that the removal took effect in the server although
    // the test still holds pointers to the group.
    EXPECT_EQ(server->GetGroupByName(L"Self", IID_IUnknown, found.ReleaseAndGetAddressOf()),
              E_INVALIDARG);
    // The connection point can still be called because `advice` holds a reference to it, but the
    // cookie no longer names a connection.
    EXPECT_EQ(advice.point->Unadvise(advice.cookie),
              CONNECT_E_NOCONNECTION);  // dropped with the group
}

}  // namespace
}  // namespace torvik::opcserver
