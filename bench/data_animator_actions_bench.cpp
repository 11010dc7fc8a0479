// The per-frame steps of the running data and animator actions: watching a string list for
// changes and holding an animator speed while a state plays. They should allocate nothing once
// running, also while the watched list stays unchanged and the state comes and goes.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "engine/core/log.h"
#include "engine/files/scene_file.h"
#include "engine/render/animator.h"

namespace {

const char* kScene = R"({
  "objects": [
    { "name": "Board", "components": [
      { "type": "Animator", "fields": { "layers": [ { "name": "Base Layer", "states": [
          { "name": "Still", "loop": true }, { "name": "Flicker", "loop": true, "length": 2 } ] } ] } },
      { "type": "StateMachine", "fields": { "name": "Clues",
        "variables": { "Found": { "type": "array", "elementType": "string",
                                  "value": ["torn_note", "cellar_key", "", "a rather long clue text that does not fit inline"] } },
        "states": [ { "name": "Watch", "actions": [
          { "type": "DetectFsmArrayChange", "params": { "targetArray": { "var": "Found" }, "changedEvent": "CHANGED" } },
          { "type": "SetAnimatorStateSpeed", "params": { "stateName": "Base Layer.Flicker", "stateSpeed": 0.5 } }
        ] } ] } }
    ] }
  ]
})";

void BM_WatchListAndHoldStateSpeed(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::World world;
    std::string err = engine::LoadSceneJson(world, engine::Json::parse(kScene), "bench.scene.json",
                                            std::filesystem::path(__FILE__).parent_path().parent_path());
    if (!err.empty()) {
        state.SkipWithError(err.c_str());
        return;
    }
    auto* anim = world.Find("Board")->GetComponent<engine::Animator>();
    for (int i = 0; i < 10; ++i) world.Step(1.f / 60.f);  // steady state
    const uint64_t before = bench::AllocationCount();
    uint64_t frames = 0;
    for (auto _ : state) {
        // The state comes and goes, so the speed is applied and restored in turn.
        anim->SetLayerState(0, (frames / 30) % 2 ? "Flicker" : "Still");
        world.Step(1.f / 60.f);
        ++frames;
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(bench::AllocationCount() - before) / static_cast<double>(frames ? frames : 1);
}
BENCHMARK(BM_WatchListAndHoldStateSpeed);

}  // namespace

BENCHMARK_MAIN();
