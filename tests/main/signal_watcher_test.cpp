#include "main/service/signal_watcher.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

namespace torvik::service {
namespace {

TEST(SignalWatcher, HandsEachEndingSignalToItsThread) {
    std::promise<int> first;
    std::promise<int> second;
    int seen = 0;
    SignalWatcher watcher([&](int signal) { (++seen == 1 ? first : second).set_value(signal); });
    auto firstSignal = first.get_future();
    auto secondSignal = second.get_future();

    // Blocked in every thread of this test, so the signals wait for the watcher instead of
    // ending the process.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_EQ(firstSignal.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(firstSignal.get(), SIGTERM);

    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    ASSERT_EQ(secondSignal.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(secondSignal.get(), SIGINT);
}

}  // namespace
}  // namespace torvik::service
