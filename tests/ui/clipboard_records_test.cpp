// The clipboard records against bytes written out by hand from the format's layout, and the
// reader against every way a foreign or damaged block can end.
#include "ui/core/clipboard_records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "record_bytes.h"

namespace torvik::ui {
namespace {

using test::ItemBytes;
using test::Text;
using test::U16;
using test::U32;

ItemRecord SampleItem() {
    return {.accessPath = L"",
            .itemId = L"Static.Long",
            .active = 1,
            .dataType = 3,
            .accessRights = 3,
            .reserved = 0,
            .description = L"Grad \u00b0C \U0001F600"};
}

// The expected texts are UTF-16 literals while the record holds wide strings. The last character
// of the description lies outside the basic plane: it takes two UTF-16 units even where one
// wchar_t holds it, so a writer that counted wchar_t would get both the length and the bytes
// wrong.
std::string SampleItemBytes() {
    return ItemBytes(u"", u"Static.Long", 1, 3, 3, 0, u"Grad \u00b0C \U0001F600");
}

GroupRecord SampleGroup() {
    GroupRecord group{.name = L"Registers",
                      .updateRate = 500,
                      .languageId = 1031,
                      .bias = -60,
                      .deadband = 1.5f,
                      .active = 0,
                      .updateMethod = 1,
                      .removalFlags = 1,
                      .items = {SampleItem(), SampleItem()}};
    // The second item differs in id and in the reserved value, so swapped, repeated or zeroed
    // items show up in the comparison.
    group.items[1].itemId = L"Static.Double";
    group.items[1].reserved = 0xDEADBEEF;  // someone else's value, kept as read
    return group;
}

// The numbers are spelled as their 32-bit patterns: the bias of -60 is 2^32 - 60, which is
// 0xFFFFFFC4, and the deadband goes out as the bits of the float. The U32(2) after the flags is
// the item count. Within an item the data type is the one 16-bit field, so the fields behind it
// are not aligned to four bytes.
std::string SampleGroupBytes() {
    std::string bytes = Text(u"Registers") + U32(500) + U32(1031) + U32(0xFFFFFFC4) +
                        U32(0x3FC00000) /* 1.5f */ + U32(0) + U32(1) + U32(1) + U32(2) +
                        SampleItemBytes();
    return bytes + Text(u"") + Text(u"Static.Double") + U32(1) + U16(3) + U32(3) + U32(0xDEADBEEF) +
           Text(u"Grad \u00b0C \U0001F600");
}

TEST(ClipboardRecords, WritesTheLayoutByteForByte) {
    // A list is a 32-bit count followed by its items without padding, and an empty list is still
    // written, as a count of zero. The server record nests groups the same way behind its two
    // texts.
    EXPECT_EQ(WriteItemList(std::vector<ItemRecord>{SampleItem()}), U32(1) + SampleItemBytes());
    EXPECT_EQ(WriteItemList({}), U32(0));
    EXPECT_EQ(WriteGroupRecord(SampleGroup()), SampleGroupBytes());
    const ServerRecord server{
        .progId = L"Torvik.Simulation.1", .remoteMachine = L"plant-7", .groups = {SampleGroup()}};
    EXPECT_EQ(WriteServerRecord(server),
              Text(u"Torvik.Simulation.1") + Text(u"plant-7") + U32(1) + SampleGroupBytes());
}

TEST(ClipboardRecords, ReadsBackWhatItWroteAndStopsAtTheEndOfTheRecord) {
    const ServerRecord server{
        .progId = L"A", .remoteMachine = L"", .groups = {SampleGroup(), GroupRecord{}}};
    const std::string bytes = WriteServerRecord(server);
    // Memory blocks grow in steps: what follows the record is not part of it.
    std::size_t consumed = 0;
    // The reader finds the end from the counts inside the record, not from the size of the block,
    // so 100 extra bytes neither fail the read nor count as consumed.
    EXPECT_EQ(ReadServerRecord(bytes + std::string(100, '\x7F'), &consumed), server);
    EXPECT_EQ(consumed, bytes.size());

    const std::optional<GroupRecord> group = ReadGroupRecord(SampleGroupBytes());
    ASSERT_TRUE(group);
    EXPECT_EQ(*group, SampleGroup());
    EXPECT_EQ(ReadItemList(U32(1) + SampleItemBytes() + "junk"),
              std::vector<ItemRecord>{SampleItem()});
}

TEST(ClipboardRecords, EveryCutOfARecordReadsAsNothing) {
    const std::string server =
        WriteServerRecord({.progId = L"P", .remoteMachine = L"", .groups = {SampleGroup()}});
    const std::string items = WriteItemList(std::vector<ItemRecord>{SampleItem(), SampleItem()});
    // The server record holds the whole group record, which in turn is longer than the item list,
    // so this one loop reaches every proper prefix of all three. Length 0 is among them: an empty
    // block is refused, unlike a list whose count is zero.
    for (std::size_t length = 0; length < server.size(); ++length) {
        SCOPED_TRACE(length);
        // A fresh copy of just the prefix, so that ASan sees any read past its end.
        const std::string cut = server.substr(0, length);
        EXPECT_FALSE(ReadServerRecord(cut));
        if (length < SampleGroupBytes().size()) {
            EXPECT_FALSE(ReadGroupRecord(SampleGroupBytes().substr(0, length)));
        }
        if (length < items.size()) {
            EXPECT_FALSE(ReadItemList(items.substr(0, length)));
        }
    }
}

TEST(ClipboardRecords, RefusesForeignBlocks) {
    // The wrapping case has 0x80000001 units, or 2^32 + 2 bytes, which becomes 2 in 32 bits; four
    // bytes follow, so a check on the wrapped size would let it through. With the huge item count,
    // a reader that reserved space by the count would ask for over four billion records before
    // noticing that one follows. In the plain text the first four letters are taken as a count of
    // more than a billion.
    const struct {
        const char* why;
        std::string block;
    } cases[] = {
        {"a text count beyond the block", U32(1) + U32(0x7FFFFFFF) + "ab"},
        {"a text count that wraps when doubled", U32(1) + U32(0x80000001) + "abcd"},
        {"an odd byte left for a one-unit text", U32(1) + U32(1) + "a"},
        {"a huge item count with one record", U32(0xFFFFFFFF) + SampleItemBytes()},
        {"plain text from another program", "Hello, clipboard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(ReadItemList(c.block));
        EXPECT_FALSE(ReadServerRecord(c.block));
    }
    // A group record that promises more items than follow.
    std::string group = SampleGroupBytes();
    // The item count sits at offset 50: 4 bytes for the length of the name, 18 for the nine units
    // of "Registers" and 28 for seven 32-bit fields. Raising it from 2 to 3 leaves the items
    // intact but one short. A change to the group layout or the sample name moves this offset.
    std::memcpy(group.data() + 4 + 18 + 28, U32(3).data(), 4);
    EXPECT_FALSE(ReadGroupRecord(group));
}

TEST(ClipboardRecords, ModelRecordsTravelAsConfigurationOnly) {
    app::CVServer original;
    original.SetProgID(L"Torvik.Simulation.1");
    for (const wchar_t* name : {L"First", L"Second"}) {
        auto* group = new app::CVGroup(&original);
        group->SetName(name);
        original.LinkGroup(group);
        for (const wchar_t* id : {L"a", L"b"}) {
            auto* item = new app::CVItem(group);
            item->SetItemID(std::wstring(name) + L"." + id);
            item->SetActive(1);
            group->LinkItem(item);
        }
    }
    // Linking puts the newest at the head, so this marks Second.b, the item created last.
    original.FirstGroup()->FirstItem()->SetAdded(true);  // run-time state stays behind

    const ServerRecord record = ServerRecordOf(original);
    ASSERT_EQ(record.groups.size(), 2u);
    EXPECT_EQ(record.groups[0].name, L"Second");  // list order, newest first
    EXPECT_EQ(record.groups[0].items[0].itemId, L"Second.b");

    // The record lists Second before First, and b before a. Linking each at the head turns both
    // levels round, so the copy starts with First and First.a, and Second.b, marked as added in
    // the original, ends up as the second item of the second group.
    const std::unique_ptr<app::CVServer> copy =
        NewServerFrom(*ReadServerRecord(WriteServerRecord(record)));
    EXPECT_EQ(copy->ProgID(), L"Torvik.Simulation.1");
    ASSERT_EQ(copy->GroupCount(), 2);
    // Each record read goes to the head: the copy runs in the reverse order.
    const app::CVGroup* first = copy->FirstGroup();
    EXPECT_EQ(first->Name(), L"First");
    EXPECT_EQ(first->Server(), copy.get());
    EXPECT_EQ(first->FirstItem()->ItemID(), L"First.a");
    EXPECT_EQ(first->FirstItem()->Group(), first);
    EXPECT_EQ(first->FirstItem()->Active(), 1);
    EXPECT_FALSE(copy->FirstGroup()->Next()->FirstItem()->Next()->Added());

    // The items come back in a vector in record order, so First.b stays in front here, unlike in a
    // linked copy. They are declared after their group and are therefore destroyed before it.
    app::CVGroup target(copy.get());
    const std::vector<std::unique_ptr<app::CVItem>> items =
        NewItemsFrom(record.groups[1].items, &target);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->ItemID(), L"First.b");
    EXPECT_FALSE(items[0]->IsLinked());  // AddItems links and publishes them
}

// Counts the hub tags made and removed.
class CountingTags final : public app::IHubTags {
public:
    // The handle is the number of names so far, so the first tag gets 1 and none gets 0. The name
    // is copied because the view need not outlive the call.
    app::TagHandle CreateTag(std::string_view name, const com::VARIANT&, com::WORD, bool,
                             void*) override {
        names.emplace_back(name);
        return static_cast<app::TagHandle>(names.size());
    }
    void UpdateTag(app::TagHandle, const com::VARIANT&, com::WORD, com::FILETIME) override {}
    void RemoveTag(app::TagHandle) override { ++removed; }
    std::vector<std::string> names;
    int removed = 0;
};

TEST(ClipboardRecords, ItemsOfAPastedGroupArePublishedAsHubTags) {
    CountingTags tags;
    // The hub is registered for the whole program, not passed to the records. It must be in place
    // before the group is built, as the items publish themselves during that call.
    app::SetHubTags(&tags);
    {
        app::CVServer server;
        std::unique_ptr<app::CVGroup> group = NewGroupFrom(SampleGroup(), &server);
        EXPECT_EQ(tags.names, (std::vector<std::string>{"Static.Long", "Static.Double"}));
        // Items of the item format are published by the document when it adds them.
        const auto loose = NewItemsFrom(SampleGroup().items, group.get());
        EXPECT_EQ(tags.names.size(), 2u);
    }
    EXPECT_EQ(tags.removed, 2);  // a paste that is dropped takes its tags along
    // The registration is cleared after the block, so the destructors in it still reach the hub,
    // and before the local object it points to goes away.
    app::SetHubTags(nullptr);
}

}  // namespace
}  // namespace torvik::ui
