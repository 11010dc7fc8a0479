// A frame of the level helpers that run every frame: the two watchers, the gaze trigger's ray,
// a sliding fridge item and the transform helpers. They should allocate nothing once running.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "engine/core/log.h"
#include "engine/files/scene_file.h"

namespace {

// Keeps a set of level helpers busy in one world and reports the allocations per frame, without
// failing on them. The scene is built so that the helpers do not finish: the rat is not destroyed,
// the lamp and candle stay inactive but their wait is 1e9 seconds, as is the gaze duration, and
// the magnet slides at a speed of 0.001. The benchmark loads it, sets the magnet moving by name,
// lets ten frames pass and only then starts counting.
const char* kScene = R"({
  "objects": [
    { "name": "Story", "components": [ { "type": "StateMachine", "fields": {
        "name": "Main", "start": "A", "states": [ { "name": "A", "actions": [] } ] } } ] },
    { "name": "Eye", "components": [ { "type": "Camera", "fields": { "main": true } } ] },
    { "name": "Statue", "position": [0, 0, 3], "colliders": [ { "shape": "box", "size": [1, 1, 1] } ] },
    { "name": "Rat" }, { "name": "Lamp", "active": false }, { "name": "Candle", "active": false },
    { "name": "Player", "position": [4, 0, 4] },
    { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
      { "name": "Magnet", "components": [ { "type": "Image" }, { "type": "Button" },
          { "type": "FridgeItem", "fields": { "speed": 0.001 } } ] } ] },
    { "name": "Helpers", "components": [
      { "type": "CheckAllDestroyed", "fields": { "targets": [ { "object": "Rat" } ], "checkInterval": 0.1 } },
      { "type": "SendEventIfTwoInactiveForTime", "fields": { "objectA": { "object": "Lamp" },
          "objectB": { "object": "Candle" }, "inactiveTime": 1e9, "targetFsm": { "object": "Story", "machine": "Main" } } },
      { "type": "GazeTriggerOnce", "fields": { "targetObject": { "object": "Statue" }, "lookDuration": 1e9 } },
      { "type": "ObjectLooking", "fields": { "player": { "object": "Player" } } },
      { "type": "RotateObject" },
      { "type": "ScaleBasedOnDistance", "fields": { "player": { "object": "Player" } } },
      { "type": "ScaleWithPlayerDistance", "fields": { "player": { "object": "Player" } } } ] },
    { "name": "Head", "components": [ { "type": "SmoothLookAt", "fields": { "target": { "object": "Player" } } } ] }
  ]
})";

void BM_SceneHelpersFrame(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::World world;
    // The last argument is the directory two levels above this source:
    // /src/bench/scene_helpers_bench.cpp gives /src.
    std::string err = engine::LoadSceneJson(world, engine::Json::parse(kScene), "bench.scene.json",
                                            std::filesystem::path(__FILE__).parent_path().parent_path());
    if (!err.empty()) {
        state.SkipWithError(err.c_str());
        return;
    }
    world.Step(1.f / 60.f);
    // The slide is started through the type's entry table, so no puzzle header is needed here. A
    // missing object or component skips the call, but FindEntry's result is used unchecked, so the
    // entry name must match the type's.
    if (engine::SceneObject* magnet = world.Find("Canvas/Magnet"))
        if (engine::Component* item = magnet->GetComponent("FridgeItem"))
            item->Type()->FindEntry("MoveToSide")->call(*item, {});
    // Ten frames are about 0.17 s, longer than the 0.1 s checkInterval above.
    for (int i = 0; i < 10; ++i) world.Step(1.f / 60.f);  // steady state
    const uint64_t before = bench::AllocationCount();
    uint64_t frames = 0;
    for (auto _ : state) {
        world.Step(1.f / 60.f);
        ++frames;
    }
    // The right side of an assignment is evaluated first, so the count is read before the new
    // counter entry can allocate. With no frames the divisor is 1, which avoids 0/0.
    state.counters["allocations_per_frame"] =
        static_cast<double>(bench::AllocationCount() - before) / static_cast<double>(frames ? frames : 1);
}
BENCHMARK(BM_SceneHelpersFrame);

}  // namespace

BENCHMARK_MAIN();
