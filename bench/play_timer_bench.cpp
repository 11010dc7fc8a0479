// A frame of a running play timer that shows its time in a text and a state-machine variable.
// Between its once-a-second saves a frame allocates nothing.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "engine/core/log.h"
#include "engine/files/scene_file.h"
#include "engine/state_machines/state_machine.h"
#include "progress/play_timer.h"

namespace {

// Loads one timer wired to a text and a string variable of a state machine, then takes two
// allocation figures from the same running world. The setup steps past a save, waits until the
// stored value changes and counts 50 frames from there; the timed loop then goes on from that
// point and may cross further saves. Both figures are only reported, so an allocation does not
// fail the run.
void BM_RunningPlayTimerFrame(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::World world;
    auto scene = engine::Json::parse(R"({"objects": [
        {"name": "Hud", "components": [{"type": "Text"}]},
        {"name": "Story", "components": [{"type": "StateMachine", "fields": {"name": "Main",
            "variables": {"TimerValue": {"type": "string", "value": ""}}, "start": "Idle",
            "states": [{"name": "Idle", "actions": []}]}}]},
        {"name": "Timer", "components": [{"type": "GameTimer", "fields": {
            "timerText": {"object": "Hud"}, "targetFSM": {"object": "Story", "machine": "Main"}}}]}
    ]})");
    if (auto e = engine::LoadSceneJson(world, scene, "bench.scene.json"); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    auto* timer = world.Find("Timer")->GetComponent<progress::GameTimer>();
    timer->elapsedSeconds = 7000.f;
    timer->StartTimer();
    const float dt = 1.f / 60.f;
    // Two simulated seconds, enough for a once-a-second save to have stored a value before it is
    // read below.
    for (int i = 0; i < 120; ++i) world.Step(dt);

    // Right after a save: the next 50 frames stay clear of the next one.
    const float saved = world.Prefs().GetFloat("GameTimerElapsed");
    while (world.Prefs().GetFloat("GameTimerElapsed") == saved) world.Step(dt);
    // 50 frames of 1/60 s last about 0.83 s, less than the second between saves, so no save falls
    // inside this count.
    const size_t before = bench::AllocationCount();
    for (int i = 0; i < 50; ++i) world.Step(dt);
    const size_t betweenSaves = bench::AllocationCount() - before;

    // A second baseline keeps the 50 frames above out of the timed figure.
    const size_t start = bench::AllocationCount();
    for (auto _ : state) world.Step(dt);
    state.counters["allocs_per_frame"] = benchmark::Counter(static_cast<double>(bench::AllocationCount() - start) /
                                                            static_cast<double>(state.iterations()));
    // The total over the 50 frames, not an average per frame.
    state.counters["allocs_in_50_frames_between_saves"] = static_cast<double>(betweenSaves);
}
BENCHMARK(BM_RunningPlayTimerFrame);

}  // namespace

BENCHMARK_MAIN();
