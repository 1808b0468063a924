/*
 * Takes groups through their life on a test server and checks the records, the runtime state and
 * the event log after each step. AddGroup links a record to its server and fills its runtime with
 * interface pointers and connection cookies, AddItems then starts the data, and RemoveGroup clears
 * the runtime but leaves the records. The peer's switches withhold interfaces or make calls fail,
 * and must be set before the step they are meant to affect. ConnectedGroup empties the log, so the
 * expected texts cover only what follows it.
 */
#include "opcclient/group_connection.h"

#include <gtest/gtest.h>

#include "client_fixture.h"

namespace torvik::opcclient::testing {
namespace {

class GroupConnectionTest : public ClientTest {};

TEST_F(GroupConnectionTest, AGroupOnADisconnectedServerIsListedAndLogs16008) {
    auto* group = new app::CVGroup(&Server());
    group->SetName(L"Orphan");
    // Without a connection the record is still linked into the server's list; only the runtime
    // stays unconnected.
    Connection().AddGroup(*group, false);
    EXPECT_EQ(Server().FirstGroup(), group);
    EXPECT_FALSE(GroupRuntimeOf(*group).connected);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Failed to add group 'Orphan' to server "
                                                 L"'Torvik.ClientTestPeer.1' (No Connection)."});
    Connection().RemoveGroup(*group);  // no server call, no message
    EXPECT_EQ(Texts().size(), 1u);
}

TEST_F(GroupConnectionTest, AnUnnamedGroupTakesTheServersNameAndState) {
    ASSERT_TRUE(Connection().Connect());
    // An empty name leaves the choice to the server, and AddGroup writes the chosen name back into
    // the record.
    app::CVGroup* group = NewGroup(L"");
    group->SetUpdateRate(250);
    group->SetDeadband(5.0f);
    group->SetLanguageID(1031);
    Connection().AddGroup(*group, true);
    GroupRuntime& runtime = GroupRuntimeOf(*group);
    ASSERT_TRUE(runtime.connected);
    EXPECT_FALSE(group->Name().empty());
    EXPECT_EQ(group->UpdateRate(), 250u);
    // An exact comparison is fine, since 5.0 has an exact float representation.
    EXPECT_EQ(group->Deadband(), 5.0f);
    EXPECT_EQ(group->LanguageID(), 1031u);
    EXPECT_NE(runtime.serverHandle, 0u);
    // A connected 2.0 group holds every interface at once, those for 1.0 access included, since
    // the peer offers them all here.
    EXPECT_TRUE(runtime.stateMgt && runtime.publicStateMgt && runtime.itemMgt && runtime.syncIO &&
                runtime.asyncIO && runtime.dataObject && runtime.asyncIO2 && runtime.container);
    EXPECT_NE(runtime.callbackCookie, 0u);
    EXPECT_EQ(runtime.dataConnection, 0u);  // update method 2 uses the callback only
}

TEST(GroupRevisedRate, ARevisedRateReplacesTheRequestedOne) {
    // Declared first and so destroyed last, which lets it outlive the peer and the server record.
    test::CaptureEventSink events;
    opcserver::ServerSettings settings;
    // The peer takes its settings when it is constructed, so this test builds its own and does not
    // use the fixture's.
    settings.fastestUpdateRate = 500;
    TestPeer peer(settings);
    const ClientServices services = WithDefaults({});
    app::CVServer server;
    server.SetProgID(kTestProgId);
    ASSERT_TRUE(ServerConnection(server, services).Connect());
    auto* group = new app::CVGroup(&server);
    group->SetName(L"Fast");
    group->SetUpdateRate(100);
    ServerConnection(server, services).AddGroup(*group, false);
    // The record asked for 100 ms, but the server's fastest rate is 500, and the granted rate is
    // what the record must show afterwards.
    EXPECT_EQ(group->UpdateRate(), 500u);
    // Closes the connection while the record, the services and the peer all still exist; they are
    // destroyed at the end of this scope.
    ServerConnection(server, services).DisconnectWithGroups();
}

TEST_F(GroupConnectionTest, WithoutConnectionPointsAGroupFallsBackTo10WithTimestamps) {
    // The 2.0 callback is connected through IConnectionPointContainer, so without it the client
    // has to use the 1.0 data path.
    m_peer.Switches().DisableGroupInterface(IConnectionPointContainer::kIid);
    app::CVGroup* group = ConnectedGroup({L"Tank.Level"});
    (void)group;
    // ConnectedGroup cleared the log; connect a second group to see the messages.
    app::CVGroup* second = NewGroup(L"Second");
    // The item belongs to the record already, but AddGroup adds only the group. It reaches the
    // server with the AddItems call below.
    app::CVItem* item = NewItem(*second, L"Tank.Level");
    Connection().AddGroup(*second, true);
    // The fallback changes the record itself and not just the runtime, so later steps treat the
    // group as a 1.0 group.
    EXPECT_EQ(second->UpdateMethod(), app::kUpdateOpc10WithTimestamp);
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{
                           L"Added group 'Second' to 'Torvik.ClientTestPeer.1'.",
                           L"Failed to connect to 2.0 data access interface for group 'Second' "
                           L"on server 'Torvik.ClientTestPeer.1' (HR = 80004005).  Falling back "
                           L"to 1.0 interface."}));
    GroupRuntime& runtime = GroupRuntimeOf(*second);
    // A 1.0 group has two advise connections, one for data and one for completed writes, where a
    // 2.0 group has a single callback.
    EXPECT_NE(runtime.dataConnection, 0u);
    EXPECT_NE(runtime.writeConnection, 0u);

    std::vector<app::CVItem*> items{item};
    Connection(*second).AddItems(items);
    ASSERT_TRUE(WaitFor([&] { return item->GetUpdateCount() > 0; }));
    // Starts with the opposite of the expected result, so the check fails if Timestamp leaves it
    // alone.
    bool timestamped = false;
    (void)item->Timestamp(&timestamped);
    EXPECT_TRUE(timestamped);
    EXPECT_EQ(item->Quality(), OPC_QUALITY_GOOD);
}

TEST_F(GroupConnectionTest, Method0GroupsGetDataWithoutTimestamps) {
    app::CVGroup* group = ConnectedGroup({L"Tank.Level"}, app::kUpdateOpc10NoTimestamp);
    app::CVItem* item = group->FirstItem();
    ASSERT_TRUE(WaitFor([&] { return item->GetUpdateCount() > 0; }));
    // Starts as true, so only Timestamp can make the check below pass.
    bool timestamped = true;
    (void)item->Timestamp(&timestamped);
    EXPECT_FALSE(timestamped);
}

TEST_F(GroupConnectionTest, WithoutIDataObjectA10GroupGetsNoDataButReadsStillWork) {
    // Data for 1.0 groups arrives through IDataObject, so this takes away the subscription but not
    // the synchronous calls.
    m_peer.Switches().DisableGroupInterface(IDataObject::kIid);
    app::CVGroup* group = ConnectedGroup({L"A"}, app::kUpdateOpc10WithTimestamp);
    GroupRuntime& runtime = GroupRuntimeOf(*group);
    // A missing data path does not undo the connection; the group just has no advise sink.
    EXPECT_TRUE(runtime.connected);
    EXPECT_FALSE(runtime.adviseSink);
    app::CVItem* item = group->FirstItem();
    EXPECT_EQ(item->GetUpdateCount(), 0u);
    std::vector<app::CVItem*> items{item};
    Connection(*group).ReadSync(items, true);
    // Exactly one update can be expected, because the read is the only source of data for this
    // group.
    EXPECT_EQ(item->GetUpdateCount(), 1u);
    EXPECT_EQ(item->Quality(), OPC_QUALITY_GOOD);
}

TEST_F(GroupConnectionTest, RemovingAGroupUnadvisesAndResetsItsItems) {
    app::CVGroup* group = ConnectedGroup({L"A", L"B"});
    Connection().RemoveGroup(*group);
    // The runtime belongs to the record, so it can still be read after the group was removed from
    // the server.
    GroupRuntime& runtime = GroupRuntimeOf(*group);
    EXPECT_FALSE(runtime.connected);
    EXPECT_FALSE(runtime.itemMgt || runtime.dataCallback || runtime.container);
    EXPECT_EQ(runtime.callbackCookie, 0u);
    for (app::CVItem* item : ItemsOf(*group))
        EXPECT_FALSE(item->Added());
    EXPECT_EQ(group->ItemCount(), 2);  // the records stay for their owner
    // The items are taken off the server before their group, and the log shows that order.
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{
                           L"Removed 2 items from group 'Group'.",
                           L"Removed group 'Group' from 'Torvik.ClientTestPeer.1'."}));
}

TEST_F(GroupConnectionTest, CloneCopiesTheItemsOfTheServersGroup) {
    app::CVGroup* group = ConnectedGroup({L"A", L"B"});
    // The clone gets a record of its own, put first in the server's list, and its items are copied
    // from the original.
    app::CVGroup* clone = Connection(*group).Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Server().FirstGroup(), clone);
    EXPECT_FALSE(clone->Name().empty());
    // Two groups on a server cannot share a name, so the clone must not keep the original's.
    EXPECT_NE(clone->Name(), L"Group");
    ASSERT_EQ(clone->ItemCount(), 2);
    for (app::CVItem* item : ItemsOf(*clone)) {
        // The copied items are added on the server too, and their VT_I4 is the type that the
        // server uses for them.
        EXPECT_TRUE(item->Added());
        EXPECT_EQ(item->DataType(), VT_I4);
    }
    // Only the last message is compared, since the summary is written when the clone is complete.
    EXPECT_EQ(Texts().back(), L"Cloned group '" + clone->Name() +
                                  L"' from group 'Group' (2 items) on server "
                                  L"'Torvik.ClientTestPeer.1'.");
}

TEST_F(GroupConnectionTest, CloningAnEmptyGroupReportsNoItems) {
    app::CVGroup* group = ConnectedGroup({});
    app::CVGroup* clone = Connection(*group).Clone();
    // A group without items is still a valid source, so an empty item list must not be taken for a
    // failure.
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->ItemCount(), 0);
    EXPECT_NE(Texts().back().find(L"(0 items)"), std::wstring::npos);
}

TEST_F(GroupConnectionTest, ARefusedCloneLogsItsReason) {
    app::CVGroup* group = ConnectedGroup({L"A"});
    m_peer.Switches().FailClone(E_OUTOFMEMORY);
    EXPECT_EQ(Connection(*group).Clone(), nullptr);
    // S_FALSE counts as success for an HRESULT, yet no usable interface comes with it. The client
    // has to check the pointer as well as the result.
    m_peer.Switches().FailClone(S_FALSE);
    EXPECT_EQ(Connection(*group).Clone(), nullptr);
    // Neither failure leaves a half-made clone in the server's list.
    EXPECT_EQ(Server().GroupCount(), 1);
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{
                           L"Failed to clone group 'Group' on server 'Torvik.ClientTestPeer.1' "
                           L"(HR = 8007000E).",
                           L"Failed to clone group 'Group' on server 'Torvik.ClientTestPeer.1', "
                           L"the server returned an invalid interface pointer on success."}));
}

}  // namespace
}  // namespace torvik::opcclient::testing
