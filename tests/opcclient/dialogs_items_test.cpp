// The item dialogs' models against the simulation server: Add Items with validation,
// navigation and counted duplicates, Item Properties' immediate changes and storing, and
// Write Values writing exactly the edited rows.
#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "opcclient/dialogs/add_items.h"
#include "opcclient/dialogs/item_properties.h"
#include "opcclient/dialogs/write_values_dialog.h"

namespace torvik::opcclient::testing {
namespace {

using namespace dialogs;

// The models ask their questions through this callback, so a fixed answer replaces the message
// box. A test that has to see the wording passes its own lambda instead.
const AskYesNo kYes = [](const std::wstring&) { return true; };
const AskYesNo kNo = [](const std::wstring&) { return false; };

// Every field but the ID keeps its default. This includes the data type, which the models treat as
// Native.
ItemDefinition Typed(const std::wstring& itemId) {
    ItemDefinition fields;
    fields.itemId = itemId;
    return fields;
}

// Trailing digits are counted up as text and keep their width, so 007 becomes 008 and 099 becomes
// 100, while 9 has to grow to 10. With bitOfWord set, the digits after the point are a bit from 0
// to 15: 40001.14 goes to 40001.15, and the next step carries into the word and gives 40002.00.
// Without the flag the same ID simply goes on to .16.
TEST(NextDuplicateItemId, CountsTrailingDigitsAndBitsOfWords) {
    struct Case {
        const wchar_t* id;
        bool bitOfWord;
        const wchar_t* next;
    } cases[] = {
        {L"Tag007", false, L"Tag008"},
        {L"Tag009", false, L"Tag010"},
        {L"Tag9", false, L"Tag10"},
        {L"Tag099", false, L"Tag100"},
        {L"Tag", false, L"Tag0"},  // no digits: one is appended
        {L"40001.14", true, L"40001.15"},
        {L"40001.15", true, L"40002.00"},  // past bit 15: the next word's first bit
        {L"40001.15", false, L"40001.16"},
        {L"R40001.9", true, L"R40001.10"},
        // More digits than any integer holds still count up.
        {L"T99999999999999999999", false, L"T100000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(NextDuplicateItemId(c.id, c.bitOfWord), c.next);
    }
    // The cut also removes the trailing 1, so what is left ends in a letter and counts as an ID
    // without digits.
    EXPECT_EQ(NextDuplicateItemId(std::wstring(300, L'a') + L"1", false).size(),
              kMaxDuplicatedIdLength + 1);  // cut to 259, then "0" appended
}

class AddItemsTest : public DialogTest {
protected:
    // The item management interface comes from the group's runtime, so the group must already be
    // connected when a model is made. With autoValidate set, storing an item asks the server about
    // it first.
    AddItemsDialogModel Model(bool autoValidate) {
        return AddItemsDialogModel(*m_group, GroupRuntimeOf(*m_group).itemMgt, m_calls,
                                   autoValidate);
    }
    // Reads the IDs only; the items stay owned by the caller's vector.
    std::vector<std::wstring> IdsOf(std::vector<std::unique_ptr<app::CVItem>>& items) {
        std::vector<std::wstring> ids;
        for (const auto& item : items)
            ids.push_back(item->ItemID());
        return ids;
    }
    // Initialized after the DialogTest base is constructed, so LiveGroup can rely on what the base
    // sets up, and each test starts with its own connected, empty group.
    app::CVGroup* m_group = &LiveGroup();
};

TEST_F(AddItemsTest, AutoValidationStoresTheServerTypeAndAsksAboutRefusedItems) {
    AddItemsDialogModel model = Model(true);
    model.Edit(Typed(L"Ramp.Float"));  // typed as Native
    // kNo would turn any question into a failure, so success here shows that the server accepted
    // the item without one being asked.
    ASSERT_TRUE(model.NewItem(kNo));
    Control().RefuseItem(L"Ramp.Long");
    model.Edit(Typed(L"Ramp.Long"));
    std::wstring asked;
    // The lambda records the question and answers No, which makes NewItem fail without storing the
    // item.
    EXPECT_FALSE(model.NewItem([&](const std::wstring& q) {
        asked = q;
        return false;
    }));
    EXPECT_EQ(asked,
              L"Item validation for 'Ramp.Long' failed (0xC0040007).  Do you want to add this "
              L"item anyway?");
    EXPECT_EQ(model.Count(), 1u);  // No keeps the dialog on the item
    EXPECT_EQ(model.Fields().itemId, L"Ramp.Long");
    ASSERT_TRUE(model.Accept(kYes));  // Yes stores it unvalidated
    // TakeItems hands the stored items over. Accept has stored the item still on the page as well,
    // hence two and not one.
    auto items = model.TakeItems();
    ASSERT_EQ(items.size(), 2u);
    // The first item was typed as Native and took the type the server reported when it was
    // validated. The second got no answer from the server, so its type stays empty.
    EXPECT_EQ(items[0]->DataType(), VT_R4);
    EXPECT_EQ(items[1]->DataType(), VT_EMPTY);
    EXPECT_EQ(m_group->ItemCount(), 0);  // handed over, not added by the dialog
}

TEST_F(AddItemsTest, NavigationDeletionAndCancel) {
    // A null item management interface leaves the model nothing to validate with. The model is
    // held by pointer so that the test can destroy it at a chosen moment, as Cancel does.
    auto model = std::make_unique<AddItemsDialogModel>(*m_group, nullptr, m_calls, false);
    EXPECT_FALSE(model->CanValidateAtAll());
    // Each NewItem stores the page and moves on to an empty one, so after the loop the model
    // stands behind C and one step back shows C.
    for (const wchar_t* id : {L"A", L"B", L"C"}) {
        model->Edit(Typed(id));
        ASSERT_TRUE(model->NewItem(kNo));
    }
    EXPECT_EQ(model->ItemCountText(), L" [Item Count: 3]");
    ASSERT_TRUE(model->PreviousItem(kNo));
    EXPECT_EQ(model->Fields().itemId, L"C");
    model->DeleteItem();  // the last of three: the second shows
    EXPECT_EQ(model->Fields().itemId, L"B");
    // Steps from B to A, so that the next deletion hits the first item while another one follows
    // it.
    ASSERT_TRUE(model->PreviousItem(kNo));
    model->DeleteItem();  // the first: the new first shows
    EXPECT_EQ(model->Fields().itemId, L"B");
    EXPECT_EQ(model->Count(), 1u);
    model->Edit(Typed(L"B2"));
    // B2 replaces the text of the only item left, so there is nothing after it to go to.
    EXPECT_FALSE(model->CanGoNext());
    model.reset();  // Cancel: the typed items are freed, the group unchanged
    EXPECT_EQ(m_group->ItemCount(), 0);
}

TEST_F(AddItemsTest, DuplicatesAndBrowsedLeavesBecomeNewItems) {
    AddItemsDialogModel model = Model(false);
    model.Edit(Typed(L"Static.Long"));
    // No value means that the current item may be duplicated. The check asks the server although
    // automatic validation is off, as the refusal of No.Such.Item further down shows.
    EXPECT_EQ(model.PrepareDuplicate(), std::nullopt);
    // Stores the typed item and three more, each ID counted up from the one before: Static.Long
    // has no digits and gives Static.Long0, then Static.Long1 and Static.Long2.
    ASSERT_TRUE(model.Duplicate(3, kNo));
    ASSERT_TRUE(model.AddBrowsedItem(L"Ramp.Double", kNo));
    model.Edit(Typed(L"No.Such.Item"));
    EXPECT_EQ(model.PrepareDuplicate(), L"Item validation for 'No.Such.Item' failed (0xC0040007).");
    EXPECT_EQ(model.ValidateCurrent(), model.PrepareDuplicate());
    // Clears the refused ID from the page. Accept leaves an empty page out, so neither
    // No.Such.Item nor a blank item appears in the result.
    model.Edit(ItemDefinition{});
    ASSERT_TRUE(model.Accept(kNo));
    auto items = model.TakeItems();
    EXPECT_EQ(IdsOf(items),
              (std::vector<std::wstring>{L"Static.Long", L"Static.Long0", L"Static.Long1",
                                         L"Static.Long2", L"Ramp.Double"}));
}

TEST_F(AddItemsTest, AStalledValidationTimesOutAndValidationIsNoLongerOffered) {
    AddItemsDialogModel model = Model(true);
    // The server stays silent for far longer than the time allowed below, so only the model's own
    // time-out can end the call early.
    Control().StopAnswering(std::chrono::seconds(30));
    model.Edit(Typed(L"Ramp.Float"));
    const auto started = std::chrono::steady_clock::now();
    // 0x8001011F is RPC_E_TIMEOUT, reported in the same form as a refusal by the server.
    EXPECT_EQ(model.ValidateCurrent(), L"Item validation for 'Ramp.Float' failed (0x8001011F).");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // One time-out is enough to switch validation off, although the model was made with automatic
    // validation. Accept therefore does not wait for the silent server a second time.
    EXPECT_FALSE(model.CanValidate());
    EXPECT_TRUE(model.Accept(kNo));  // stored unvalidated, nothing asked
    EXPECT_EQ(model.TakeItems().size(), 1u);
}

class ItemPropertiesTest : public DialogTest {
protected:
    // Passes the fixture's message loop, to which the model posts its change messages.
    ItemPropertiesModel Model(std::vector<app::CVItem*> items) {
        return ItemPropertiesModel(*m_group, std::move(items), m_services, m_calls, &m_loop);
    }
    // ItemsOf lists the item added last first, so Ramp.Double is index 0 in the tests below.
    app::CVGroup* m_group = &LiveGroup({L"Static.Long", L"Ramp.Double"});
};

TEST_F(ItemPropertiesTest, ActiveStateAndDataTypeChangeOnTheServerAtOnce) {
    std::vector<app::CVItem*> items = ItemsOf(*m_group);  // Ramp.Double, Static.Long
    ItemPropertiesModel model = Model(items);
    EXPECT_FALSE(model.CanEditItemId());
    // The result tells whether the server took the change, not the new state: here it is true
    // while the item becomes inactive.
    EXPECT_TRUE(model.ToggleActive());
    EXPECT_EQ(items[0]->Active(), 0);
    EXPECT_FALSE(model.Fields().active);
    EXPECT_EQ(model.ChangeDataType(VT_BSTR), std::nullopt);
    EXPECT_EQ(items[0]->DataType(), VT_BSTR);
    EXPECT_TRUE(model.Changed());

    // Both setters now fail on the server. The model must then leave the fields and the item as
    // the last successful change left them.
    Control().FailCall(L"IOPCItemMgt::SetActiveState", E_FAIL);
    Control().FailCall(L"IOPCItemMgt::SetDatatypes", E_FAIL);
    EXPECT_FALSE(model.ToggleActive());
    EXPECT_FALSE(model.Fields().active);  // the check box goes back
    EXPECT_EQ(model.ChangeDataType(VT_I2),
              L"Failed to set the data type to 'Short'.  The data type will remain unchanged.");
    EXPECT_EQ(model.Fields().dataType, VT_BSTR);

    const auto rows = model.Properties();
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, L"1");  // the canonical data type
    EXPECT_FALSE(rows[0].description.empty());
    EXPECT_EQ(rows[0].itemId, L"N/A");

    // Unlike the active state and the data type, a description waits in the fields until the model
    // moves to another item or is stored.
    model.Fields().description = L"flow";
    ASSERT_TRUE(model.Next());  // stores the description, shows the next item
    EXPECT_EQ(items[0]->Description(), L"flow");
    EXPECT_EQ(model.Fields().itemId, L"Static.Long");
    // At the last item Next reports false and stays there, so the Previous below leads back to the
    // first item.
    EXPECT_FALSE(model.Next());
    ASSERT_TRUE(model.Previous());
    EXPECT_EQ(model.Fields().description, L"flow");
}

TEST_F(ItemPropertiesTest, ARefusedItemTakesANewIdAndIsAddedAgainOnStore) {
    // Must be set before AddItems, so that the record ends up in the group without being added on
    // the server. That state is what makes its ID editable.
    Control().RefuseItem(L"Static.Word");
    app::CVItem* refused = NewItem(*m_group, L"Static.Word");
    app::CVItem* const one[] = {refused};
    Connection(*m_group).AddItems(one);
    ASSERT_FALSE(refused->Added());
    std::vector<UINT> posted;
    // The message carries the item's identity and not its address. The handler runs inside
    // PumpPending below, while the locals it captures still exist.
    m_loop.SetMessageHandler([&](UINT message, system::WPARAM, system::LPARAM lParam) {
        posted.push_back(message);
        EXPECT_EQ(static_cast<std::uint32_t>(lParam), refused->Identity());
    });
    ItemPropertiesModel model = Model({refused});
    EXPECT_TRUE(model.CanEditItemId());
    EXPECT_EQ(model.DataTypeChoices().size(), 19u);  // Native included
    model.Fields().itemId = L"Static.DWord";
    model.Fields().description = L"pump speed";
    // Stores the new ID first and then adds the item again. The type was left as Native, so the
    // VT_UI4 checked below is the server's type for Static.DWord.
    model.Store();
    EXPECT_TRUE(refused->Added());
    EXPECT_EQ(refused->ItemID(), L"Static.DWord");
    EXPECT_EQ(refused->DataType(), VT_UI4);
    // Exactly one message was posted for the whole store, although both the ID and the description
    // changed.
    EXPECT_EQ(m_loop.PumpPending(), 1u);
    EXPECT_EQ(posted, std::vector<UINT>{WM_ITEM_CHANGED});
    // The choices depend on the item's state, so a model made after the item was added offers
    // fewer of them. It stores nothing, so it needs no message loop.
    EXPECT_EQ(ItemPropertiesModel(*m_group, {refused}, m_services, m_calls, nullptr)
                  .DataTypeChoices()
                  .size(),
              10u);  // an added scalar offers the ten scalar types
}

TEST_F(DialogTest, WriteValuesWritesExactlyTheEditedRowsInRowOrder) {
    // The rows come in the reverse order of this list: 0 is Static.Word, 1 Static.String, 2
    // Static.Double, 3 Static.Short and 4 Static.Long.
    app::CVGroup& group = LiveGroup(
        {L"Static.Long", L"Static.Short", L"Static.Double", L"Static.String", L"Static.Word"});
    const std::vector<app::CVItem*> items = ItemsOf(group);
    // The texts differ between the two rounds, so values left over from the synchronous write
    // cannot satisfy the wait in the asynchronous one.
    for (const auto& [mode, shortText, stringText] :
         {std::tuple{WriteMode::kSync, L"12", L"hello"},
          std::tuple{WriteMode::kAsync20, L"-7", L"again"}}) {
        WriteValuesModel model(group, items, mode, m_services);
        EXPECT_EQ(model.Title(),
                  mode == WriteMode::kSync ? L"Synchronous Write" : L"Asynchronous 2.0 Write");
        EXPECT_FALSE(model.CanApply());
        // The rows are edited from the bottom up, so the order of editing differs from the order
        // of the rows.
        model.SetWriteText(3, shortText);   // Static.Short
        model.SetWriteText(1, stringText);  // Static.String
        ASSERT_TRUE(model.CanApply());
        // Returns the number of rows written, and forgets the edits, so a second Apply has nothing
        // to do until a row is edited again.
        EXPECT_EQ(model.Apply(), 2u);
        EXPECT_FALSE(model.CanApply());
        // The displayed values come from the server's data changes and not from the typed text, so
        // they may follow the write with a delay.
        ASSERT_TRUE(WaitFor([&] {
            return model.CurrentValueText(3) == shortText &&
                   model.CurrentValueText(1) == stringText;
        }));
        EXPECT_EQ(model.CurrentValueText(0), L"0");  // untouched
        EXPECT_EQ(model.CurrentValueText(4), L"0");
    }
}

}  // namespace
}  // namespace torvik::opcclient::testing
