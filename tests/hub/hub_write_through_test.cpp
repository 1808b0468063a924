#include "hub/hub_write_through.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/group.h"
#include "common/capture_event_sink.h"

namespace torvik::hub {
namespace {

// Answers each write with the next planned result (false once the plan runs out).
class PlannedWrites final : public IItemWrites {
public:
    bool WriteItemSync(app::CVItem&, const com::VARIANT&) override { return Next("sync"); }
    bool WriteItemAsync20(app::CVItem&, const com::VARIANT&) override { return Next("async"); }

    std::deque<bool> plan;
    std::vector<std::string> calls;

private:
    bool Next(std::string kind) {
        calls.push_back(std::move(kind));
        if (plan.empty()) {
            return false;
        }
        const bool result = plan.front();
        plan.pop_front();
        return result;
    }
};

class HubWriteThroughTest : public ::testing::Test {
protected:
    test::CaptureEventSink events;
    app::CVDocument document;
    PlannedWrites writes;
    std::vector<std::chrono::milliseconds> pauses;
    HubWriteThrough writeThrough{
        {.document = &document, .writes = &writes, .sleep = [this](std::chrono::milliseconds p) {
             pauses.push_back(p);
         }}};
    app::CVGroup group{nullptr};
    app::CVItem item{&group};
    com::VARIANT value{};
};

TEST_F(HubWriteThroughTest, TriesThreeTimesInTheProjectsWriteModeAndAlwaysSucceeds) {
    const struct {
        const char* name;
        std::int32_t mode;
        std::deque<bool> plan;
        std::vector<std::string> calls;
        std::size_t pauses;
        bool logsOk;
    } cases[] = {
        {"asynchronous at once", app::kWebWriteAsync20, {true}, {"async"}, 0, true},
        {"synchronous at the third try",
         app::kWebWriteSync,
         {false, false, true},
         {"sync", "sync", "sync"},
         2,
         true},
        // Every attempt failed: the client is still told the write succeeded.
        {"never", app::kWebWriteSync, {}, {"sync", "sync", "sync"}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document.SetWebWriteMode(c.mode);
        writes.plan = c.plan;
        writes.calls.clear();
        pauses.clear();
        events.Clear();

        com::HRESULT result = com::E_FAIL;
        HubWriteCallback(&item, &value, &result);

        EXPECT_EQ(result, com::S_OK);
        EXPECT_EQ(writes.calls, c.calls);
        EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(c.pauses, kWriteThroughPause));
        const auto logged = events.Events();
        ASSERT_EQ(logged.size(), c.logsOk ? 1u : 0u);
        if (c.logsOk) {
            EXPECT_EQ(logged[0].text, kWriteOkText);
            EXPECT_EQ(logged[0].kind, app::kEventError);
        }
    }
}

TEST_F(HubWriteThroughTest, RefusesAWriteWithoutItemAndPassesOverAnItemWithoutGroup) {
    com::HRESULT result = com::S_OK;
    HubWriteCallback(nullptr, &value, &result);
    EXPECT_EQ(result, com::E_FAIL);
    ASSERT_EQ(events.Events().size(), 1u);
    EXPECT_EQ(events.Events()[0].text, kWriteErrorText);

    app::CVItem orphan(nullptr);
    result = com::E_FAIL;
    HubWriteCallback(&orphan, &value, &result);
    EXPECT_EQ(result, com::S_OK);
    EXPECT_TRUE(writes.calls.empty());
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
