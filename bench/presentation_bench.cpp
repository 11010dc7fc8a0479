// Frames of the screen effects and interface presentation in steady state: noise bursts coming and
// going, a colour shimmer, scrolling fog, an overlay sprite, a follow label over its target and
// an idle counter. A frame must allocate nothing (starting a fade makes its routine, which is
// not a steady frame).
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "engine/core/log.h"
#include "engine/files/scene_file.h"

namespace {

constexpr float kFrame = 1.f / 60.f;

const char* kScene = R"({
  "assets": [ { "name": "NoiseMat", "type": "Material" }, { "name": "SpriteMat", "type": "Material" } ],
  "objects": [
    { "name": "Cam", "components": [ { "type": "Camera", "fields": { "main": true } } ] },
    { "name": "Lamp", "position": [0, 0, 10] },
    { "name": "Ghost", "position": [1, 0, 5], "components": [
        { "type": "SpriteRenderer", "fields": { "materials": [ { "asset": "SpriteMat" } ] } },
        { "type": "AlwaysVisibleSprite" }, { "type": "ColorShimmer", "fields": { "minDuration": 0.2, "maxDuration": 0.5 } } ] },
    { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
      { "name": "Noise", "components": [ { "type": "Image", "fields": { "material": { "asset": "NoiseMat" } } },
          { "type": "ScreenNoiseController", "fields": { "minTimeBetweenBursts": 0.1, "maxTimeBetweenBursts": 0.3,
              "minBurstDuration": 0.02, "maxBurstDuration": 0.2 } } ] },
      { "name": "Back", "components": [ { "type": "RawImage" } ] },
      { "name": "Front", "components": [ { "type": "RawImage" } ] },
      { "name": "Fog", "components": [ { "type": "DualFog", "fields": { "fogBack": { "object": "Canvas/Back" },
          "fogFront": { "object": "Canvas/Front" } } } ] },
      { "name": "Label", "components": [ { "type": "CanvasGroup" }, { "type": "Text", "fields": { "text": "Дверь" } },
          { "type": "UIFollow", "fields": { "target": { "object": "Lamp" }, "canvasGroup": { "object": "Canvas/Label" },
              "fadeDuration": 0.1 } } ] },
      { "name": "Counter", "components": [ { "type": "Text" },
          { "type": "PrefIntDisplay", "fields": { "textMesh": { "object": "Canvas/Counter" } } } ] } ] } ] })";

void BM_PresentationFrame(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::World world;
    if (auto e = engine::LoadSceneJson(world, engine::Json::parse(kScene), "bench.scene.json"); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    for (int i = 0; i < 120; ++i) world.Step(kFrame);  // settle: routines and buffers at their size
    bench::AllocationScope allocations;
    for (auto _ : state) world.Step(kFrame);
    const uint64_t count = allocations.Count();
    state.counters["allocs_per_frame"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    if (count > 0) {
        const std::string text = std::to_string(count) + " heap allocations in presentation frames";
        state.SkipWithError(text.c_str());
    }
}
BENCHMARK(BM_PresentationFrame);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
