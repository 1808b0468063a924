/*
 * Runs item calls of a group connection against a test server and judges them by the logged texts,
 * the requested pauses and the state left in the items. Groups come either from NewGroup and
 * NewItem, which connect nothing, or from ConnectedGroup, whose items are already added. Texts and
 * pauses accumulate, so a test clears them after its setup whenever the setup would show up in the
 * expected lists. Values and read completions arrive on their own schedule, which is why such
 * checks wait or filter.
 */
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "opcclient/group_connection.h"

namespace torvik::opcclient::testing {
namespace {

class GroupItemsTest : public ClientTest {};

TEST_F(GroupItemsTest, ItemsOfADisconnectedServerLog16007) {
    app::CVGroup* group = NewGroup(L"Offline");
    std::vector<app::CVItem*> items{NewItem(*group, L"A")};
    Connection(*group).AddItems(items);
    EXPECT_FALSE(items[0]->Added());
    EXPECT_EQ(Texts(), std::vector<std::wstring>{
                           L"Failed to add items to group 'Offline' (No Connection)."});
}

TEST_F(GroupItemsTest, AcceptedItemsTakeTheServersTypeAndRightsAndRefusedOnesAreReset) {
    m_peer.Space().Add(L"Tank.Level", R8(1.5), OPC_READABLE);
    ASSERT_TRUE(Connection().Connect());
    app::CVGroup* group = NewGroup(L"Plant");
    Connection().AddGroup(*group, true);
    app::CVItem* native = NewItem(*group, L"Tank.Level");
    app::CVItem* missing = NewItem(*group, L"Tank.Missing");
    // Connecting logs a text of its own; dropping it lets the exact comparison below cover
    // AddItems alone.
    m_events.Clear();
    std::vector<app::CVItem*> items{native, missing};
    // One call carries a good and a bad item. The refusal is reported for that item and does not
    // stop the other; the summary comes last and counts what was accepted, 1 of the 2.
    Connection(*group).AddItems(items);
    EXPECT_TRUE(native->Added());
    EXPECT_EQ(native->DataType(), VT_R8);  // asked for "Native"
    EXPECT_EQ(native->AccessRights(), 1);
    EXPECT_NE(native->ServerHandle(), 0u);
    EXPECT_FALSE(missing->Added());
    EXPECT_EQ(missing->ServerHandle(), 0u);
    EXPECT_EQ(missing->Quality(), app::kQualityOutOfService);
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{
                           L"Failed to add item 'Tank.Missing' to group 'Plant' (HR -> C0040007).",
                           L"Added 1 items to group 'Plant'."}));
}

TEST_F(GroupItemsTest, AnItemWithAValueIsReAddedWithTheTypeOfThatValue) {
    app::CVGroup* group = ConnectedGroup({L"A"});
    app::CVItem* item = group->FirstItem();
    ASSERT_TRUE(WaitFor([&] { return item->GetUpdateCount() > 0; }));
    std::vector<app::CVItem*> items{item};
    Connection(*group).RemoveItems(items);
    // A value of another type was stored meanwhile: the server is asked for that type.
    ASSERT_EQ(item->UpdateValue(R8(2.0), OPC_QUALITY_GOOD), S_OK);
    // The R8 value only decides which type is asked for. DataType takes the server's answer, so it
    // ends as I4.
    Connection(*group).AddItems(items);
    EXPECT_TRUE(item->Added());
    EXPECT_EQ(item->DataType(), VT_I4);  // the canonical type comes back
}

TEST_F(GroupItemsTest, ReAddingSendsBatchesOf64EachFollowedByA20Read) {
    std::vector<std::wstring> ids;
    for (int i = 0; i < 130; ++i)
        ids.push_back(L"Item" + std::to_wstring(i));
    app::CVGroup* group = ConnectedGroup(ids);
    Connection(*group).RemoveAllItems();
    m_events.Clear();
    {
        // Removing the items has already recorded a pause, which would be a fourth entry beside
        // the three expected, one per batch. The list is guarded by m_pauseMutex, so the reset
        // takes the lock.
        std::lock_guard lock(m_pauseMutex);
        m_pauses.clear();
    }
    Connection(*group).ReAddItems();
    const std::wstring read = L"Asynchronous 2.0 read transaction 00ABCDEF initiated for ";
    // The read completions arrive on the server's threads, in between.
    std::vector<std::wstring> started = Texts();
    // Whether a completion falls between two batches or after the last is a matter of timing, so
    // only the texts with a fixed order are compared.
    std::erase_if(started, [](const std::wstring& text) {
        return text.find(L"completed") != std::wstring::npos;
    });
    EXPECT_EQ(started,
              (std::vector<std::wstring>{
                  L"Added 64 items to group 'Group'.", read + L"64 items on group 'Group'.",
                  L"Added 64 items to group 'Group'.", read + L"64 items on group 'Group'.",
                  L"Added 2 items to group 'Group'.", read + L"2 items on group 'Group'."}));
    EXPECT_EQ(Pauses(), std::vector<std::chrono::milliseconds>(3, kReAddPause));
    // The reads bring every value at once.
    ASSERT_TRUE(WaitFor([&] {
        const auto items = ItemsOf(*group);
        return std::all_of(items.begin(), items.end(),
                           [](app::CVItem* item) { return item->GetUpdateCount() > 0; });
    }));
}

TEST_F(GroupItemsTest, ReAddingAGroupThatDoesNotExistOnItsServerCostsNoPause) {
    app::CVGroup* group = NewGroup(L"Offline");
    // Enough items for three batches, so an attempt per batch would show as three errors. One
    // error and no pause mean that ReAddItems gives up after the first failure.
    for (std::size_t i = 0; i < 3 * kReAddBatchSize; ++i)
        NewItem(*group, L"I" + std::to_wstring(i));
    Connection(*group).ReAddItems();
    EXPECT_TRUE(Pauses().empty());
    EXPECT_EQ(Texts(), std::vector<std::wstring>{
                           L"Failed to add items to group 'Offline' (No Connection)."});
}

TEST_F(GroupItemsTest, ReAddingStopsBetweenBatchesOnceTheProgramEnds) {
    std::vector<std::wstring> ids;
    for (std::size_t i = 0; i < 3 * kReAddBatchSize; ++i)
        ids.push_back(L"Item" + std::to_wstring(i));
    app::CVGroup* group = ConnectedGroup(ids);
    Connection(*group).RemoveAllItems();
    // The quit is requested before the first batch, so the expected count is zero: the check has
    // to come ahead of the first batch too, not just between two.
    m_loop.RequestQuit();
    m_events.Clear();
    Connection(*group).ReAddItems();
    EXPECT_EQ(CountMatching(L"Added "), 0);
}

TEST_F(GroupItemsTest, ReAddingA10GroupRefreshesItsStreamOnceInsteadOfReading20) {
    std::vector<std::wstring> ids;
    for (int i = 0; i < 70; ++i)
        ids.push_back(L"Item" + std::to_wstring(i));
    app::CVGroup* group = ConnectedGroup(ids, app::kUpdateOpc10WithTimestamp);
    Connection(*group).RemoveAllItems();
    m_events.Clear();
    Connection(*group).ReAddItems();
    // 70 items make batches of 64 and 6. The one text left after them belongs to the refresh,
    // which therefore comes once for the whole group, after the last batch.
    std::vector<std::wstring> texts = Texts();
    std::erase_if(texts, [](const std::wstring& text) {
        return text.find(L"completed") != std::wstring::npos;
    });
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], L"Added 64 items to group 'Group'.");
    EXPECT_EQ(texts[1], L"Added 6 items to group 'Group'.");
    EXPECT_EQ(texts[2].find(L"Asynchronous 2.0"), std::wstring::npos) << texts[2];
    for (const auto& event : m_events.Events())
        EXPECT_NE(event.kind, app::kEventError) << event.text;
    ASSERT_TRUE(WaitFor([&] {
        const auto items = ItemsOf(*group);
        return std::all_of(items.begin(), items.end(),
                           [](app::CVItem* item) { return item->GetUpdateCount() > 0; });
    }));
}

TEST_F(GroupItemsTest, RemovalWaitsAMillisecondPerItemAtMost100) {
    std::vector<std::wstring> ids;
    for (int i = 0; i < 120; ++i)
        ids.push_back(L"Item" + std::to_wstring(i));
    app::CVGroup* group = ConnectedGroup(ids);
    std::vector<app::CVItem*> items = ItemsOf(*group);
    // Three items give 3 ms. The rest would give 117 ms and are cut to kMaxRemovalWait;
    // RemoveAllItems reports 117 and not 120 because items already removed are left out.
    const std::vector<app::CVItem*> three(items.begin(), items.begin() + 3);
    Connection(*group).RemoveItems(three);
    Connection(*group).RemoveAllItems();
    EXPECT_EQ(Pauses(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(3),
                                                                kMaxRemovalWait}));
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"Removed 3 items from group 'Group'.",
                                                  L"Removed 117 items from group 'Group'."}));
}

TEST_F(GroupItemsTest, AWholeCallRemovalFailureCountsEveryAddedItem) {
    m_peer.Space().Add(L"Known", I4(1));
    ASSERT_TRUE(Connection().Connect());
    app::CVGroup* group = NewGroup(L"Group");
    Connection().AddGroup(*group, true);
    std::vector<app::CVItem*> items{NewItem(*group, L"Known"), NewItem(*group, L"Unknown"),
                                    NewItem(*group, L"Known")};
    Connection(*group).AddItems(items);
    m_events.Clear();
    // With the whole call failing there are no results per item to count. The message takes the 2
    // items that had been added, out of the 3 passed in, and none of them stays marked as added
    // despite the failure.
    m_peer.Switches().FailRemoveItems(E_FAIL);
    Connection(*group).RemoveItems(items);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{
                           L"Failed to remove 2 items (out of 3) from group 'Group'."});
    for (app::CVItem* item : items)
        EXPECT_FALSE(item->Added());
}

TEST_F(GroupItemsTest, RemovingItemsOfADisconnectedServerMakesNoCall) {
    app::CVGroup* group = NewGroup(L"Offline");
    std::vector<app::CVItem*> items{NewItem(*group, L"A")};
    Connection(*group).RemoveItems(items);
    EXPECT_TRUE(Texts().empty());
    EXPECT_TRUE(Pauses().empty());
}

TEST_F(GroupItemsTest, SetActiveStateReportsOnlyItemsThatChanged) {
    app::CVGroup* group = ConnectedGroup({L"A", L"B"});
    std::vector<app::CVItem*> items = ItemsOf(*group);
    // The return value tells whether something changed: items already in the wanted state cause
    // neither a text nor a true result.
    EXPECT_FALSE(Connection(*group).SetActiveState(items, true));  // already active
    EXPECT_TRUE(Texts().empty());
    EXPECT_TRUE(Connection(*group).SetActiveState(items, false));
    EXPECT_EQ(items[0]->Active(), 0);
    EXPECT_EQ(Texts(),
              std::vector<std::wstring>{L"Set active state '0' for 2 items on group 'Group'."});
}

TEST_F(GroupItemsTest, SetActiveStateLogsEachItemTheServerRefuses) {
    app::CVGroup* group = ConnectedGroup({L"A"});
    auto* stranger = new app::CVItem(group);
    stranger->SetItemID(L"Stranger");
    // The server never issued this handle, so it refuses the item itself, and the text carries the
    // code of that refusal.
    stranger->SetServerHandle(0xDEAD);
    group->LinkItem(stranger);
    std::vector<app::CVItem*> items{stranger};
    EXPECT_FALSE(Connection(*group).SetActiveState(items, true));
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Failed to set active state '1' for item "
                                                 L"'Stranger' on group 'Group' (HR = C0040001)."});
}

TEST_F(GroupItemsTest, AGroupWithoutItemManagementLogs16010) {
    // The switch is set before connecting so that the group is created without the interface. The
    // server is connected this time, hence the reason No Interface and not No Connection.
    m_peer.Switches().DisableGroupInterface(IOPCItemMgt::kIid);
    ASSERT_TRUE(Connection().Connect());
    app::CVGroup* group = NewGroup(L"Bare");
    Connection().AddGroup(*group, true);
    m_events.Clear();
    std::vector<app::CVItem*> items{NewItem(*group, L"A")};
    Connection(*group).AddItems(items);
    EXPECT_EQ(Texts(),
              std::vector<std::wstring>{L"Failed to add items to group 'Bare' (No Interface)."});
}

}  // namespace
}  // namespace torvik::opcclient::testing
