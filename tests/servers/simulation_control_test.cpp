/*
 * Drives a simulation server into chosen kinds of misbehaviour and checks what an OPC client then
 * sees. The ControlItemsTest cases throw the switches as a client would, by writing to control
 * items in a group of their own, while the SimulationTest cases call the fixture's control object
 * directly. Either way a switch is set first and its effect is read from the results of ordinary
 * client calls. The control group exists before any switch is thrown, which is why a test can
 * still write Control.Reset after it has made AddGroup or AddItems fail.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "simulation_fixture.h"

namespace torvik::sim {
namespace {

using namespace com;
using namespace opc;
using torvik::testing::OpcTestClient;
using torvik::testing::TestGroup;

// A client with one group holding the control items, for switching from "outside".
class ControlItemsTest : public SimulationTest {
protected:
    ControlItemsTest() : m_client(kSimulationProgId) {
        m_group = m_client.AddGroup(L"Control", 1000);
        // The handles are stored in the order of these ids, and Switch indexes them by position.
        const auto added = m_client.AddItems(
            m_group,
            {L"Control.RefuseItem", L"Control.AcceptItem", L"Control.FailReads",
             L"Control.FailWrites", L"Control.FailCall", L"Control.DisableInterface",
             L"Control.RequestShutdown", L"Control.Reset", L"Control.StopAnsweringSeconds"});
        for (const auto& item : added) {
            EXPECT_EQ(item.error, S_OK);
            m_handles.push_back(item.handle);
        }
    }

    // Positions in m_handles, so the order must match the ids added in the constructor: kReset is
    // 7 and Control.Reset is the eighth id. A change to one list alone would make the tests throw
    // the wrong switch.
    enum Switch {
        kRefuse,
        kAccept,
        kFailReads,
        kFailWrites,
        kFailCall,
        kDisable,
        kShutdown,
        kReset,
        kStopAnswering
    };

    // Returns the item's own write result, which is how a refused switch shows up as OPC_E_RANGE.
    HRESULT Set(Switch which, Variant value) {
        return m_client.WriteOne(m_group, m_handles[which], std::move(value));
    }

    HRESULT AddOne(OpcTestClient& client, const TestGroup& group, const wchar_t* id) {
        return client.AddItems(group, {id})[0].error;
    }

    // Declared first, so it is destroyed after the group and the handles. As a member of the
    // derived class it still goes before the fixture's servers.
    OpcTestClient m_client;
    TestGroup m_group;
    std::vector<OPCHANDLE> m_handles;
};

TEST_F(ControlItemsTest, RefusedItemsAreUnknownUntilAcceptedOrReset) {
    TestGroup group = m_client.AddGroup(L"G", 1000);
    ASSERT_EQ(Set(kRefuse, Variant(L"Ramp.Long")), S_OK);
    // A second refusal adds to the first and does not replace it: both names stay unknown until
    // lifted.
    ASSERT_EQ(Set(kRefuse, Variant(L"Ramp.Short")), S_OK);
    EXPECT_EQ(AddOne(m_client, group, L"Ramp.Long"), OPC_E_UNKNOWNITEMID);
    EXPECT_EQ(AddOne(m_client, group, L"Ramp.Double"), S_OK);
    // Accepting lifts the refusal of this one name; Ramp.Short stays refused until the reset.
    ASSERT_EQ(Set(kAccept, Variant(L"Ramp.Long")), S_OK);
    EXPECT_EQ(AddOne(m_client, group, L"Ramp.Long"), S_OK);
    EXPECT_EQ(AddOne(m_client, group, L"Ramp.Short"), OPC_E_UNKNOWNITEMID);
    ASSERT_EQ(Set(kReset, Variant(true)), S_OK);
    EXPECT_EQ(AddOne(m_client, group, L"Ramp.Short"), S_OK);
}

TEST_F(ControlItemsTest, ReadsAndWritesOfNamedItemsFailWithTheChosenCode) {
    TestGroup group = m_client.AddGroup(L"G", 1000);
    const auto added = m_client.AddItems(group, {L"Ramp.Long", L"Static.Long"});
    ASSERT_EQ(Set(kFailReads, Variant(L"Ramp.Long=0x80070005")), S_OK);
    // The code after the equals sign may be decimal as well as hexadecimal: 2147500037 is
    // 0x80004005.
    ASSERT_EQ(Set(kFailWrites, Variant(L"Static.Long=2147500037")), S_OK);  // E_FAIL
    EXPECT_EQ(m_client.ReadOne(group, added[0].handle).error, E_ACCESSDENIED);
    // Reads and writes are switched separately, so the item whose writes fail can still be read.
    EXPECT_EQ(m_client.ReadOne(group, added[1].handle).error, S_OK);
    EXPECT_EQ(m_client.WriteOne(group, added[1].handle, Variant(std::int32_t{5})), E_FAIL);
    // Code 0 is S_OK, which ends the failure for this item without a full reset.
    ASSERT_EQ(Set(kFailReads, Variant(L"Ramp.Long=0")), S_OK);
    EXPECT_EQ(m_client.ReadOne(group, added[0].handle).error, S_OK);
}

TEST_F(ControlItemsTest, MalformedSwitchesAreRefused) {
    // The expected form is item=code. These texts have, in turn, no equals sign, no item, no code,
    // a stray character after the number, and a code that needs 33 bits where an HRESULT has 32.
    for (const wchar_t* text :
         {L"Ramp.Long", L"=5", L"Ramp.Long=", L"Ramp.Long=12x", L"Ramp.Long=0x1FFFFFFFF"})
        EXPECT_EQ(Set(kFailReads, Variant(text)), OPC_E_RANGE) << text;
    // A name that is no known interface is refused, so a misspelt switch does not pass as one that
    // had no effect.
    EXPECT_EQ(Set(kDisable, Variant(L"IUnknownThing")), OPC_E_RANGE);
    EXPECT_EQ(Set(kStopAnswering, Variant(std::int32_t{-1})), OPC_E_RANGE);
}

TEST_F(ControlItemsTest, ServerCallsAndInterfacesCanBeSwitchedOff) {
    ASSERT_EQ(Set(kFailCall, Variant(L"IOPCServer::AddGroup=0x8007000E")), S_OK);
    EXPECT_EQ(m_client.AddGroup(L"G", 1000).result, E_OUTOFMEMORY);
    ASSERT_EQ(Set(kDisable, Variant(L"IOPCBrowseServerAddressSpace")), S_OK);
    // Starts as S_OK so that E_NOINTERFACE below can only have come from the query.
    HRESULT result = S_OK;
    EXPECT_FALSE(m_client.As<IOPCBrowseServerAddressSpace>(&result));
    EXPECT_EQ(result, E_NOINTERFACE);
    // Only the named interface disappears; the others of the same server are still handed out.
    EXPECT_TRUE(m_client.As<IOPCItemProperties>());
    // This write needs no new group, so it gets through although AddGroup is failing.
    ASSERT_EQ(Set(kReset, Variant(true)), S_OK);
    EXPECT_EQ(m_client.AddGroup(L"G", 1000).result, S_OK);
    EXPECT_TRUE(m_client.As<IOPCBrowseServerAddressSpace>());
}

TEST_F(ControlItemsTest, GroupCallsAndInterfacesCanBeSwitchedOff) {
    TestGroup group = m_client.AddGroup(L"G", 1000);
    ASSERT_EQ(Set(kDisable, Variant(L"IOPCAsyncIO2")), S_OK);
    ComPtr<IOPCAsyncIO2> async2;
    EXPECT_EQ(group.items.As(&async2), E_NOINTERFACE);  // so a 2.0 client falls back to 1.0
    ComPtr<IOPCAsyncIO> async1;
    EXPECT_EQ(group.items.As(&async1), S_OK);
    // The switch covers groups created after it as well as the one that already existed.
    EXPECT_EQ(m_client.AddGroup(L"H", 1000).items.As(&async2), E_NOINTERFACE);

    ASSERT_EQ(Set(kFailCall, Variant(L"IOPCItemMgt::AddItems=0x80004005")), S_OK);
    // The interface is called directly because the call as a whole must fail, while AddOne returns
    // the error of a single item.
    OPCITEMDEF def;
    def.szItemID = const_cast<LPWSTR>(L"Static.Long");
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    EXPECT_EQ(group.items->AddItems(1, &def, &results, &errors), E_FAIL);
    ASSERT_EQ(Set(kReset, Variant(true)), S_OK);  // the control group's own calls still answer
    EXPECT_EQ(AddOne(m_client, group, L"Static.Long"), S_OK);
    // The same group object hands the interface out again, so the switch is consulted on each
    // query and not fixed when the group is made.
    EXPECT_EQ(group.items.As(&async2), S_OK);
}

TEST_F(ControlItemsTest, ShutdownRequestsReachEveryClientWithTheReasonOrNone) {
    // A client of the flat class, to show that one request reaches the clients of both classes.
    OpcTestClient other(kSimulationFlatProgId);
    auto mine = m_client.AdviseShutdown();
    auto theirs = other.AdviseShutdown();
    ASSERT_EQ(Set(kShutdown, Variant(L"Maintenance")), S_OK);
    // An empty text stands for no reason, which the sink records as nullopt.
    ASSERT_EQ(Set(kShutdown, Variant(L"")), S_OK);
    // Each write's request travels on its own thread, so the two may arrive in either order.
    for (auto* sink : {mine.Get(), theirs.Get()}) {
        const auto reasons = sink->WaitFor(2);
        ASSERT_EQ(reasons.size(), 2u);
        EXPECT_THAT(reasons, ::testing::UnorderedElementsAre(
                                 std::optional<std::wstring>(L"Maintenance"), std::nullopt));
    }
}

// RequestShutdown returns how many servers it asked: 1 while the client holds its server, 0 once
// the client is gone. The sink is held separately, so it can still be examined afterwards and has
// recorded only the first request.
TEST_F(SimulationTest, ReleasedServersReceiveNoShutdownRequest) {
    auto client = std::make_unique<OpcTestClient>(kSimulationProgId);
    auto sink = client->AdviseShutdown();
    EXPECT_EQ(Control().RequestShutdown(L"one"), 1u);
    client.reset();
    EXPECT_EQ(Control().RequestShutdown(L"two"), 0u);
    EXPECT_EQ(sink->WaitFor(1).size(), 1u);
}

// A server keeps the fastest rate that was in force when it was created. The older one grants the
// 100 ms asked for, while the newer one raises it to 500 and says so with OPC_S_UNSUPPORTEDRATE.
TEST_F(SimulationTest, RevisedRatesApplyToServersCreatedAfterwards) {
    OpcTestClient before(kSimulationProgId);
    Control().SetFastestUpdateRate(500);
    OpcTestClient after(kSimulationProgId);
    const TestGroup fast = before.AddGroup(L"G", 100);
    const TestGroup revised = after.AddGroup(L"G", 100);
    EXPECT_EQ(fast.result, S_OK);
    EXPECT_EQ(fast.revisedRate, 100u);
    EXPECT_EQ(revised.result, OPC_S_UNSUPPORTEDRATE);
    EXPECT_EQ(revised.revisedRate, 500u);
}

TEST_F(SimulationTest, APausedServerAnswersWhenResumedWhileControlItemsKeepAnswering) {
    OpcTestClient client(kSimulationProgId);
    TestGroup group = client.AddGroup(L"G", 1000);
    // Added before the pause begins, because ordinary client calls are held while it lasts.
    const auto added = client.AddItems(group, {L"Static.Long", L"Control.StopAnsweringSeconds"});
    // An hour is far longer than the test should run, so the reader can finish only because the
    // write of 0 ends the pause.
    Control().StopAnswering(std::chrono::hours(1));
    std::atomic<bool> answered{false};
    std::thread reader([&] {
        OPCSERVERSTATUS* status = nullptr;
        EXPECT_EQ(client.Server()->GetStatus(&status), S_OK);
        CoTaskMemFree(status->szVendorInfo);
        CoTaskMemFree(status);
        answered = true;
    });
    // Control items answer during the pause; writing 0 ends it.
    EXPECT_EQ(client.ReadOne(group, added[1].handle).error, S_OK);
    EXPECT_FALSE(answered);
    EXPECT_EQ(client.WriteOne(group, added[1].handle, Variant(std::int32_t{0})), S_OK);
    // Joining first makes sure the reader has set the flag before it is checked.
    reader.join();
    EXPECT_TRUE(answered);
}

// The fake clock is not advanced here, so the pause has to run out in real time, which is why
// steady_clock measures it.
TEST_F(SimulationTest, APauseEndsByItself) {
    OpcTestClient client(kSimulationProgId);
    Control().StopAnswering(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.AddGroup(L"G", 1000).result, S_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

// Several clients add, read, write and remove groups while values move and shutdown
// requests go out; run under ThreadSanitizer.
TEST_F(SimulationTest, ConcurrentClientsGroupsWritesAndRemovals) {
    constexpr int kClients = 4;
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        for (unsigned ticks = 0; !stop; ++ticks) {
            // Simulated time moves 100 ms a turn, so values change under the clients while they
            // read.
            m_clock->Advance(100);
            if (ticks % 64 == 0)
                Control().RequestShutdownSoon(L"tick");
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            // Clients 0 and 2 use the hierarchical class, 1 and 3 the flat one, so both are under
            // load together.
            OpcTestClient client(c % 2 == 0 ? kSimulationProgId : kSimulationFlatProgId);
            auto sink = client.AdviseShutdown();
            for (int round = 0; round < 20; ++round) {
                // Without a name the server chooses one.
                TestGroup group = client.AddGroup(nullptr, 10);
                const auto added =
                    client.AddItems(group, {L"Static.Long", L"Sine.DoubleArray", L"Random.String"});
                EXPECT_EQ(client.WriteOne(group, added[0].handle, Variant(std::int32_t{round})),
                          S_OK);
                for (const auto& read :
                     client.Read(group, {added[0].handle, added[1].handle, added[2].handle}))
                    EXPECT_EQ(read.error, S_OK);
                // Forced with TRUE because the local group variable still holds a reference to the
                // group.
                EXPECT_EQ(client.Server()->RemoveGroup(group.serverHandle, TRUE), S_OK);
            }
        });
    }
    // The clients are joined before stop is set, so the clock and the shutdown requests keep going
    // for as long as any client works.
    for (auto& client : clients)
        client.join();
    stop = true;
    ticker.join();
}

}  // namespace
}  // namespace torvik::sim
