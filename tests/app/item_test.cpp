/*
 * Tests a single item between its source and its hub tag. Values enter through UpdateValue, are
 * kept with their quality and timestamp, and are passed on to the tag that PublishTag created,
 * where the recording table keeps the latest one. The rest checks what Reset clears, when the
 * display texts show the value, and that readers on another thread get consistent data.
 */
#include "app/item.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/group.h"
#include "app/server.h"
#include "model_fakes.h"

namespace torvik::app {
namespace {

// Replaces only the handling of updates and leaves tag creation and removal to the base. The
// base's own update counter therefore stays at 0 here, and count takes its place.
class RecordingUpdates : public testing::ScopedRecordingTags {
public:
    void UpdateTag(TagHandle tag, const com::VARIANT& value, com::WORD quality,
                   com::FILETIME timestamp) override {
        std::lock_guard lock(m_updateLock);
        lastTag = tag;
        lastType = value.vt;
        lastQuality = quality;
        lastTimestamp = com::FileTimeToUInt64(timestamp);
        ++count;
    }
    // The base's lock is private, so updates have one of their own. Tests read the fields below
    // without it, which requires that no other thread is updating at that time.
    std::mutex m_updateLock;
    TagHandle lastTag = 0;
    com::VARTYPE lastType = 0;
    com::WORD lastQuality = 0;
    std::uint64_t lastTimestamp = 0;
    int count = 0;
};

class CVItemTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the server outlives the group that points to it,
    // and the tag table outlives both.
    RecordingUpdates tags;
    CVServer server;
    CVGroup group{&server};
};

TEST_F(CVItemTest, StartsOutOfServiceWithTheCreationTime) {
    CVItem item(&group);
    // Starts as true, so the check below proves that Timestamp wrote false.
    bool present = true;
    const std::uint64_t created = com::FileTimeToUInt64(item.Timestamp(&present));
    EXPECT_FALSE(present);
    // A FILETIME counts 100-nanosecond steps from 1601, and 11644473600 seconds lie between then
    // and 1970.
    EXPECT_GT(created, 116444736000000000ull);  // after 1970
    EXPECT_EQ(item.Quality(), kQualityOutOfService);
    EXPECT_EQ(item.AccessRights(), kAccessReadable);
    EXPECT_EQ(item.Active(), 0);
    EXPECT_EQ(item.DataType(), com::VT_EMPTY);
    EXPECT_EQ(item.ValueType(), com::VT_EMPTY);
}

TEST_F(CVItemTest, UpdatesReachTheTagAndKeepTheLastTimestampWhenNoneComes) {
    CVItem item(&group);
    item.SetItemID(L"Line1.Temp");
    item.PublishTag();
    const std::uint64_t created = com::FileTimeToUInt64(item.Timestamp());

    ASSERT_EQ(item.UpdateValue(com::Variant(21.5), 0xC0), com::S_OK);
    EXPECT_EQ(tags.lastTag, item.Tag());
    EXPECT_EQ(tags.lastType, com::VT_R8);
    EXPECT_EQ(tags.lastQuality, 0xC0);
    EXPECT_EQ(tags.lastTimestamp, created);  // an OPC 1.0 update without a timestamp

    ASSERT_EQ(item.UpdateValue(com::Variant(L"hot"), 0xC0, com::FileTimeFromUInt64(42)), com::S_OK);
    bool present = false;
    EXPECT_EQ(com::FileTimeToUInt64(item.Timestamp(&present)), 42u);
    EXPECT_TRUE(present);
    // The stored time and the flag part ways here: the time stays 42 from the update before, while
    // the flag turns false because this update brought none.
    ASSERT_EQ(item.UpdateValue(com::Variant(std::int32_t{7}), 0xD8), com::S_OK);
    EXPECT_EQ(tags.lastTimestamp, 42u);
    EXPECT_EQ(com::FileTimeToUInt64(item.Timestamp(&present)), 42u);
    EXPECT_FALSE(present);
    EXPECT_EQ(item.GetUpdateCount(), 3u);
    EXPECT_EQ(tags.count, 3);

    com::Variant copy;
    ASSERT_EQ(item.CopyValue(&copy), com::S_OK);
    EXPECT_EQ(copy.vt, com::VT_I4);
    EXPECT_EQ(copy.lVal, 7);
}

TEST_F(CVItemTest, ResetForgetsTheValueButKeepsTagAndConfiguration) {
    CVItem item(&group);
    item.SetItemID(L"x");
    item.SetAccessRights(3);
    item.PublishTag();
    item.SetAdded(true);
    ASSERT_EQ(item.UpdateValue(com::Variant(L"text"), 0xC0, com::FileTimeFromUInt64(5)), com::S_OK);
    item.Reset();
    bool present = true;
    item.Timestamp(&present);
    EXPECT_FALSE(item.Added());
    EXPECT_FALSE(present);
    EXPECT_EQ(item.Quality(), kQualityOutOfService);
    EXPECT_EQ(item.GetUpdateCount(), 0u);
    EXPECT_EQ(item.ValueType(), com::VT_EMPTY);
    EXPECT_EQ(item.AccessRights(), 3);
    EXPECT_EQ(tags.Live().size(), 1u);
    // Clients of the hub's server must not go on seeing the last value as good.
    EXPECT_EQ(tags.count, 2);
    // The second push comes from Reset. It sends the old value, still a string, under the new
    // quality, although the item's own value type is empty afterwards.
    EXPECT_EQ(tags.lastQuality, kQualityOutOfService);
    EXPECT_EQ(tags.lastType, com::VT_BSTR);
}

TEST_F(CVItemTest, TagsAreNamedByTheItemIdAndWritableUnlessReadOnly) {
    struct Case {
        std::int32_t rights;
        bool writable;
    };
    // Only the value 1 makes a tag read-only. The case 0 separates this rule from a test of the
    // write bit, which would make it read-only as well.
    for (const Case c : {Case{1, false}, Case{2, true}, Case{3, true}, Case{0, true}}) {
        SCOPED_TRACE(c.rights);
        CVItem item(&group);
        item.SetItemID(L"Line1.Temp");
        item.SetAccessRights(c.rights);
        item.PublishTag();
        // Live returns a copy of the map, so the tag is copied out before that temporary is gone.
        const auto tag = tags.Live().at(item.Tag());
        EXPECT_EQ(tag.name, "Line1.Temp");
        EXPECT_EQ(tag.writable, c.writable);
        EXPECT_EQ(tag.quality, kQualityUncertain);
        EXPECT_EQ(tag.userData, &item);
    }
    EXPECT_TRUE(tags.Live().empty());  // destroyed items removed their tags

    CVItem longName(&group);
    // Each of these characters takes one byte in UTF-8, so the cut name has exactly as many n's as
    // the byte limit.
    longName.SetItemID(std::wstring(300, L'n'));
    longName.PublishTag();
    EXPECT_EQ(tags.Live().at(longName.Tag()).name, std::string(kMaxTagNameBytes, 'n'));
}

TEST_F(CVItemTest, TextsFollowTheServersAcceptance) {
    CVItem item(&group);
    // The value is stored although the server has not accepted the item; SetAdded alone makes the
    // same value show as 42, with no further update.
    ASSERT_EQ(item.UpdateValue(com::Variant(std::int32_t{42}), 0xC0), com::S_OK);
    EXPECT_EQ(item.GetValueText(), L"Unknown");  // not accepted by its server
    EXPECT_EQ(item.GetQualityText(), L"No Value");
    EXPECT_EQ(item.GetTimestampText(), L"N/A");
    item.SetAdded(true);
    EXPECT_EQ(item.GetValueText(), L"42");
    EXPECT_EQ(item.GetQualityText(), L"Good");
}

TEST_F(CVItemTest, ValuesMayArriveOnAnyThreadWhileOthersRead) {
    CVItem item(&group);
    item.PublishTag();
    std::thread notifications([&] {
        for (int i = 0; i < 2000; ++i) {
            // A string value owns allocated memory that the next update replaces, so a copy taken
            // without locking could read text already freed. A failed ASSERT leaves only this
            // lambda, not the test.
            ASSERT_EQ(item.UpdateValue(com::Variant(L"value"), 0xC0), com::S_OK);
        }
    });
    std::uint32_t last = 0;
    for (int i = 0; i < 2000; ++i) {
        com::Variant copy;
        ASSERT_EQ(item.CopyValue(&copy), com::S_OK);
        const std::uint32_t count = item.GetUpdateCount();
        EXPECT_FALSE(item.GetValueText().empty());
        // The reader may see the same count twice or skip several, but never a smaller one.
        EXPECT_GE(count, last);
        last = count;
    }
    notifications.join();
    EXPECT_EQ(item.GetUpdateCount(), 2000u);
}

TEST_F(CVItemTest, ReadStateNeverMixesTwoUpdates) {
    CVItem item(&group);
    item.PublishTag();
    // Each update's value, quality and timestamp are derived from one number, so a state
    // that mixes two updates shows at once.
    std::thread notifications([&] {
        for (std::int32_t i = 1; i <= 2000; ++i) {
            // Update 7, for example, carries the value 7, the quality 0x40 and the timestamp 7;
            // update 8 has the quality 0xC0.
            const com::WORD quality = i % 2 == 0 ? 0xC0 : 0x40;
            ASSERT_EQ(item.UpdateValue(com::Variant(i), quality,
                                       com::FileTimeFromUInt64(static_cast<std::uint64_t>(i))),
                      com::S_OK);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // The three parts must come from one call, because separate getters could each see a
        // different update even if each locks correctly.
        const ItemState state = item.ReadState();
        if (state.value.vt != com::VT_I4)
            continue;  // no update yet
        EXPECT_TRUE(state.timestampPresent);
        EXPECT_EQ(com::FileTimeToUInt64(state.timestamp),
                  static_cast<std::uint64_t>(state.value.lVal));
        EXPECT_EQ(state.quality, state.value.lVal % 2 == 0 ? 0xC0 : 0x40);
    }
    // The thread uses the item by reference, so it must end before the item is destroyed.
    notifications.join();
}

}  // namespace
}  // namespace torvik::app
