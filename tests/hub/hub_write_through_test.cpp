#include "hub/hub_write_through.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "app/group.h"
#include "common/capture_event_sink.h"
#include "platform/text/format.h"

namespace torvik::hub {
namespace {

// Answers each write with the next planned result (false once the plan runs out) and tells
// when the first one came. Any thread.
class PlannedWrites final : public IItemWrites {
public:
    bool WriteItemSync(app::CVItem& item, const com::VARIANT&) override {
        return Next("sync", item);
    }
    bool WriteItemAsync20(app::CVItem& item, const com::VARIANT&) override {
        return Next("async", item);
    }

    void Plan(std::deque<bool> plan) {
        std::lock_guard lock(m_mutex);
        m_plan = std::move(plan);
        m_calls.clear();
    }
    std::vector<std::string> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::future<void> FirstCall() { return m_firstCall.get_future(); }

private:
    bool Next(std::string kind, const app::CVItem& item) {
        std::lock_guard lock(m_mutex);
        // Touches the item as the OPC client's writes do, so a freed one shows.
        const std::wstring id = item.ItemID();
        m_calls.push_back(kind + " " + std::string(id.begin(), id.end()));
        if (!m_called) {
            m_called = true;
            m_firstCall.set_value();
        }
        if (m_plan.empty()) {
            return false;
        }
        const bool result = m_plan.front();
        m_plan.pop_front();
        return result;
    }

    // Guards the members below: the test thread and the writing threads.
    mutable std::mutex m_mutex;
    std::deque<bool> m_plan;
    std::vector<std::string> m_calls;
    std::promise<void> m_firstCall;
    bool m_called = false;
};

// The toolkit's tag table: each tag gets the next handle.
class CountingTags final : public app::IHubTags {
public:
    app::TagHandle CreateTag(std::string_view, const com::VARIANT&, com::WORD, bool,
                             void*) override {
        return ++m_last;
    }
    void UpdateTag(app::TagHandle, const com::VARIANT&, com::WORD, com::FILETIME) override {}
    void RemoveTag(app::TagHandle) override {}

private:
    std::atomic<app::TagHandle> m_last{0};
};

// The write-through installed as the tag table, over a document, with one published item
// "Line1.Temp" in a group; pauses are recorded unless a test wants them real.
class HubWriteThroughTest : public ::testing::Test {
protected:
    explicit HubWriteThroughTest(bool realPauses = false)
        : writeThrough(tags,
                       {.writes = &writes, .pause = realPauses ? PauseFunction() : Record()}) {
        app::SetHubTags(&writeThrough);
        writeThrough.SetDocument(&document);
        item->SetItemID(L"Line1.Temp");
        item->PublishTag();
    }
    ~HubWriteThroughTest() override {
        delete item;
        app::SetHubTags(nullptr);
    }

    using PauseFunction = std::function<void(std::chrono::milliseconds)>;
    PauseFunction Record() {
        return [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
    }
    std::wstring LostText() const { return text::Format(kWriteLostFormat, L"Line1.Temp"); }

    test::CaptureEventSink events;
    app::CVDocument document;
    PlannedWrites writes;
    CountingTags tags;
    std::vector<std::chrono::milliseconds> pauses;
    HubWriteThrough writeThrough;
    app::CVGroup group{nullptr};
    app::CVItem* item = new app::CVItem(&group);
    com::VARIANT value{};
};

TEST_F(HubWriteThroughTest, TriesThreeTimesInTheProjectsWriteModeAndReportsALostValue) {
    const struct {
        const char* name;
        std::int32_t mode;
        std::deque<bool> plan;
        std::vector<std::string> calls;
        std::size_t pauses;
        bool written;
    } cases[] = {
        {"asynchronous at once", app::kWebWriteAsync20, {true}, {"async Line1.Temp"}, 0, true},
        {"synchronous at the third try",
         app::kWebWriteSync,
         {false, false, true},
         {"sync Line1.Temp", "sync Line1.Temp", "sync Line1.Temp"},
         2,
         true},
        // Every attempt failed: the client is still told the write succeeded, the operator
        // reads that the value was lost.
        {"never",
         app::kWebWriteSync,
         {},
         {"sync Line1.Temp", "sync Line1.Temp", "sync Line1.Temp"},
         2,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document.SetWebWriteMode(c.mode);
        writes.Plan(c.plan);
        pauses.clear();
        events.Clear();

        com::HRESULT result = com::E_FAIL;
        HubWriteCallback(item, &value, &result);

        EXPECT_EQ(result, com::S_OK);
        EXPECT_EQ(writes.Calls(), c.calls);
        EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(c.pauses, kWriteThroughPause));
        const auto logged = events.Events();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].text, c.written ? std::wstring(kWriteOkText) : LostText());
        EXPECT_EQ(logged[0].kind, app::kEventError);
    }
}

TEST_F(HubWriteThroughTest, RefusesWritesWithoutALiveTagAndPassesOverAnItemWithoutGroup) {
    app::CVItem untagged(&group);
    app::CVItem orphan(nullptr);
    orphan.PublishTag();
    const struct {
        const char* name;
        void* userData;
        com::HRESULT result;
        bool logged;
    } cases[] = {
        {"no item", nullptr, com::E_FAIL, true},
        {"an item without a tag", &untagged, com::E_FAIL, true},
        {"an item without a group", &orphan, com::S_OK, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.Clear();
        com::HRESULT result = com::S_FALSE;
        HubWriteCallback(c.userData, &value, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(writes.Calls().empty());
        ASSERT_EQ(events.Events().size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(events.Events()[0].text, kWriteErrorText);
        }
    }
}

class HubWriteThroughPausingTest : public HubWriteThroughTest {
protected:
    HubWriteThroughPausingTest() : HubWriteThroughTest(true) {}

    // Starts a client write whose attempts all fail and returns once the first one failed:
    // the write-through then pauses for a second.
    std::future<com::HRESULT> StartFailingWrite() {
        document.SetWebWriteMode(app::kWebWriteSync);
        std::future<void> first = writes.FirstCall();
        auto written = std::async(std::launch::async, [this] {
            com::HRESULT result = com::E_FAIL;
            HubWriteCallback(item, &value, &result);
            return result;
        });
        first.wait();
        return written;
    }
};

TEST_F(HubWriteThroughPausingTest, AnItemDestroyedDuringAWriteWaitsForItAndCutsItShort) {
    std::future<com::HRESULT> written = StartFailingWrite();

    delete item;  // its tag removal waits for the write-through to let go of it
    item = nullptr;

    EXPECT_EQ(written.get(), com::S_OK);
    EXPECT_EQ(writes.Calls(), (std::vector<std::string>{"sync Line1.Temp"}));
    ASSERT_EQ(events.Events().size(), 1u);
    EXPECT_EQ(events.Events()[0].text, LostText());
}

TEST_F(HubWriteThroughPausingTest, DrainWaitsForRunningWritesAndRefusesLaterOnes) {
    std::future<com::HRESULT> written = StartFailingWrite();

    writeThrough.Drain();

    EXPECT_EQ(events.Events().size(), 1u);  // the lost value, reported before it let go
    EXPECT_EQ(written.get(), com::S_OK);
    EXPECT_EQ(writes.Calls().size(), 1u);
    com::HRESULT result = com::S_OK;
    HubWriteCallback(item, &value, &result);
    EXPECT_EQ(result, com::E_FAIL);
    EXPECT_EQ(writes.Calls().size(), 1u);
}

TEST(HubWriteCallback, SucceedsWithoutGoingAnywhereWhenNoWriteThroughIsInPlace) {
    app::CVItem item(nullptr);
    com::VARIANT value{};
    com::HRESULT result = com::E_FAIL;
    HubWriteCallback(&item, &value, &result);
    EXPECT_EQ(result, com::S_OK);
}

}  // namespace
}  // namespace torvik::hub
