// The frame: per-frame dispatch over many components, and the sample scene's allocations per frame.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "engine/files/input_script.h"
#include "engine/files/scene_file.h"

namespace {

constexpr int kComponents = 10000;
constexpr float kFrame = 1.f / 60.f;

class Trivial final : public engine::Component {
public:
    int ticks = 0;
    void Update() override { ++ticks; }
};

std::filesystem::path SourceDir() {
    if (const char* dir = std::getenv("HL_SOURCE_DIR")) return dir;
    return std::filesystem::path(__FILE__).parent_path().parent_path();
}

// A world of kComponents objects with one trivial component each, past its first frame.
struct Crowd {
    engine::World world;
    std::vector<engine::Component*> components;
    Crowd() {
        components.reserve(kComponents);
        for (int i = 0; i < kComponents; ++i)
            // Appended, not a literal plus a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
            components.push_back(
                &world.CreateObject(std::string("O").append(std::to_string(i))).AddComponent<Trivial>());
        world.Step(kFrame);  // start steps
    }
};

// One whole frame of the crowd: only the per-frame pass has work, the other passes skip the type.
void BM_WorldFrame(benchmark::State& state) {
    Crowd crowd;
    bench::AllocationScope allocations;
    for (auto _ : state) crowd.world.Step(kFrame);
    const uint64_t count = allocations.Count();  // before the report's own allocations
    state.SetItemsProcessed(state.iterations() * kComponents);
    state.counters["allocs_per_frame"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    if (count > 0) state.SkipWithError("a frame of the crowd allocated");
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMicrosecond);

// The same objects, called by a plain loop of virtual calls.
void BM_PlainVirtualLoop(benchmark::State& state) {
    Crowd crowd;
    for (auto _ : state) {
        for (engine::Component* c : crowd.components) c->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_PlainVirtualLoop)->Unit(benchmark::kMicrosecond);

// The two above, paired on one crowd, round by round.
void BM_FramePaired(benchmark::State& state) {
    Crowd crowd;
    constexpr int kRounds = 401;
    auto frame = [&] { crowd.world.Step(kFrame); };
    auto plain = [&] {
        for (engine::Component* c : crowd.components) c->Update();
        benchmark::ClobberMemory();
    };
    std::vector<double> ratios;
    ratios.reserve(kRounds);
    double ratio = 0;
    bench::AllocationScope allocations;
    for (auto _ : state) ratio = bench::PairedMedianRatio(ratios, kRounds, frame, plain);
    const uint64_t count = allocations.Count();
    state.counters["ratio"] = ratio;
    state.counters["allocs_per_frame"] = static_cast<double>(count) / kRounds;
    if (count > 0) state.SkipWithError("a frame of the crowd allocated");
}
BENCHMARK(BM_FramePaired)->Unit(benchmark::kMillisecond)->Iterations(1);

// The sample scene, its story told and its input script played out: a frame must allocate nothing.
void BM_SampleSceneSteadyState(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::World world;
    const auto prefs =
        std::filesystem::temp_directory_path() / ("hollowlight-bench-prefs-" + std::to_string(::getpid()) + ".json");
    std::filesystem::remove(prefs);
    world.Prefs().Open(prefs);
    engine::InputScript script;
    const auto dir = SourceDir() / "scenes";
    if (auto e = script.Load(dir / "sample.input.json"); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    script.ApplyBeforeStart(world);
    if (auto e = engine::LoadScene(world, dir / "sample.scene.json"); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    world.Module<engine::ScriptPlayer>().Play(std::move(script));
    for (int i = 0; i < 60 * 15; ++i) world.Step(kFrame);  // past the story and the script

    bench::AllocationScope allocations;
    for (auto _ : state) world.Step(kFrame);
    const uint64_t count = allocations.Count();
    state.counters["allocs_per_frame"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    std::filesystem::remove(prefs);
    if (count > 0) {
        const std::string what = std::to_string(count) + " heap allocations in " + std::to_string(state.iterations()) +
                                 " frames of the sample scene; a frame in steady state must allocate nothing";
        state.SkipWithError(what.c_str());
    }
}
BENCHMARK(BM_SampleSceneSteadyState)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, [](const bench::Reporter& r) {
        // The paired rounds' median; the two plain benchmarks' times when only they ran.
        double ratio = r.Counter("BM_FramePaired", "ratio");
        if (ratio < 0) ratio = r.Ratio("BM_WorldFrame", "BM_PlainVirtualLoop");
        if (ratio < 0) return;
        std::printf(
            "per-frame dispatch of %d components: a world frame takes %.2f times a plain loop of virtual calls\n"
            "  (the whole frame: queue, starts, fixed steps, the per-frame pass, routines, delayed calls,\n"
            "  late and GUI passes and destruction; a pass skips types that do not override its step)\n",
            kComponents, ratio);
        bench::Figure("world frame of 10,000 trivial components / plain virtual loop", ratio, "%.2f", "<= 1.2",
                      ratio <= 1.2);
    });
}
