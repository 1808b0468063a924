/*
 * Checks the liveness test and the reconnect pass on a document whose single server is a
 * programmable peer, and also the connector's writes and the removal of records. The fixture
 * builds the records unconnected; each test connects them through the document and then compares
 * flags, counters and logged event texts. ReconnectDeadServers returns how many servers it tried,
 * not how many came back, so a failed attempt also counts as 1.
 */
#include "opcclient/watchdog.h"

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "opcclient/opc_server_connector.h"

namespace torvik::opcclient::testing {
namespace {

// The document with the OPC connector on a server with one group of two items.
class WatchdogTest : public ClientTest {
protected:
    WatchdogTest() {
        m_peer.Space().Add(L"A", I4(1));
        m_peer.Space().Add(L"B", I4(2));
        auto server = std::make_unique<app::CVServer>();
        server->SetProgID(kTestProgId);
        auto* group = new app::CVGroup(server.get());
        group->SetName(L"Group");
        // The constructor only tells the child its parent; the link call is what puts it in the
        // parent's list. Items below follow the same two steps.
        server->LinkGroup(group);
        for (const wchar_t* id : {L"A", L"B"}) {
            auto* item = new app::CVItem(group);
            item->SetItemID(id);
            item->SetActive(1);
            group->LinkItem(item);
        }
        // Saved before release() empties the unique_ptr. From then on the document owns the record
        // and this pointer is only for looking at it.
        m_docServer = server.get();
        // False leaves the server unconnected, so each test chooses when to connect.
        m_document.InsertServer(server.release(), false);
    }
    ~WatchdogTest() override { m_document.DeleteContents(); }

    app::CVGroup& Group() { return *m_docServer->FirstGroup(); }

    // Declared ahead of m_document, which stores its address and must be destroyed before it.
    OpcServerConnector m_connector{m_services};
    app::CVDocument m_document{{.connector = &m_connector}};
    app::CVServer* m_docServer = nullptr;
};

TEST_F(WatchdogTest, AServerThatDiesIsReconnectedWithItsGroupsWhenItComesBack) {
    m_document.ConnectServer(m_docServer);
    ASSERT_TRUE(PassesLivenessCheck(*m_docServer));
    // A healthy server is left alone.
    EXPECT_EQ(ReconnectDeadServers(m_document), 0);

    m_peer.Switches().SetDead(true);
    EXPECT_FALSE(PassesLivenessCheck(*m_docServer));
    // Drops the first connect's lines, so the counts below cover only the reconnects.
    m_events.Clear();
    EXPECT_EQ(ReconnectDeadServers(m_document), 1);
    EXPECT_FALSE(IsServerConnected(*m_docServer));
    EXPECT_EQ(Count(L"Failed to connect to server 'Torvik.ClientTestPeer.1' (HR = 80004002)."), 1);
    // The item's place on the server went with the connection, so the flag must be cleared even
    // though the retry failed.
    EXPECT_FALSE(Group().FirstItem()->Added());

    m_peer.Switches().SetDead(false);
    // Taken as a baseline because the failed attempt may already have created a server object.
    const int created = m_peer.Created();
    EXPECT_EQ(ReconnectDeadServers(m_document), 1);  // still not connected: tried again
    EXPECT_EQ(m_peer.Created(), created + 1);
    ASSERT_TRUE(PassesLivenessCheck(*m_docServer));
    EXPECT_TRUE(Group().FirstItem()->Added());
    EXPECT_TRUE(GroupRuntimeOf(Group()).connected);
    EXPECT_EQ(Count(L"Added 2 items to group 'Group'."), 1);
    EXPECT_EQ(ReconnectDeadServers(m_document), 0);
}

TEST_F(WatchdogTest, ADisconnectedServerFailsTheCheck) {
    EXPECT_FALSE(PassesLivenessCheck(*m_docServer));  // never connected
    m_document.ConnectServer(m_docServer);
    m_document.DisconnectServer(m_docServer);
    EXPECT_FALSE(PassesLivenessCheck(*m_docServer));
    EXPECT_FALSE(Group().FirstItem()->Added());
    // The pass does not ask why a server is down: one disconnected on purpose is connected again
    // too.
    EXPECT_EQ(ReconnectDeadServers(m_document), 1);
    EXPECT_TRUE(PassesLivenessCheck(*m_docServer));
}

TEST_F(WatchdogTest, TheConnectorWritesOnlyItemsOfCreatedGroups) {
    app::CVItem& item = *Group().FirstItem();
    // The group was never created.
    EXPECT_EQ(m_connector.WriteItemSync(item, I4(5)), RPC_E_DISCONNECTED);
    // A null item is refused with false instead of being dereferenced.
    EXPECT_FALSE(m_connector.WriteItemAsync20(nullptr, I4(5)));
    m_document.ConnectServer(m_docServer);
    EXPECT_EQ(m_connector.WriteItemSync(item, I4(5)), S_OK);
    // Looked up by the item's own ID, so the test does not depend on whether A or B comes first in
    // the group.
    EXPECT_EQ(m_peer.Space().Value(item.ItemID()).lVal, 5);
    // True means the write was accepted; its completion is not awaited here.
    EXPECT_TRUE(m_connector.WriteItemAsync20(&item, I4(6)));
}

TEST_F(WatchdogTest, DeletingRecordsRemovesThemFromTheServerFirst) {
    m_document.ConnectServer(m_docServer);
    m_document.SetCurrentGroup(&Group());
    app::CVItem* first = Group().FirstItem();
    // The read that followed the re-add answers on the server's thread.
    ASSERT_TRUE(WaitFor([&] {
        return Count(
                   L"Asynchronous 2.0 transaction 00ABCDEF completed "
                   L"for 2 items on group 'Group' (HR = 00000000).") == 1;
    }));
    // Cleared only after the read has completed; otherwise its line could land among the texts
    // compared below.
    m_events.Clear();
    m_document.RemoveItems(std::vector<app::CVItem*>{first});
    EXPECT_EQ(Group().ItemCount(), 1);
    m_document.DeleteGroup(&Group());
    EXPECT_EQ(m_docServer->GroupCount(), 0);
    // The first line comes from RemoveItems. The other two come from DeleteGroup, which takes the
    // remaining item off the server before the group itself.
    EXPECT_EQ(Texts(),
              (std::vector<std::wstring>{
                  L"Removed 1 items from group 'Group'.", L"Removed 1 items from group 'Group'.",
                  L"Removed group 'Group' from 'Torvik.ClientTestPeer.1'."}));
}

}  // namespace
}  // namespace torvik::opcclient::testing
