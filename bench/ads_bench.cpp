// Frames while the ad components wait or idle: safe shows polling each frame, the rewarded
// button's poll, the region check's wait, and every ad component loaded and idle. A frame
// must allocate nothing.
#include <string>

#include <benchmark/benchmark.h>

#include "ads/ad_manager.h"
#include "ads/rewarded_button.h"
#include "ads/standalone_ads.h"
#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "engine/core/log.h"
#include "engine/services/device.h"

namespace {

// Tiny frames, so that the waits (the 2.5 s deadline, the region time-out) outlast the run.
constexpr float kTinyFrame = 1e-7f;
constexpr float kFrame = 1.f / 60.f;

void MeasureFrames(benchmark::State& state, engine::World& world, float frame, const char* what) {
    for (int i = 0; i < 100; ++i) world.Step(frame);  // settle
    bench::AllocationScope allocations;
    for (auto _ : state) world.Step(frame);
    const uint64_t count = allocations.Count();
    state.counters["allocs_per_frame"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    if (count > 0) {
        const std::string text = std::to_string(count) + " heap allocations in frames " + what;
        state.SkipWithError(text.c_str());
    }
}

struct AdsWorld {
    engine::World world;
    AdsWorld() {
        runner::RegisterAllTypes();
        engine::SetConsoleLog(false);
        ads::AdManager::ResetStatics();
    }
    ~AdsWorld() { ads::AdManager::ResetStatics(); }
    ads::AdManager* ReadyManager() {
        auto& m = world.CreateObject("AdManager").AddComponent<ads::AdManager>();
        for (int i = 0; i < 600 && !(m.IsInterstitialReady() && m.IsRewardedReady()); ++i) world.Step(kFrame);
        return m.IsInterstitialReady() && m.IsRewardedReady() ? &m : nullptr;
    }
};

void BM_FrameWhileShowsWaitForFocus(benchmark::State& state) {
    AdsWorld w;
    w.world.CreateObject("RewardButton").AddComponent<ads::RewardedAdUIButton>();
    ads::AdManager* m = w.ReadyManager();
    if (!m) {
        state.SkipWithError("the ads never loaded");
        return;
    }
    w.world.SetApplicationFocus(false);
    m->ShowInterstitial();
    m->ShowRewarded(nullptr);
    MeasureFrames(state, w.world, kTinyFrame, "while two shows wait for focus");
}
BENCHMARK(BM_FrameWhileShowsWaitForFocus);

void BM_FrameWhileTheRegionCheckWaits(benchmark::State& state) {
    AdsWorld w;
    engine::Device(w.world).region = "RU";
    w.world.CreateObject("RegionCheck").AddComponent<ads::AdRegionChecker>().CheckRegion();
    MeasureFrames(state, w.world, kTinyFrame, "while the region check waits");
}
BENCHMARK(BM_FrameWhileTheRegionCheckWaits);

void BM_FrameWithEveryAdComponentIdle(benchmark::State& state) {
    AdsWorld w;
    w.world.CreateObject("RewardButton").AddComponent<ads::RewardedAdUIButton>();
    // Strings moved in, not assigned from literals: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter here.
    w.world.CreateObject("Banner").AddComponent<ads::AdBanner>().bannerID = std::string("b");
    w.world.CreateObject("Interstitial").AddComponent<ads::AdInterstitial>().interstitialID = std::string("i");
    if (!w.ReadyManager()) {
        state.SkipWithError("the ads never loaded");
        return;
    }
    MeasureFrames(state, w.world, kFrame, "with every ad component idle");
}
BENCHMARK(BM_FrameWithEveryAdComponentIdle);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
