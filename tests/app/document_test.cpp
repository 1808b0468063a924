/*
 * Tests the document's tree of servers, groups and items: list order, counts, selection,
 * notifications, the modified marker in the title and the item search that ignores case. A
 * recording view and a recording connector show what the document reports to its views and asks of
 * the servers. Search results are also compared with a plain walk through the lists after many
 * random changes. Two tests change the tree or a group on one thread while a second thread reads
 * the document.
 */
#include "app/document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "app/item_count.h"
#include "common/find_by_walking.h"
#include "model_fakes.h"

namespace torvik::app {
namespace {

using testing::AddGroup;
using testing::AddItem;
using testing::AddServer;

class DocumentTest : public ::testing::Test {
protected:
    // The view is attached before a test adds anything, so hints from building the tree would be
    // seen too.
    DocumentTest() { document.AddView(&view); }

    testing::ScopedRecordingTags tags;
    testing::RecordingConnector connector;
    testing::RecordingView view;
    CVDocument document{{.connector = &connector}};
};

TEST_F(DocumentTest, ListsRunNewestFirstWithCounts) {
    CVServer* first = AddServer(document, L"A");
    CVServer* second = AddServer(document, L"B");
    EXPECT_EQ(document.FirstServer(), second);
    EXPECT_EQ(second->Next(), first);
    EXPECT_EQ(first->Previous(), second);
    EXPECT_EQ(document.ServerCount(), 2);

    CVGroup* g1 = AddGroup(*first, L"G1");
    CVGroup* g2 = AddGroup(*first, L"G2");
    EXPECT_EQ(first->FirstGroup(), g2);
    EXPECT_EQ(g2->Next(), g1);
    EXPECT_EQ(first->GroupCount(), 2);

    CVItem* i1 = AddItem(*g1, L"x");
    CVItem* i2 = AddItem(*g1, L"y");
    EXPECT_EQ(g1->FirstItem(), i2);
    EXPECT_EQ(i2->Next(), i1);
    EXPECT_EQ(g1->ItemCount(), 2);

    // Removing the head makes the older item the new head, so its back link must become null.
    g1->DestroyItem(i2);
    EXPECT_EQ(g1->FirstItem(), i1);
    EXPECT_EQ(i1->Previous(), nullptr);
    EXPECT_EQ(g1->ItemCount(), 1);
}

TEST_F(DocumentTest, InsertServerNotifiesOnlyWhenConnecting) {
    // Adding without connecting is quiet: no hint, no call to the server and no change to the
    // modified flag.
    CVServer* quiet = AddServer(document, L"Quiet");
    EXPECT_TRUE(view.hints.empty());
    EXPECT_FALSE(document.IsModified());
    EXPECT_TRUE(connector.Calls().empty());

    // The document owns the server once it has been inserted, so the test does not delete it.
    auto* pasted = new CVServer;
    pasted->SetProgID(L"Pasted");
    document.InsertServer(pasted, true);
    ASSERT_EQ(view.Numbers(), std::vector<int>{kHintServerConnected});
    EXPECT_EQ(view.hints[0].server, pasted);
    EXPECT_EQ(connector.Operations(), std::vector<std::string>{"connect"});
    EXPECT_TRUE(document.IsModified());
    EXPECT_EQ(document.FirstServer()->Next(), quiet);
}

TEST_F(DocumentTest, RemovingTheLastServerClearsTheSelectionAndDestroysEverything) {
    CVServer* server = AddServer(document, L"A");
    CVGroup* group = AddGroup(*server, L"G");
    // Both items get tags, so that the test can see removal of the server withdraw them.
    AddItem(*group, L"x")->PublishTag();
    AddItem(*group, L"y")->PublishTag();
    // The count is not tied to one document, so the tests compare it with an earlier reading
    // instead of a fixed number.
    const int itemsBefore = GetItemCount();
    document.SetCurrentGroup(group);
    ASSERT_EQ(tags.Live().size(), 2u);

    // Server, group and items are destroyed by this call. The pointers above must not be followed
    // any more.
    document.RemoveServer(server);

    EXPECT_EQ(document.ServerCount(), 0);
    EXPECT_EQ(document.CurrentServer(), nullptr);
    EXPECT_EQ(document.CurrentGroup(), nullptr);
    EXPECT_EQ(view.Numbers(), std::vector<int>{kHintServerRemoving});
    // A single release covers the whole server. No separate call is made for its group or items.
    EXPECT_EQ(connector.Operations(), std::vector<std::string>{"release"});
    EXPECT_TRUE(document.IsModified());
    EXPECT_TRUE(tags.Live().empty());
    EXPECT_EQ(GetItemCount(), itemsBefore - 2);
    EXPECT_EQ(document.FindItem(L"x"), nullptr);
}

TEST_F(DocumentTest, RemovingASelectedServerClearsTheSelectionWhileOthersRemain) {
    // Keeps one server in the document throughout, so the selection has to be cleared for what was
    // selected and not because the list ran empty.
    CVServer* kept = AddServer(document, L"Kept");
    CVGroup* keptGroup = AddGroup(*kept, L"K");
    struct Case {
        const char* selected;
        bool selectGroup;
        bool cleared;
    };
    for (const Case& c : {Case{"its server", false, true}, Case{"its group", true, true},
                          Case{"another server's group", true, false}}) {
        SCOPED_TRACE(c.selected);
        // A new server in each round, as the one from the round before has been destroyed.
        CVServer* removed = AddServer(document, L"Removed");
        CVGroup* removedGroup = AddGroup(*removed, L"G");
        // Converted to a string first, because comparing two character pointers would compare
        // addresses and not text.
        const bool other = std::string(c.selected) == "another server's group";
        if (c.selectGroup) {
            document.SetCurrentGroup(other ? keptGroup : removedGroup);
        } else {
            document.SetCurrentServer(removed);
        }

        document.RemoveServer(removed);

        ASSERT_EQ(document.ServerCount(), 1);
        if (c.cleared) {
            EXPECT_EQ(document.CurrentServer(), nullptr);
            EXPECT_EQ(document.CurrentGroup(), nullptr);
        } else {
            // A selection that lies in another server must survive the removal.
            EXPECT_EQ(document.CurrentGroup(), keptGroup);
        }
    }
}

TEST_F(DocumentTest, CurrentServerAndGroupAreNeverBothSet) {
    CVServer* server = AddServer(document, L"A");
    CVGroup* group = AddGroup(*server, L"G");
    // Selecting a server or a group clears the other kind of selection, which is checked in both
    // directions.
    document.SetCurrentServer(server);
    document.SetCurrentGroup(group);
    EXPECT_EQ(document.CurrentServer(), nullptr);
    document.SetCurrentServer(server);
    EXPECT_EQ(document.CurrentGroup(), nullptr);
}

TEST_F(DocumentTest, ItemCountFollowsLinksAndUnlinks) {
    const int before = GetItemCount();
    CVServer* server = AddServer(document, L"A");
    CVGroup* group = AddGroup(*server, L"G");
    CVItem* item = AddItem(*group, L"a");
    AddItem(*group, L"b");
    AddItem(*group, L"c");
    EXPECT_EQ(GetItemCount(), before + 3);
    // Unlinking lowers the count at once but leaves the item alive and in the caller's hands,
    // hence the delete below. DestroyItem and DestroyAllItems leave nothing to delete.
    group->UnlinkItem(item);
    EXPECT_EQ(GetItemCount(), before + 2);
    delete item;
    group->DestroyAllItems();
    EXPECT_EQ(GetItemCount(), before);
    EXPECT_EQ(group->ItemCount(), 0);
}

TEST(DocumentTitle, MarkerFollowsTheModifiedFlag) {
    struct Case {
        const wchar_t* title;
        std::vector<bool> flags;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"plant.o2w", {true}, L"plant.o2w *"},
        {L"plant.o2w", {true, true}, L"plant.o2w *"},  // marked once
        {L"plant.o2w", {true, false}, L"plant.o2w"},
        {L"plant.o2w", {false}, L"plant.o2w"},  // never marked: unchanged
        {L"a * b", {true}, L"a * b"},           // " *" already in it
        {L"plant**", {false}, L"plant**"},      // no " *": nothing stripped
        {L"plant  ", {true, false}, L"plant"},  // trailing blanks go with the marker
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "title \"" << c.title << "\"");
        CVDocument document;
        document.SetTitle(c.title);
        // The flags are applied in turn and the last one decides IsModified. With true and then
        // false, "plant  " first gains " *" and then loses the marker together with its own
        // blanks. The flag is kept apart from the text: "a * b" stays as it is and still counts as
        // modified.
        for (bool flag : c.flags) {
            document.SetModified(flag);
        }
        EXPECT_EQ(document.Title(), c.expected);
        EXPECT_EQ(document.IsModified(), c.flags.back());
    }
}

TEST_F(DocumentTest, FindItemIgnoresCase) {
    CVGroup* group = AddGroup(*AddServer(document, L"A"), L"G");
    CVItem* upper = AddItem(*group, L"ABC");
    // Capital delta and A with diaeresis are searched for in lower case below, so the comparison
    // has to fold letters beyond ASCII.
    CVItem* greek = AddItem(*group, L"\u0394elta.\u00c4");
    std::lock_guard lock(document.ProjectLock());
    EXPECT_EQ(document.FindItem(L"abc"), upper);
    EXPECT_EQ(document.FindItem(L"AbC"), upper);
    EXPECT_EQ(document.FindItem(L"\u03b4ELTA.\u00e4"), greek);
    // The whole id has to match. A beginning such as "ab" finds nothing, and neither does an empty
    // id.
    EXPECT_EQ(document.FindItem(L"ab"), nullptr);
    EXPECT_EQ(document.FindItem(L""), nullptr);
}

// Lists run newest first, so among equal ids the newest server wins, then its newest group, then
// the newest item in it.
TEST_F(DocumentTest, FindItemGivesTheFirstInServerGroupItemOrder) {
    CVServer* older = AddServer(document, L"Older");
    CVGroup* olderGroup = AddGroup(*older, L"G");
    CVItem* inOlderServer = AddItem(*olderGroup, L"tag");

    CVServer* newer = AddServer(document, L"Newer");  // head of the list
    CVGroup* back = AddGroup(*newer, L"Back");
    CVItem* inBackGroup = AddItem(*back, L"TAG");
    CVGroup* front = AddGroup(*newer, L"Front");
    CVItem* frontOld = AddItem(*front, L"Tag");
    CVItem* frontNew = AddItem(*front, L"tAg");
    // Holds the lock for one search only, so the changes between the searches run without the test
    // holding it.
    auto find = [&] {
        std::lock_guard lock(document.ProjectLock());
        return document.FindItem(L"tag");
    };

    // Four items match. As the leading ones go, the result moves to the older item of the same
    // group, then to the older group, then to the older server.
    EXPECT_EQ(find(), frontNew);
    front->DestroyItem(frontNew);
    EXPECT_EQ(find(), frontOld);
    document.DeleteGroup(front);
    EXPECT_EQ(find(), inBackGroup);
    // Renaming takes the item out of the search, and naming it back restores its old precedence.
    // The place in the lists decides, not the time of the renaming.
    inBackGroup->SetItemID(L"renamed");
    EXPECT_EQ(find(), inOlderServer);
    inBackGroup->SetItemID(L"Tag");
    EXPECT_EQ(find(), inBackGroup);
    document.RemoveServer(newer);
    EXPECT_EQ(find(), inOlderServer);
}

TEST_F(DocumentTest, FindItemAgreesWithTheListWalkAfterRandomChanges) {
    // The fixed seed gives the same sequence on every run, so the step number in a failure message
    // can be reproduced.
    std::mt19937 random(20261218);
    // Five spellings of three ids, so equal ids in different places are common.
    const std::wstring ids[] = {L"a", L"A", L"b", L"c", L"B"};
    // The test's own lists of living records. A record must leave them when it is destroyed, or a
    // later pick would return a dangling pointer.
    std::vector<CVServer*> servers;
    std::vector<CVGroup*> groups;
    std::vector<CVItem*> items;
    // The list must not be empty, since the remainder by zero is undefined. The callers check this
    // first.
    auto pick = [&](auto& list) { return list[random() % list.size()]; };

    for (int step = 0; step < 2000; ++step) {
        // Three of nine outcomes add an item and one destroys an item, so the tree grows over the
        // run. Deleting a group happens in one of four draws of its case, about once in 36 steps,
        // because it takes many items with it.
        switch (random() % 9) {
            case 0:
                servers.push_back(AddServer(document, L"S"));
                break;
            case 1:
            case 2:
                if (!servers.empty()) {
                    groups.push_back(AddGroup(*pick(servers), L"G"));
                }
                break;
            case 3:
            case 4:
            case 5:
                if (!groups.empty()) {
                    items.push_back(AddItem(*pick(groups), ids[random() % 5]));
                }
                break;
            case 6:
                if (!items.empty()) {
                    CVItem* item = pick(items);
                    std::erase(items, item);
                    item->Group()->DestroyItem(item);
                }
                break;
            case 7:
                if (!items.empty()) {
                    pick(items)->SetItemID(ids[random() % 5]);
                }
                break;
            case 8:
                if (random() % 4 == 0 && !groups.empty()) {
                    CVGroup* group = pick(groups);
                    std::erase(groups, group);
                    // Has to come before DeleteGroup, since it asks each item for its group and
                    // the deletion destroys those items.
                    std::erase_if(items, [group](CVItem* i) { return i->Group() == group; });
                    document.DeleteGroup(group);
                }
                break;
        }
        std::lock_guard lock(document.ProjectLock());
        for (std::wstring_view id : {L"a", L"b", L"c"}) {
            // Pointers are compared, so it must be the very same item and not just one with an
            // equal id. The assertion stops at the first step that differs.
            ASSERT_EQ(document.FindItem(id), test::FindByWalking(document, id)) << "step " << step;
        }
    }
}

// The web thread searches while the user-interface thread links and unlinks items.
TEST_F(DocumentTest, FindItemUnderTheProjectLockIsSafeAgainstConcurrentChanges) {
    CVGroup* group = AddGroup(*AddServer(document, L"A"), L"G");
    std::atomic<bool> stop{false};
    std::thread web([&] {
        while (!stop.load()) {
            // Held until the id has been read, because the other thread may destroy the item as
            // soon as the lock is free.
            std::lock_guard lock(document.ProjectLock());
            // Finding nothing is normal here, as the item exists for only part of each round.
            if (CVItem* item = document.FindItem(L"hot")) {
                EXPECT_EQ(item->ItemID(), L"hot");
            }
        }
    });
    // The test takes no lock in this loop, so the linking and unlinking calls have to do it
    // themselves.
    for (int i = 0; i < 2000; ++i) {
        CVItem* item = AddItem(*group, L"hot");
        group->DestroyItem(item);
    }
    // The thread must end before the fixture is destroyed, because it uses the document until it
    // sees the flag.
    stop = true;
    web.join();
}

// The worker thread writes back what the server reports for a group on every reconnect
// while the web thread may be writing the configuration text (run under TSan).
TEST_F(DocumentTest, GroupSettingsFromTheServerAreSafeAgainstTheConfigurationText) {
    CVGroup* group = AddGroup(*AddServer(document, L"A"), L"");
    std::atomic<bool> stop{false};
    std::thread web([&] {
        while (!stop.load()) {
            // Called without the project lock, so the text has to be protected inside the call.
            EXPECT_NE(document.GetConfigurationText().find(L"Group"), std::wstring::npos);
        }
    });
    for (int i = 0; i < 500; ++i) {
        // Switching between a longer name and an empty one changes the string's length on every
        // pass, which an unprotected reader could meet halfway.
        group->SetName(i % 2 == 0 ? L"Named by the server" : L"");
        group->SetUpdateRate(static_cast<com::DWORD>(100 + i));
        group->SetUpdateMethod(i % 3);
        group->SetActive(i % 2);
    }
    stop = true;
    web.join();
    // The last pass has i = 499, and 100 + 499 is 599.
    EXPECT_EQ(group->UpdateRate(), 599u);
}

TEST_F(DocumentTest, RecordIdentitiesAreDistinctAndFindTheirRecord) {
    CVServer* server = AddServer(document, L"A");
    CVGroup* group = AddGroup(*server, L"G");
    CVItem* item = AddItem(*group, L"x");
    EXPECT_NE(item->Identity(), 0u);
    EXPECT_NE(item->Identity(), group->Identity());
    // An identity is looked up together with its kind: the item's number asked for as a group
    // gives null below.
    EXPECT_EQ(FindRecord(RecordKind::kItem, item->Identity()), item);
    EXPECT_EQ(FindRecord(RecordKind::kGroup, group->Identity()), group);
    EXPECT_EQ(FindRecord(RecordKind::kGroup, item->Identity()), nullptr);
    // Copied before the item is destroyed. Unlike a pointer, an old identity can still be looked
    // up and then gives null.
    const std::uint32_t gone = item->Identity();
    group->DestroyItem(item);
    EXPECT_EQ(FindRecord(RecordKind::kItem, gone), nullptr);
}

}  // namespace
}  // namespace torvik::app
