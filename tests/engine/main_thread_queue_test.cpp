/*
 * Checks a job queue that several threads post to and one thread drains. Post stores a job and
 * counts it, Drain runs the jobs that were waiting when it began and returns how many it took, and
 * WaitForPosted blocks until the running total of posts reaches a number or time runs out. The
 * first cases pin down order, re-entry and exceptions on one thread; the last ones let posting
 * threads race with the draining one.
 */
#include "engine/core/main_thread_queue.h"

#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

using namespace std::chrono_literals;

TEST(MainThreadQueue, RunsJobsInOrderOfArrival) {
    MainThreadQueue queue;
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) queue.Post([&ran, i] { ran.push_back(i); });
    EXPECT_EQ(queue.Pending(), 5u);
    EXPECT_TRUE(ran.empty());  // nothing runs until the drain

    EXPECT_EQ(queue.Drain(), 5u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(queue.Pending(), 0u);
    // PostedCount is a running total and does not fall when jobs are drained, unlike Pending.
    EXPECT_EQ(queue.PostedCount(), 5u);
    EXPECT_EQ(queue.Drain(), 0u);
}

TEST(MainThreadQueue, WorkPostedDuringADrainRunsInTheNextDrain) {
    MainThreadQueue queue;
    std::vector<std::string> ran;
    queue.Post([&] {
        ran.push_back("first");
        queue.Post([&] { ran.push_back("posted during drain"); });
    });
    queue.Post([&] { ran.push_back("second"); });

    // The job added meanwhile is left out of this batch, so a job that posts itself again cannot
    // keep one drain going for ever.
    EXPECT_EQ(queue.Drain(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(queue.Pending(), 1u);

    EXPECT_EQ(queue.Drain(), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted during drain"}));
}

TEST(MainThreadQueue, ADrainInsideAJobDoesNothing) {
    MainThreadQueue queue;
    // Starts at a value the nested call would not return, so the 0 checked below must come from
    // that call.
    size_t nested = 99;
    int later = 0;
    queue.Post([&] { nested = queue.Drain(); });
    queue.Post([&] { ++later; });
    EXPECT_EQ(queue.Drain(), 2u);
    EXPECT_EQ(nested, 0u);
    EXPECT_EQ(later, 1);
}

TEST(MainThreadQueue, AThrowingJobKeepsTheRestForTheNextDrain) {
    MainThreadQueue queue;
    std::vector<int> ran;
    queue.Post([&] { ran.push_back(1); });
    queue.Post([] { throw std::runtime_error("boom"); });
    queue.Post([&] { ran.push_back(3); });
    queue.Post([&] { ran.push_back(4); });
    EXPECT_THROW(queue.Drain(), std::runtime_error);
    EXPECT_EQ(ran, (std::vector<int>{1}));

    queue.Post([&] { ran.push_back(5); });
    // The job that threw is gone, while 3 and 4 kept their place ahead of the later 5: three jobs
    // in all.
    EXPECT_EQ(queue.Drain(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4, 5}));
}

TEST(MainThreadQueue, EmptyJobsAreCountedAndSkipped) {
    MainThreadQueue queue;
    queue.Post(nullptr);
    EXPECT_EQ(queue.PostedCount(), 1u);
    // An empty job has nothing to call but still counts in the drain's result.
    EXPECT_EQ(queue.Drain(), 1u);
}

TEST(MainThreadQueue, WaitForPostedReportsWhetherTheCountWasReached) {
    MainThreadQueue queue;
    // A zero timeout turns the wait into a plain check of the count.
    EXPECT_FALSE(queue.WaitForPosted(1, 0ms));
    queue.Post([] {});
    EXPECT_TRUE(queue.WaitForPosted(1, 0ms));
}

TEST(MainThreadQueueThreads, EveryJobRunsOnceAndEachThreadKeepsItsOrder) {
    constexpr int kThreads = 4;
    constexpr int kPostsPerThread = 1000;
    constexpr size_t kTotal = kThreads * kPostsPerThread;
    MainThreadQueue queue;
    // Written only by jobs, which run on this thread.
    std::vector<std::vector<int>> ranByThread(kThreads);

    // One more than the number of posters, because this thread arrives too; all five are let go
    // together.
    std::latch start(kThreads + 1);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kPostsPerThread; ++i) queue.Post([&ranByThread, t, i] { ranByThread[t].push_back(i); });
        });
    }
    start.arrive_and_wait();
    // Drain while the posters are still at work, so swaps race with posts.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!queue.WaitForPosted(kTotal, 1ms) && std::chrono::steady_clock::now() < deadline) queue.Drain();
    // Joined before the last drain, so that no post can come after it.
    for (auto& poster : posters) poster.join();
    queue.Drain();

    EXPECT_EQ(queue.PostedCount(), kTotal);
    EXPECT_EQ(queue.Pending(), 0u);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        ASSERT_EQ(ranByThread[t].size(), static_cast<size_t>(kPostsPerThread));
        // Finding i at index i, in a list of the right size, shows that no job was lost, doubled
        // or moved.
        for (int i = 0; i < kPostsPerThread; ++i) ASSERT_EQ(ranByThread[t][i], i);
    }
}

TEST(MainThreadQueueThreads, WaitForPostedWakesWhenAnotherThreadPosts) {
    MainThreadQueue queue;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) queue.Post([] {});
    });
    // Waits for posts, not for runs: the three jobs are still queued when it returns. The 30
    // seconds are just an upper bound.
    EXPECT_TRUE(queue.WaitForPosted(3, 30s));
    poster.join();
    EXPECT_EQ(queue.Drain(), 3u);
}

}  // namespace
}  // namespace engine
