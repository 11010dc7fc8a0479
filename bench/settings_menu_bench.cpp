// A frame of the open settings menu: a dropdown under stick control with the stick at rest, the
// slider readout after a change and the frames-per-second label. A steady frame allocates nothing.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "engine/core/log.h"
#include "engine/files/scene_file.h"
#include "engine/input/input.h"
#include "engine/ui/ui_widgets.h"
#include "settings/display_dropdowns.h"

namespace {

// Loads a menu scene, changes the slider once and then times frames in which nothing further is
// changed, failing the run if they allocate. The world is stepped for a second before the change
// and a second after it, so the work of starting up and of showing the new value comes before the
// baseline count.
void BM_SettingsMenuFrame(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::World world;
    // The hideDelay of 1000000 is far longer than the 60 warm-up frames after the change, and the
    // maxValue of 10 leaves room for the value 4 set below.
    auto scene = engine::Json::parse(R"({
      "inputActions": [ { "name": "Move", "kind": "vector2", "enabled": true } ],
      "objects": [
        { "name": "FpsWidget", "components": [ { "type": "Dropdown" } ] },
        { "name": "Fps", "components": [ { "type": "FPSDropdown", "fields": {
            "dropdown": { "object": "FpsWidget" }, "moveAction": { "action": "Move" }, "gamepadControl": true } } ] },
        { "name": "Bar", "components": [ { "type": "Slider", "fields": { "maxValue": 10 } } ] },
        { "name": "Value", "components": [ { "type": "Text" } ] },
        { "name": "Label", "components": [ { "type": "SliderValueDisplay", "fields": {
            "slider": { "object": "Bar" }, "valueText": { "object": "Value" }, "hideDelay": 1000000 } } ] },
        { "name": "Counter", "components": [ { "type": "FPS1" } ] } ] })");
    if (auto e = engine::LoadSceneJson(world, scene, "bench.scene.json"); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    const float dt = 1.f / 60.f;
    for (int i = 0; i < 60; ++i) world.Step(dt);
    world.FindAny("Bar")->GetComponent<engine::Slider>()->SetValue(4);  // the readout shows the value
    for (int i = 0; i < 60; ++i) world.Step(dt);

    // Taken after the slider change has settled, so only the timed frames are counted.
    const size_t start = bench::AllocationCount();
    for (auto _ : state) world.Step(dt);
    // Worked out before the counter is stored, since adding a counter may itself allocate.
    const double perFrame =
        static_cast<double>(bench::AllocationCount() - start) / static_cast<double>(state.iterations());
    state.counters["allocs_per_frame"] = perFrame;
    // There is no tolerance: a single allocation in 1,000,000 frames gives 0.000001, which is
    // above zero and marks the run as failed.
    if (perFrame > 0) state.SkipWithError("a steady settings-menu frame allocated");
}
BENCHMARK(BM_SettingsMenuFrame);

}  // namespace

BENCHMARK_MAIN();
