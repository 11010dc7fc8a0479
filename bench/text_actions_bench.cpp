// The per-frame steps of the every-frame text actions: sizing to a text, watching a string-table
// entry and keeping a text empty. They should allocate nothing once running.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "engine/core/log.h"
#include "engine/files/scene_file.h"
#include "engine/ui/localization.h"
#include "engine/ui/text.h"

namespace {

// Two benchmarks share this file: one steps a state machine whose only state runs three text
// actions each frame, the other calls a text's width measurement directly. The state has no
// transitions, so its everyFrame actions go on for the whole run, with both width actions
// targeting the same label. Each benchmark does its first work before taking a baseline, and the
// allocation figures are reported without failing the run.
const char* kScene = R"({
  "localization": { "locales": ["en"], "tables": "tests/data/localization" },
  "objects": [
    { "name": "Label", "components": [ { "type": "Text", "fields": { "text": "Start <i>game</i>" } } ] },
    { "name": "Cleared", "components": [ { "type": "Text", "fields": { "text": "x" } } ] },
    { "name": "Story", "components": [ { "type": "StateMachine", "fields": { "name": "Main", "states": [
      { "name": "Run", "actions": [
        { "type": "TextSetWidthByCharacterCount", "params": { "textObject": { "object": "Label" }, "targetRect": { "object": "Label" }, "everyFrame": true } },
        { "type": "TextSetWidthFromStringTableEntry", "params": { "textObject": { "object": "Label" }, "targetRect": { "object": "Label" },
            "tableName": "Menu", "entryKey": "START", "everyFrame": true } },
        { "type": "ClearUIText", "params": { "target": { "object": "Cleared" }, "everyFrame": true } }
      ] } ] } } ] }
  ]
})";

void BM_EveryFrameTextActions(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::World world;
    // The last argument is the project directory, two levels above this source; the scene's tables
    // path, tests/data/localization, is written relative to it.
    std::string err = engine::LoadSceneJson(world, engine::Json::parse(kScene), "bench.scene.json",
                                            std::filesystem::path(__FILE__).parent_path().parent_path());
    if (!err.empty()) {
        state.SkipWithError(err.c_str());
        return;
    }
    for (int i = 0; i < 10; ++i) world.Step(1.f / 60.f);  // loads done, steady state
    const uint64_t before = bench::AllocationCount();
    uint64_t frames = 0;
    for (auto _ : state) {
        world.Step(1.f / 60.f);
        ++frames;
    }
    // The count is read before the counter entry is created, because the right side of an
    // assignment is evaluated first. The divisor falls back to 1 if no frame ran.
    state.counters["allocations_per_frame"] =
        static_cast<double>(bench::AllocationCount() - before) / static_cast<double>(frames ? frames : 1);
}
BENCHMARK(BM_EveryFrameTextActions);

// Needs no scene file or registered types: the text is created in code and not changed after its
// string is set, so each timed call measures the same content.
void BM_PreferredWidthOfAnUnchangedText(benchmark::State& state) {
    engine::World world;
    auto& t = world.CreateObject("Label").AddComponent<engine::Text>();
    t.text = "Something moves behind the <i>locked</i> door.";
    // The first measurement happens outside the count, so whatever it has to set up is not charged
    // to the repeated calls. DoNotOptimize keeps the compiler from dropping a call whose result is
    // unused.
    benchmark::DoNotOptimize(t.PreferredWidth());
    const uint64_t before = bench::AllocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(t.PreferredWidth());
    // A total over all iterations rather than an average, so even one allocation shows as 1.
    state.counters["allocations"] = static_cast<double>(bench::AllocationCount() - before);
}
BENCHMARK(BM_PreferredWidthOfAnUnchangedText);

}  // namespace

BENCHMARK_MAIN();
