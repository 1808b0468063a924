/*
 * Takes a server connection through its life against a registered test server: looking up the
 * class ID, creating the object, filling the runtime's interface pointers, and disconnecting on
 * request or at the server's wish. The tests compare the logged texts exactly, so a changed
 * wording breaks them. A shutdown request works in two steps: it posts a message, and the
 * connection stays up until the loop is pumped and the handler passes lParam to
 * OpcServerConnector. The last tests cover a server together with its groups.
 */
#include "opcclient/server_connection.h"

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "opcclient/opc_server_connector.h"
#include "platform/com/activation.h"

namespace torvik::opcclient::testing {
namespace {

class ServerConnectionTest : public ClientTest {};

TEST_F(ServerConnectionTest, ConnectFillsTheSevenSlotsAndDisconnectClearsThem) {
    ASSERT_TRUE(Connection().Connect());
    // The reference is kept across Disconnect, so the runtime has to be reset in place and not
    // replaced by a new object.
    ServerRuntime& runtime = Connection().Runtime();
    EXPECT_TRUE(runtime.server && runtime.common && runtime.container && runtime.itemProperties &&
                runtime.browse && runtime.publicGroups && runtime.persistFile);
    EXPECT_NE(runtime.shutdownCookie, 0u);
    EXPECT_TRUE(Connection().IsAlive());

    Connection().Disconnect();
    EXPECT_FALSE(runtime.connected);
    EXPECT_FALSE(runtime.server || runtime.common || runtime.container || runtime.itemProperties ||
                 runtime.browse || runtime.publicGroups || runtime.persistFile ||
                 runtime.shutdownSink);
    EXPECT_EQ(runtime.shutdownCookie, 0u);
    EXPECT_FALSE(Connection().IsAlive());
    Connection().Disconnect();  // a second disconnect reports nothing
    EXPECT_EQ(Texts(),
              (std::vector<std::wstring>{L"Connected to server 'Torvik.ClientTestPeer.1'.",
                                         L"Disconnected from server 'Torvik.ClientTestPeer.1'."}));
}

TEST_F(ServerConnectionTest, AServerWithSomeInterfacesConnectsAndLeavesTheOthersNull) {
    m_peer.Switches().DisableServerInterface(IOPCCommon::kIid);
    m_peer.Switches().DisableServerInterface(IPersistFile::kIid);
    // Without a connection point container there is nowhere to register the shutdown sink, so the
    // cookie stays 0 while the connection still counts as made.
    m_peer.Switches().DisableServerInterface(IConnectionPointContainer::kIid);
    ASSERT_TRUE(Connection().Connect());
    ServerRuntime& runtime = Connection().Runtime();
    EXPECT_TRUE(runtime.server && runtime.browse && runtime.itemProperties);
    EXPECT_FALSE(runtime.common || runtime.persistFile || runtime.container);
    EXPECT_EQ(runtime.shutdownCookie, 0u);
}

TEST_F(ServerConnectionTest, AServerWithoutIOPCServerLogs16002AndStaysDisconnected) {
    // Without a connection point container the message carries the creation call's code.
    m_peer.Switches().DisableServerInterface(IOPCServer::kIid);
    m_peer.Switches().DisableServerInterface(IConnectionPointContainer::kIid);
    EXPECT_FALSE(Connection().Connect());
    EXPECT_FALSE(Connection().Runtime().connected);
    EXPECT_TRUE(Connection().Runtime().common);  // what arrived is kept until the next connect
    // 00080012 is CO_S_NOTALLINTERFACES, a success code. Creation therefore cannot be judged by
    // its HRESULT alone; the missing IOPCServer pointer is what makes Connect fail.
    EXPECT_EQ(Texts().back(),
              L"Failed to connect to server 'Torvik.ClientTestPeer.1', required interfaces not "
              L"supported (HR = 00080012).");
}

TEST_F(ServerConnectionTest, AnUnknownProgIdLogs16001WithItsTrailingBlank) {
    Server().SetProgID(L"No.Such.Server");
    EXPECT_FALSE(Connection().Connect());
    // The lookup fails before an object is created. The comparison includes the blank after the
    // full stop, so trimming the message would break the test.
    EXPECT_EQ(Texts(), std::vector<std::wstring>{
                           L"Failed to obtain a valid CLSID for server 'No.Such.Server'. "});
}

TEST_F(ServerConnectionTest, AProgIdInAnotherLetterCaseIsFound) {
    // ProgIDs compare without regard to case, and LookUpClsid needs no connection.
    CLSID clsid;
    Server().SetProgID(L"torvik.clienttestpeer.1");
    ASSERT_EQ(Connection().LookUpClsid(&clsid), S_OK);
    EXPECT_EQ(clsid, kTestClsid);
}

TEST_F(ServerConnectionTest, AFailingCreationLogs16000WithItsCode) {
    ClassRegistration registration;
    registration.clsid = {0x7E57C11E, 0x0006, 0x0002, {1, 2, 3, 4, 5, 6, 7, 9}};
    registration.progId = L"Torvik.ClientTestBroken.1";
    // The class is registered, so the lookup succeeds and the failure comes from the factory. The
    // exception must not reach Connect's caller; it arrives as the HRESULT 80080005.
    registration.factory = []() -> ComPtr<IUnknown> { throw std::runtime_error("broken"); };
    ClassCookie cookie = 0;
    ASSERT_EQ(ClassRegistry::Instance().RegisterClass(std::move(registration), &cookie), S_OK);
    Server().SetProgID(L"Torvik.ClientTestBroken.1");
    EXPECT_FALSE(Connection().Connect());
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Failed to connect to server "
                                                 L"'Torvik.ClientTestBroken.1' (HR = 80080005)."});
    (void)ClassRegistry::Instance().UnregisterClass(cookie);
}

// Records the machine names DCOM is asked for; no machine has the server list object.
class RecordingRemoteActivator final : public IRemoteActivator {
public:
    // Fails the way COM does for an unregistered class: each MULTI_QI entry keeps its requested
    // IID and gets a null pointer and its own error, so a caller that reads the entries instead of
    // the return value also sees the failure.
    HRESULT CreateInstance(const std::wstring& machine, REFCLSID, ULONG count,
                           MULTI_QI* results) override {
        machines.push_back(machine);
        for (ULONG i = 0; i < count; ++i)
            results[i] = {results[i].pIID, nullptr, REGDB_E_CLASSNOTREG};
        return REGDB_E_CLASSNOTREG;
    }
    std::vector<std::wstring> machines;
};

TEST_F(ServerConnectionTest, RemoteMachinesArePassedUnchangedAndFailWithoutAServerList) {
    // The test holds a shared pointer of its own, so the recorded names can still be read after
    // the registry has let go of the activator.
    auto remote = std::make_shared<RecordingRemoteActivator>();
    ClassRegistry::Instance().SetRemoteActivator(remote);
    const std::vector<std::wstring> machines{L"\\\\plant-a", L"plant-b", L"10.1.2.3"};
    for (const std::wstring& machine : machines)
        EXPECT_FALSE(Connection().Connect(kTestProgId, machine));
    ClassRegistry::Instance().SetRemoteActivator(nullptr);
    EXPECT_EQ(remote->machines, machines);
    EXPECT_EQ(Count(L"Failed to obtain a valid CLSID for server 'Torvik.ClientTestPeer.1'. "), 3);
    EXPECT_EQ(Server().RemoteMachine(), L"10.1.2.3");
}

TEST_F(ServerConnectionTest, ShutdownWithAReasonIsLoggedAndDisconnectsOnTheLoop) {
    OpcServerConnector connector(m_services);
    ASSERT_TRUE(Connection().Connect());
    m_loop.SetMessageHandler([&](UINT message, system::WPARAM, system::LPARAM lParam) {
        // An ASSERT in a lambda leaves only the lambda, so a wrong message skips the connector
        // call but the checks below still run.
        ASSERT_EQ(message, WM_SERVER_SHUTDOWN);
        EXPECT_TRUE(connector.OnServerShutdownMessage(lParam));
    });
    ASSERT_EQ(m_peer.RequestShutdown(L"Maintenance"), 1u);
    EXPECT_TRUE(Connection().Runtime().connected);  // only the loop thread disconnects
    EXPECT_EQ(m_loop.PumpPending(), 1u);
    EXPECT_FALSE(Connection().Runtime().connected);
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{
                           L"Connected to server 'Torvik.ClientTestPeer.1'.",
                           L"Server 'Torvik.ClientTestPeer.1' requested shutdown, reason "
                           L"'Maintenance'.",
                           L"Disconnected from server 'Torvik.ClientTestPeer.1'."}));
}

TEST_F(ServerConnectionTest, ShutdownWithoutAReasonLogsNothingButStillDisconnects) {
    OpcServerConnector connector(m_services);
    ASSERT_TRUE(Connection().Connect());
    m_events.Clear();
    m_loop.SetMessageHandler([&](UINT, system::WPARAM, system::LPARAM lParam) {
        EXPECT_TRUE(connector.OnServerShutdownMessage(lParam));
    });
    ASSERT_EQ(m_peer.RequestShutdown(nullptr), 1u);
    EXPECT_EQ(m_loop.PumpPending(), 1u);
    EXPECT_FALSE(Connection().Runtime().connected);
    EXPECT_EQ(Texts(),
              std::vector<std::wstring>{L"Disconnected from server 'Torvik.ClientTestPeer.1'."});
}

TEST_F(ServerConnectionTest, AShutdownMessageForARemovedServerFindsNothing) {
    OpcServerConnector connector(m_services);
    ASSERT_TRUE(Connection().Connect());
    system::LPARAM posted = 0;
    // The handler just keeps lParam, which stands for a message still on its way while the server
    // is removed.
    m_loop.SetMessageHandler([&](UINT, system::WPARAM, system::LPARAM lParam) { posted = lParam; });
    ASSERT_EQ(m_peer.RequestShutdown(L"Bye"), 1u);
    ASSERT_EQ(m_loop.PumpPending(), 1u);
    // ReleaseServer needs the live object, so it comes before the reset. Afterwards the stored
    // lParam is stale, and the connector has to recognise that and return false.
    connector.ReleaseServer(*m_server);
    m_server.reset();
    EXPECT_FALSE(connector.OnServerShutdownMessage(posted));
}

TEST_F(ServerConnectionTest, ConnectingAServerThatFailsReportsEveryGroupAndItsItems) {
    Server().SetProgID(L"No.Such.Server");
    app::CVGroup* first = NewGroup(L"First");
    NewItem(*first, L"A");
    app::CVGroup* second = NewGroup(L"Second");
    NewItem(*second, L"B");
    // A failed connect does not end the walk: after the one lookup error, each of the two groups
    // reports itself and then its items, 1 + 2 x 2 = 5 texts. The group created last comes first.
    Connection().ConnectWithGroups();
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{
                           L"Failed to obtain a valid CLSID for server 'No.Such.Server'. ",
                           L"Failed to add group 'Second' to server 'No.Such.Server' (No "
                           L"Connection).",
                           L"Failed to add items to group 'Second' (No Connection).",
                           L"Failed to add group 'First' to server 'No.Such.Server' (No "
                           L"Connection).",
                           L"Failed to add items to group 'First' (No Connection)."}));
}

TEST_F(ServerConnectionTest, DisconnectingManyGroupsWaitsOnceForTheirRemovedItems) {
    // Taken singly the waits would be 3, 7 and 5 ms. One pause of 7 is expected, neither their sum
    // of 15 nor three separate ones; with the largest in the middle, using the first or last
    // group's wait would fail too.
    const std::size_t sizes[] = {3, 7, 5};
    for (const std::size_t size : sizes) {
        std::vector<std::wstring> ids;
        for (std::size_t i = 0; i < size; ++i)
            ids.push_back(L"G" + std::to_wstring(size) + L"." + std::to_wstring(i));
        ConnectedGroup(ids, app::kUpdateOpc20, L"Group" + std::to_wstring(size));
    }

    Connection().DisconnectWithGroups();

    // The longest wait of the three, once, before any record was reset.
    EXPECT_EQ(Pauses(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(7)});
    for (app::CVGroup* group = Server().FirstGroup(); group != nullptr; group = group->Next())
        for (app::CVItem* item = group->FirstItem(); item != nullptr; item = item->Next())
            EXPECT_FALSE(item->Added());
    EXPECT_EQ(CountMatching(L"Removed ", L"items from group"), 3);
}

}  // namespace
}  // namespace torvik::opcclient::testing
