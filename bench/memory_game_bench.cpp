// A frame of the memory game while it replays its sequence: the flashing button's routine and
// the game's own step run every frame without allocating.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "engine/core/log.h"
#include "engine/files/scene_file.h"
#include "puzzles/memory_game.h"

namespace {

void BM_ReplayingMemoryGameFrame(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::World world;
    auto scene = engine::Json::parse(R"({
      "inputActions": [{"name": "Move", "kind": "vector2"}],
      "objects": [
        {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}], "children": [
          {"name": "Red", "components": [{"type": "Image"}]}, {"name": "Green", "components": [{"type": "Image"}]},
          {"name": "Blue", "components": [{"type": "Image"}]}, {"name": "Yellow", "components": [{"type": "Image"}]}]},
        {"name": "Simon", "components": [{"type": "SimonSays", "fields": {
          "buttons": [{"image": {"object": "Canvas/Red"}}, {"image": {"object": "Canvas/Green"}},
                      {"image": {"object": "Canvas/Blue"}}, {"image": {"object": "Canvas/Yellow"}}],
          "moveAction": {"action": "Move"}, "flashDuration": 100000, "delayBeforeNextRound": 0}}]}
    ]})");
    if (auto e = engine::LoadSceneJson(world, scene, "bench.scene.json"); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    auto* simon = world.Find("Simon")->GetComponent<puzzles::SimonSays>();
    const float dt = 1.f / 60.f;
    world.Step(dt);
    simon->StartGame();
    for (int i = 0; i < 60; ++i) world.Step(dt);
    if (!simon->isShowingSequence) {
        state.SkipWithError("the sequence is not being replayed");
        return;
    }

    const bench::AllocationScope allocations;
    for (auto _ : state) world.Step(dt);
    const uint64_t count = allocations.Count();
    state.counters["allocs_per_frame"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    if (count > 0) state.SkipWithError("a frame of the replay allocated");
    if (!simon->isShowingSequence) state.SkipWithError("the replay ended");
}
// A fixed count of frames (about 4.6 simulated hours) stays inside the one long flash however fast
// the machine is: timed to a minimum duration, a fast machine stepped past its end.
BENCHMARK(BM_ReplayingMemoryGameFrame)->Iterations(1000000);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
