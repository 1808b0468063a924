// The client against the simulation source server and its switches, as the hub meets it in
// the field: a real address space, values moving with the clock, shutdown requests, refused
// items and failing calls, and the server list object for machines named explicitly.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client_fixture.h"
#include "opcclient/opc_server_connector.h"
#include "opcclient/watchdog.h"
#include "servers/serverlist/opc_server_list.h"
#include "servers/sim/simulation_servers.h"

namespace torvik::opcclient::testing {
namespace {

// Fixture that registers the simulation's classes for each test and points the base fixture's
// server record at them. Refusals and failures set through Control() must be in place before
// ConnectWithGroups(), which is when the groups and items are added.
class SimulationTest : public ClientTest {
protected:
    SimulationTest() {
        // A constructor cannot use the ASSERT macros, so a failed registration is recorded here
        // and the test body still runs.
        EXPECT_EQ(sim::SimulationServers::Register(std::make_shared<system::SystemClock>(),
                                                   &m_simulation),
                  S_OK);
        Server().SetProgID(sim::kSimulationProgId);
    }
    ~SimulationTest() override {
        // m_server belongs to the base class and would outlive m_simulation. Disconnecting and
        // dropping it here lets go of the server's objects while the simulation still exists.
        ServerConnection(*m_server, m_services).DisconnectWithGroups();
        m_server.reset();
    }

    sim::SimulationControl& Control() { return m_simulation->Control(); }

    // Builds the records only; nothing reaches the server until the test connects. The short
    // update rate keeps the waits for new values brief.
    app::CVGroup* GroupWith(const std::vector<std::wstring>& ids) {
        app::CVGroup* group = NewGroup(L"Sim");
        group->SetUpdateRate(50);
        for (const std::wstring& id : ids)
            NewItem(*group, id);
        return group;
    }

    std::unique_ptr<sim::SimulationServers> m_simulation;
};

TEST_F(SimulationTest, ConnectsWithGroupsAndReceivesChangingValues) {
    Control().RefuseItem(L"Ramp.Double");
    app::CVGroup* group = GroupWith({L"Random.Long", L"Ramp.Double", L"Sine.Float"});
    Connection().ConnectWithGroups();
    const std::vector<app::CVItem*> items = ItemsOf(*group);  // Sine, Ramp, Random
    EXPECT_TRUE(items[0]->Added());
    EXPECT_FALSE(items[1]->Added());
    EXPECT_EQ(items[1]->Quality(), app::kQualityOutOfService);
    // The data type is known as soon as the item has been added, whereas the value's type is
    // checked further down, after updates have arrived.
    EXPECT_EQ(items[2]->DataType(), VT_I4);
    // C0040007 is OPC_E_UNKNOWNITEMID. The refusal costs the group one item, and the other two are
    // still added.
    EXPECT_EQ(Count(L"Failed to add item 'Ramp.Double' to group 'Sim' (HR -> C0040007)."), 1);
    EXPECT_EQ(Count(L"Added 2 items to group 'Sim'."), 1);
    // One update could be just the initial value; a second shows that the sine keeps moving.
    ASSERT_TRUE(WaitFor([&] { return items[0]->GetUpdateCount() >= 2; }));
    EXPECT_EQ(items[0]->ValueType(), VT_R4);
}

TEST_F(SimulationTest, SwitchedOffInterfacesAndFailingCallsAreReported) {
    // IOPCCommon is optional to the client: without it the connection still stands, and only the
    // runtime's `common` stays empty.
    Control().SetInterfaceEnabled(IOPCCommon::kIid, false);
    Control().FailCall(L"IOPCServer::AddGroup", E_ACCESSDENIED);
    GroupWith({L"Random.Long"});
    Connection().ConnectWithGroups();
    EXPECT_TRUE(Connection().Runtime().connected);
    EXPECT_FALSE(Connection().Runtime().common);
    EXPECT_EQ(Count(L"Failed to add group 'Sim' to 'Torvik.Simulation.1' (HR = 80070005)."), 1);
    // With no group on the server there is no item interface to call, so the item step reports
    // that instead of using a null pointer.
    EXPECT_EQ(Count(L"Failed to add items to group 'Sim' (No Interface)."), 1);
}

TEST_F(SimulationTest, AShutdownRequestDisconnectsAndTheWatchdogConnectsAgain) {
    OpcServerConnector connector(m_services);
    // The document keeps a pointer to the connector, so the connector is declared first and
    // destroyed last.
    app::CVDocument document({.connector = &connector});
    auto server = std::make_unique<app::CVServer>();
    server->SetProgID(sim::kSimulationProgId);
    app::CVServer* inserted = server.get();
    // The document takes ownership, which is why the raw pointer was saved beforehand. Passing
    // true also connects the server, as the liveness check below relies on.
    document.InsertServer(server.release(), true);
    m_loop.SetMessageHandler([&](UINT message, system::WPARAM, system::LPARAM lParam) {
        if (message == WM_SERVER_SHUTDOWN)
            connector.OnServerShutdownMessage(lParam);
    });
    ASSERT_TRUE(PassesLivenessCheck(*inserted));
    // One client is told, because the fixture's own server record is not connected in this test.
    EXPECT_EQ(Control().RequestShutdown(L"Maintenance"), 1u);
    // The request only posts a message; the disconnect runs here, on the thread that pumps the
    // loop.
    EXPECT_EQ(m_loop.PumpPending(), 1u);
    EXPECT_FALSE(PassesLivenessCheck(*inserted));
    EXPECT_EQ(Count(L"Server 'Torvik.Simulation.1' requested shutdown, reason 'Maintenance'."), 1);
    EXPECT_EQ(ReconnectDeadServers(document), 1);
    EXPECT_TRUE(PassesLivenessCheck(*inserted));
    document.DeleteContents();
}

// Web writes and the write-through call a group's I/O interfaces on threads of their own while
// the hub disconnects the server that asked to shut down and connects it again.
TEST_F(SimulationTest, SingleItemWritesRaceNoDisconnectAfterShutdownRequests) {
    app::CVGroup* group = GroupWith({L"Static.Long"});
    Connection().ConnectWithGroups();
    app::CVItem* item = group->FirstItem();
    ASSERT_TRUE(item->Added());
    OpcServerConnector connector(m_services);
    m_loop.SetMessageHandler([&](UINT message, system::WPARAM, system::LPARAM lParam) {
        if (message == WM_SERVER_SHUTDOWN)
            connector.OnServerShutdownMessage(lParam);
    });

    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (LONG w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            const VARIANT value = I4(w);
            // Even rounds write asynchronously and odd ones synchronously, so both paths meet the
            // disconnects.
            for (int i = 0; i < 20000 && !stop; ++i) {
                const bool done = (i % 2 == 0) ? connector.WriteItemAsync20(item, value)
                                               : connector.WriteItemSync(*item, value) == S_OK;
                // Writes that fall between a disconnect and the next connect are refused. That is
                // expected, so they are left uncounted and do not fail the test.
                written += done ? 1 : 0;
            }
        });
    }
    // The shutdowns must meet writes in flight, so they start once the writers are writing.
    const auto writing = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline keeps the test from hanging if no write ever succeeds.
    while (written.load() == 0 && std::chrono::steady_clock::now() < writing)
        std::this_thread::yield();
    for (int round = 0; round < 20; ++round) {
        // Exactly one client in every round also proves that the previous round's reconnect took
        // effect.
        ASSERT_EQ(Control().RequestShutdown(L"Maintenance"), 1u);
        m_loop.PumpPending();  // the disconnect
        Connection().ConnectWithGroups();
    }
    stop = true;
    for (std::thread& writer : writers)
        writer.join();

    EXPECT_GT(written.load(), 0);
    // After twenty reconnects the same item record must still lead to a live group.
    EXPECT_EQ(connector.WriteItemSync(*item, I4(7)), S_OK);
}

TEST_F(SimulationTest, ANamedMachineIsAskedThroughItsServerList) {
    Server().SetRemoteMachine(L"localhost");
    // The class is registered in this process, yet naming a machine, even localhost, sends the
    // lookup through the server list, so it fails until that object exists.
    EXPECT_FALSE(Connection().Connect());  // no server list object registered yet
    EXPECT_EQ(Count(L"Failed to obtain a valid CLSID for server 'Torvik.Simulation.1'. "), 1);
    // Needed to take the list out of the shared registry again, so that later tests start without
    // it.
    ClassCookie cookie = 0;
    ASSERT_EQ(serverlist::RegisterOpcServerList(&cookie), S_OK);
    CLSID clsid;
    EXPECT_EQ(Connection().LookUpClsid(&clsid), S_OK);
    EXPECT_EQ(clsid, sim::CLSID_TorvikSimulation);
    EXPECT_TRUE(Connection().Connect());
    (void)ClassRegistry::Instance().UnregisterClass(cookie);
}

}  // namespace
}  // namespace torvik::opcclient::testing
