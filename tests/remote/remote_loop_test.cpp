// The hand-overs between callers, the loop and its workers, with the polling around
// waited-for calls in between.
#include "remote/remote_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace torvik::remote {
namespace {

using namespace std::chrono_literals;

// A job that blocks until a later one has run must get a worker of its own, also when a
// worker is still polling after a waited-for call and takes the first job queued.
TEST(RemoteLoopTest, JobsQueuedWhileAWorkerPollsRunBesideABlockedOne) {
    std::mutex mutex;
    std::condition_variable changed;
    bool secondRan = false;
    bool firstSawSecond = false;
    bool firstEnded = false;
    RemoteLoop loop;
    ASSERT_EQ(loop.Run([&]() -> kj::Promise<HRESULT> {
        return loop.OffLoop([] {}, true).then([] { return com::S_OK; });
    }),
              com::S_OK);
    loop.Work([&] {
        std::unique_lock lock(mutex);
        firstSawSecond = changed.wait_for(lock, 5s, [&] { return secondRan; });
        firstEnded = true;
        changed.notify_all();
    });
    loop.Work([&] {
        std::lock_guard lock(mutex);
        secondRan = true;
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return firstEnded; });
    EXPECT_TRUE(firstSawSecond);
}

// Callers on several threads, each call answered on a worker, with and without a waiting
// caller: every caller gets its own answer, however the threads poll or sleep.
TEST(RemoteLoopTest, ManyCallersEachGetTheAnswerOfTheirOwnCall) {
    constexpr int kThreads = 6;
    constexpr int kCalls = 300;
    RemoteLoop loop;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int thread = 0; thread < kThreads; ++thread) {
        callers.emplace_back([&loop, &wrong, thread] {
            for (int call = 0; call < kCalls; ++call) {
                const HRESULT expected = com::hr(0x80040000u + thread * kCalls + call);
                const HRESULT hr = loop.Run([&]() -> kj::Promise<HRESULT> {
                    auto answer = std::make_shared<HRESULT>(com::S_OK);
                    return loop.OffLoop([answer, expected] { *answer = expected; }, call % 2 == 0)
                        .then([answer] { return *answer; });
                });
                if (hr != expected)
                    ++wrong;
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace torvik::remote
