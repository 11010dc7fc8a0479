// The world drains its main-thread queue at the start of each frame.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/world_fixture.h"

namespace {

using namespace std::chrono_literals;

class FrameMarker final : public engine::Component {
public:
    int updates = 0;
    void Update() override { ++updates; }
};

struct Job {
    int thread;
    int seq;
    uint64_t frame;
    int phase;
    int updatesBefore;
};

class WorldQueueThreads : public test::WorldTest {};

TEST_F(WorldQueueThreads, WorkFromOtherThreadsRunsAtTheStartOfTheNextFrameInOrder) {
    auto& marker = Spawn("Marker").AddComponent<FrameMarker>();
    Step();
    std::vector<Job> ran;  // touched on the main thread only
    constexpr int kThreads = 4, kJobs = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kJobs; ++i)
                World().MainThread().Post([&, t, i] {
                    ran.push_back({t, i, World().FrameCount(), World().Phase(), marker.updates});
                });
        });
    ASSERT_TRUE(World().MainThread().WaitForPosted(kThreads * kJobs, 10s));
    for (auto& th : threads) th.join();
    EXPECT_TRUE(ran.empty());  // nothing runs off the main thread or between frames

    const int updates = marker.updates;
    Step();
    ASSERT_EQ(ran.size(), static_cast<size_t>(kThreads * kJobs));
    std::vector<int> next(kThreads, 0);
    for (const Job& j : ran) {
        EXPECT_EQ(j.frame, 2u);
        EXPECT_EQ(j.phase, 1);                                    // the drain is the frame's first phase
        EXPECT_EQ(j.updatesBefore, updates);                      // before the frame's per-frame steps
        EXPECT_EQ(j.seq, next[static_cast<size_t>(j.thread)]++);  // each thread's work in order
    }
}

TEST_F(WorldQueueThreads, WorkPostedDuringADrainRunsInTheNextFrame) {
    std::vector<uint64_t> frames;
    World().MainThread().Post([&] {
        frames.push_back(World().FrameCount());
        World().MainThread().Post([&] { frames.push_back(World().FrameCount()); });
    });
    Step();
    EXPECT_EQ(frames, std::vector<uint64_t>{1});
    Step();
    EXPECT_EQ(frames, (std::vector<uint64_t>{1, 2}));
}

TEST_F(WorldQueueThreads, FramesStepWhileOtherThreadsPost) {
    constexpr int kThreads = 3, kJobs = 400;
    std::vector<std::vector<int>> seen(kThreads);  // main thread only
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kJobs; ++i)
                World().MainThread().Post([&, t, i] { seen[static_cast<size_t>(t)].push_back(i); });
        });
    // Step until every job has been posted; each frame drains what has arrived so far.
    while (World().MainThread().PostedCount() < static_cast<size_t>(kThreads * kJobs)) {
        Step();
        World().MainThread().WaitForPosted(World().MainThread().PostedCount() + 1, 1ms);
    }
    for (auto& th : threads) th.join();
    Step();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[static_cast<size_t>(t)].size(), static_cast<size_t>(kJobs));
        for (int i = 0; i < kJobs; ++i) EXPECT_EQ(seen[static_cast<size_t>(t)][static_cast<size_t>(i)], i);
    }
}

}  // namespace
