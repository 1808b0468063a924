// Bounded server calls of the dialogs: the wait ends at the time-out with the calling thread
// kept busy meanwhile, a late result is dropped, and the census sees every call end.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "opcclient/dialogs/bounded_call.h"

namespace torvik::opcclient::dialogs {
namespace {

TEST(BoundedCall, AnswersInTimeOrTimesOutWhileTheCallerKeepsItsWindowsDrawn) {
    auto pending = std::make_shared<PendingCalls>();
    int waits = 0;
    int done = 0;
    DialogCallServices services{.timeout = std::chrono::milliseconds(120),
                                .whileWaiting = [&] { ++waits; },
                                .doneWaiting = [&] { ++done; },
                                .pending = pending};
    int result = 0;
    EXPECT_EQ(RunBounded<int>(
                  services,
                  [](int& out) {
                      out = 7;
                      return com::S_FALSE;
                  },
                  &result),
              com::S_FALSE);
    EXPECT_EQ(result, 7);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    result = 0;
    EXPECT_EQ(RunBounded<int>(
                  services,
                  [released](int& out) {
                      released.wait();
                      out = 9;  // too late: nobody reads it
                      return com::S_OK;
                  },
                  &result),
              kCallTimedOut);
    EXPECT_EQ(result, 0);
    EXPECT_GE(waits, 2);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(pending->WaitUntilNone(std::chrono::milliseconds(0)));
    release.set_value();
    EXPECT_TRUE(pending->WaitUntilNone(std::chrono::seconds(5)));

    EXPECT_EQ(RunBoundedCall(services, []() -> com::HRESULT { throw std::runtime_error("x"); }),
              com::E_UNEXPECTED);
}

}  // namespace
}  // namespace torvik::opcclient::dialogs
