// Frames of a car driving on its wheels under a minimap, with one, and with eight cars: the
// wheels' ray tests, the bodies' Bullet step, the readout and the markers. A frame must
// allocate nothing, through operator new or Bullet's allocator.
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "driving/car_controller.h"
#include "engine/core/log.h"
#include "engine/files/scene_file.h"

namespace {

// Builds the JSON for a component reference: an object path and a component type, so a wheel below
// the first car is named by "Car0/FL". Both strings go in unescaped, so they must hold no quotes
// or backslashes.
std::string Ref(const std::string& path, const char* type) {
    return R"({ "object": ")" + path + R"(", "component": ")" + type + R"(" })";
}

std::string Car(int i) {
    const std::string name = "Car" + std::to_string(i);
    auto wheel = [](const char* n, float x, float z) {
        return std::string(R"({ "name": ")") + n + R"(", "position": [)" + std::to_string(x) + ", 0, " +
               std::to_string(z) +
               R"(], "components": [ { "type": "WheelCollider", "fields": { "radius": 0.35 } } ] })";
    };
    return R"({ "name": ")" + name + R"(", "position": [)" + std::to_string(i * 6) + R"(, 0.5, 0],
      "colliders": [ { "shape": "box", "size": [1.8, 0.5, 4], "center": [0, 0.35, 0] } ],
      "components": [ { "type": "VantorCarController", "fields": {
          "wheelFL": )" +
           Ref(name + "/FL", "WheelCollider") + R"(, "wheelFR": )" + Ref(name + "/FR", "WheelCollider") +
           R"(, "wheelRL": )" + Ref(name + "/RL", "WheelCollider") + R"(, "wheelRR": )" +
           Ref(name + "/RR", "WheelCollider") + R"(, "wheelMeshFL": { "object": ")" + name + R"(/Mesh" } } } ],
      "children": [ )" +
           wheel("FL", -0.8f, 1.4f) + ", " + wheel("FR", 0.8f, 1.4f) + ", " + wheel("RL", -0.8f, -1.4f) + ", " +
           wheel("RR", 0.8f, -1.4f) + R"(, { "name": "Mesh" } ] }, 
      { "name": "Marker)" +
           std::to_string(i) + R"(", "components": [ { "type": "MinimapMarker", "fields": {
          "player": { "object": ")" +
           name + R"(" }, "mainCamera": )" + Ref("MainCamera", "Camera") + R"(,
          "markerUI": )" +
           Ref("Map/Dot", "RectTransform") + R"(, "mapRect": )" + Ref("Map", "RectTransform") + R"( } } ] })";
}

void BM_DrivingFrame(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::World world;
    // The floor is 1 thick and centred at y -0.5, so its top lies at 0, below the cars' start
    // height of 0.5. The minimap follows Car0, which exists for both arguments.
    std::string scene = R"({ "scene": "Bench", "objects": [
      { "name": "Floor", "position": [0, -0.5, 0], "colliders": [ { "shape": "box", "size": [2000, 1, 4000] } ] },
      { "name": "MainCamera", "components": [ { "type": "Camera" } ] },
      { "name": "MapCamera", "components": [ { "type": "Camera" } ] },
      { "name": "Map", "components": [ { "type": "Canvas" }, { "type": "RectTransform" },
          { "type": "MinimapController", "fields": { "player": { "object": "Car0" }, "minimapCamera": )" +
                        Ref("MapCamera", "Camera") + R"(, "mainCamera": )" + Ref("MainCamera", "Camera") + R"( } } ],
        "children": [ { "name": "Dot", "components": [ { "type": "RectTransform" } ] } ] })";
    // The fixed objects come first, so each car's text needs a leading comma.
    for (int i = 0; i < state.range(0); ++i) scene += ", " + Car(i);
    scene += "] }";
    if (auto err = engine::LoadSceneJson(world, engine::Json::parse(scene), "bench.scene.json"); !err.empty()) {
        state.SkipWithError(err.c_str());
        return;
    }
    std::vector<driving::VantorCarController*> cars;
    world.FindObjectsOfType(cars);
    // The input is given once, before the warm-up; the measured loop only steps the world.
    for (auto* c : cars) c->OnAccelerate(0.3f);
    constexpr float kFrame = 0.02f;
    for (int i = 0; i < 100; ++i) world.Step(kFrame);  // settle and roll
    const uint64_t before = bench::AllAllocationCount();
    for (auto _ : state) world.Step(kFrame);
    // Read before the counters and the message below, whose own allocations would otherwise be
    // counted.
    const uint64_t count = bench::AllAllocationCount() - before;
    state.counters["allocs_per_frame"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    // Tests the total, not the average: a single allocation in 2000 frames is just 0.0005 per
    // frame, yet it still fails the run.
    if (count > 0) {
        const std::string text = std::to_string(count) + " heap allocations in driving frames";
        state.SkipWithError(text.c_str());
    }
}
// The fixed count makes each run cover 40 simulated seconds, after 2 of warm-up.
BENCHMARK(BM_DrivingFrame)->Arg(1)->Arg(8)->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    // Comes before the benchmarks create any world, so Bullet's allocations are counted from the
    // start.
    bench::CountBulletAllocations();
    return bench::Main(argc, argv);
}
