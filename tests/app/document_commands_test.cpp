// The Edit and Tools command operations, run with the result their dialog would give.
#include <gtest/gtest.h>

#include "app/document.h"
#include "model_fakes.h"

namespace torvik::app {
namespace {

using testing::AddGroup;
using testing::AddItem;
using testing::AddServer;

// Starts each test with one server "Sim" holding one group "G". Building them this way neither
// notifies the view nor marks the document as modified, so what a test sees afterwards comes from
// the command it runs.
class DocumentCommandsTest : public ::testing::Test {
protected:
    DocumentCommandsTest() {
        document.AddView(&view);
        server = AddServer(document, L"Sim");
        group = AddGroup(*server, L"G");
    }
    std::vector<std::string> Operations() const { return connector.Operations(); }

    testing::ScopedRecordingTags tags;
    testing::RecordingConnector connector;
    testing::RecordingView view;
    // Declared after the tags, the connector and the view, so the document is destroyed while they
    // still exist.
    CVDocument document{{.connector = &connector}};
    CVServer* server = nullptr;
    CVGroup* group = nullptr;
};

TEST_F(DocumentCommandsTest, CancelledDialogsChangeNothing) {
    // EditServer and NewGroup run while the server is selected. Selecting the group further down
    // clears this selection.
    document.SetCurrentServer(server);
    document.EditServer(false);
    document.NewServer(nullptr);
    document.NewGroup(nullptr);
    document.EditGroup(group, false);
    document.SetCurrentGroup(group);
    document.NewItems({});
    // A refused clone still reaches the connector, which is why "clone" is the one operation
    // logged, but it must leave the document unmodified and the view without a hint.
    connector.cloneSucceeds = false;
    document.CloneGroup();  // the server refused the clone
    EXPECT_FALSE(document.IsModified());
    EXPECT_TRUE(view.hints.empty());
    EXPECT_EQ(Operations(), std::vector<std::string>{"clone"});
}

TEST_F(DocumentCommandsTest, AcceptedDialogsNotifyAndMarkModified) {
    // A step holds one command and the hints it must send. An empty list means that the command
    // marks the document as modified without notifying the view.
    struct Step {
        const char* name;
        std::function<void()> run;
        std::vector<int> hints;
    };
    const Step steps[] = {
        {"new server",
         [&] {
             auto added = std::make_unique<CVServer>();
             // Ownership of the new server passes to the document.
             document.NewServer(std::move(added));
         },
         {kHintServerAdded}},
        {"edit server",
         [&] {
             document.SetCurrentServer(server);
             document.EditServer(true);
         },
         {}},
        {"new group", [&] { document.NewGroup(AddGroup(*server, L"New")); }, {kHintGroupAdded}},
        {"edit group", [&] { document.EditGroup(group, true); }, {kHintRedrawTree}},
        {"clone group",
         [&] {
             connector.cloneSucceeds = true;
             document.SetCurrentGroup(group);
             document.CloneGroup();
         },
         {kHintGroupAdded}},
        {"web write mode", [&] { document.SetWebWriteMode(kWebWriteSync); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The steps run on the same document, so the flag and the hints are cleared before each
        // one. Otherwise an earlier step could hide one that does nothing.
        document.SetModified(false);
        view.hints.clear();
        step.run();
        EXPECT_TRUE(document.IsModified());
        EXPECT_EQ(view.Numbers(), step.hints);
    }
    EXPECT_EQ(document.WebWriteMode(), kWebWriteSync);
    // The clone of "G" is found as "GClone" and must be linked to the same server as its source.
    EXPECT_EQ(server->FindGroup(L"GClone")->Server(), server);
}

TEST_F(DocumentCommandsTest, PasteGroupMakesItsNameUniqueAndAddsItsItemsAgain) {
    auto pasted = std::make_unique<CVGroup>(server);
    // "g" clashes with the existing "G", so the pasted group gets a number and ends up as "g1".
    pasted->SetName(L"g");  // taken, without regard to case
    AddItem(*pasted, L"Pasted.Item");
    // Kept for the checks below, since ownership moves away with the call.
    CVGroup* raw = pasted.get();
    // The paste goes to the selected server.
    document.SetCurrentServer(server);

    document.PasteGroup(std::move(pasted));

    EXPECT_EQ(raw->Name(), L"g1");
    EXPECT_EQ(server->FirstGroup(), raw);
    // The group has to exist on the server before its items can be added to it, so the order
    // matters. The item count of the second call is checked next.
    EXPECT_EQ(Operations(), (std::vector<std::string>{"addgroup", "readditems"}));
    EXPECT_EQ(connector.Calls()[1].count, 1u);
    EXPECT_EQ(view.Numbers(), std::vector<int>{kHintGroupAdded});
    EXPECT_TRUE(document.IsModified());
    // The search expects the project lock to be held. It is taken only now, after the paste has
    // returned.
    std::lock_guard lock(document.ProjectLock());
    EXPECT_EQ(document.FindItem(L"pasted.item"), raw->FirstItem());
}

TEST_F(DocumentCommandsTest, DeleteGroupRemovesItFromItsServerWithItsTags) {
    CVItem* item = AddItem(*group, L"x");
    // Gives the item a live tag, so that the test can see the deletion withdraw it.
    item->PublishTag();
    document.SetCurrentGroup(group);
    // The group and its item are gone after this call, so the checks below go through the server
    // and the document only.
    document.DeleteGroup(group);
    EXPECT_EQ(view.Numbers(), std::vector<int>{kHintGroupRemoving});
    EXPECT_EQ(Operations(), std::vector<std::string>{"removegroup"});
    EXPECT_EQ(server->GroupCount(), 0);
    EXPECT_EQ(document.CurrentGroup(), nullptr);
    EXPECT_TRUE(tags.Live().empty());
    EXPECT_TRUE(document.IsModified());
}

TEST_F(DocumentCommandsTest, RemoveItemsDestroysOnlyItemsOfTheCurrentGroup) {
    CVItem* a = AddItem(*group, L"a");
    CVItem* b = AddItem(*group, L"b");
    CVItem* other = AddItem(*AddGroup(*server, L"Other"), L"c");
    document.SetCurrentGroup(group);
    // The selection mixes an item of the current group with one of another group.
    CVItem* const selected[] = {a, other};

    document.RemoveItems(selected);

    EXPECT_EQ(group->ItemCount(), 1);
    EXPECT_EQ(group->FirstItem(), b);
    EXPECT_EQ(other->Group()->ItemCount(), 1);
    // The foreign item is left out before the server is asked: one call with one item, not two.
    ASSERT_EQ(connector.Calls().size(), 1u);
    EXPECT_EQ(connector.Calls()[0].count, 1u);
    ASSERT_EQ(view.Numbers(), std::vector<int>{kHintGroupItemsChanged});
    EXPECT_EQ(view.hints[0].group, group);
}

}  // namespace
}  // namespace torvik::app
