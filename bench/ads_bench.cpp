// Frames while the ad components wait: a safe show polling each frame, the rewarded button's
// poll, the region check's wait. Each reports its heap allocations per frame (expected 0).
#include <benchmark/benchmark.h>

#include "ads/ad_manager.h"
#include "ads/rewarded_button.h"
#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "engine/device.h"
#include "engine/log.h"

namespace {

// Tiny frames, so that the waits (2.5 s deadline, 10 s region time-out) outlast the run.
constexpr float kFrame = 1e-7f;

void CountFrames(benchmark::State& state, engine::World& world) {
    for (int i = 0; i < 100; ++i) world.Step(kFrame);  // settle
    const size_t before = bench::Allocations();
    size_t frames = 0;
    for (auto _ : state) {
        world.Step(kFrame);
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(bench::Allocations() - before) / static_cast<double>(frames ? frames : 1));
}

void BM_FrameWhileShowsWaitForFocus(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    ads::AdManager::ResetStatics();
    engine::World world;
    auto& manager = world.CreateObject("AdManager").AddComponent<ads::AdManager>();
    world.CreateObject("RewardButton").AddComponent<ads::RewardedAdUIButton>();
    for (int i = 0; i < 300 && !(manager.IsInterstitialReady() && manager.IsRewardedReady()); ++i) world.Step(1.f / 60.f);
    if (!manager.IsInterstitialReady() || !manager.IsRewardedReady()) {
        state.SkipWithError("the ads never loaded");
        return;
    }
    world.SetApplicationFocus(false);
    manager.ShowInterstitial();
    manager.ShowRewarded(nullptr);
    CountFrames(state, world);
    ads::AdManager::ResetStatics();
}
BENCHMARK(BM_FrameWhileShowsWaitForFocus);

void BM_FrameWhileTheRegionCheckWaits(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    ads::AdManager::ResetStatics();
    engine::World world;
    engine::Device(world).region = "RU";
    auto& checker = world.CreateObject("RegionCheck").AddComponent<ads::AdRegionChecker>();
    checker.CheckRegion();
    CountFrames(state, world);
}
BENCHMARK(BM_FrameWhileTheRegionCheckWaits);

}  // namespace

BENCHMARK_MAIN();
