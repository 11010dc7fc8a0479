// A frame of the wire puzzle while a wire is dragged: its own bounds test, an obstacle's overlap
// test and the area controller's test all run each frame, and none of them allocates.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "engine/core/log.h"
#include "engine/files/scene_file.h"
#include "engine/ui/ui.h"
#include "puzzles/wire_puzzle.h"

namespace {

// Loads a scene with one wire, presses its handle and then measures frames made of one drag event
// and one world step. The warm-up sends the same events as the measured loop, so the wire is
// already being dragged when counting starts.
void BM_DraggedWireFrame(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::World world;
    // Obstacle and Controller both point at Handle by its path, as does the Find below; renaming
    // or moving it means changing all of them.
    auto scene = engine::Json::parse(R"({"objects": [
        {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}], "children": [
          {"name": "Board", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [1000, 600]}}],
           "children": [
            {"name": "Start", "components": [{"type": "RectTransform", "fields": {"anchoredPosition": [-400, 0]}}]},
            {"name": "Wire", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [1, 10]}}]},
            {"name": "Socket", "components": [{"type": "RectTransform", "fields": {"anchoredPosition": [300, 0]}}]},
            {"name": "Bounds", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [900, 400]}}]},
            {"name": "Obstacle", "components": [
              {"type": "RectTransform", "fields": {"anchoredPosition": [0, 150], "sizeDelta": [100, 100]}},
              {"type": "UIWireObstacle", "fields": {"wires": [{"object": "Canvas/Board/Handle"}]}}]},
            {"name": "Handle", "components": [
              {"type": "RectTransform", "fields": {"anchoredPosition": [-300, 0], "sizeDelta": [40, 40]}},
              {"type": "UIDragReturn", "fields": {
                "startPoint": {"object": "Canvas/Board/Start"}, "stretchPart": {"object": "Canvas/Board/Wire"},
                "wireSnapPoint": {"object": "Canvas/Board/Handle"},
                "targetSnapPoint": {"object": "Canvas/Board/Socket"},
                "useBoundsCheck": true, "boundsRect": {"object": "Canvas/Board/Bounds"}}}]}]}]},
        {"name": "Controller", "components": [{"type": "CanvasDragBoundsController", "fields": {
          "draggableWires": [{"object": "Canvas/Board/Handle"}], "boundsRect": {"object": "Canvas/Board"}}}]}
    ]})");
    // The loader returns its error as text, empty on success. After a failure the handle looked up
    // below may not exist, so the run ends here.
    if (auto e = engine::LoadSceneJson(world, scene, "bench.scene.json"); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    engine::SceneObject& handle = *world.Find("Canvas/Board/Handle");
    auto* wire = handle.GetComponent<puzzles::UIDragReturn>();
    engine::EventSystem& events = engine::EventSystem::Current(world);
    // Half of 1920 x 1080. Board offsets from the scene are added to it to get pointer positions:
    // the handle's (-300, 0) becomes a press at (660, 540).
    const glm::vec2 centre{960.f, 540.f};
    const float dt = 1.f / 60.f;
    world.Step(dt);
    events.Pointer(engine::EventSystem::Phase::Down, handle, centre + glm::vec2(-300.f, 0.f));
    // Back and forth between two points clear of the obstacle and the socket.
    const glm::vec2 points[2] = {centre + glm::vec2(-200.f, -50.f), centre + glm::vec2(-100.f, 50.f)};
    for (int i = 0; i < 60; ++i) {
        events.Pointer(engine::EventSystem::Phase::Drag, handle, points[i & 1]);
        world.Step(dt);
    }
    // Without a held wire the loop would time idle frames and report a good figure for the wrong
    // work.
    if (!wire->IsDragging()) {
        state.SkipWithError("the wire is not dragged");
        return;
    }

    // The warm-up ended on points[1] and ++i begins there too, so the first measured drag stays
    // put and each later one moves by 100 in x and y.
    int i = 0;
    const bench::AllocationScope allocations;
    for (auto _ : state) {
        events.Pointer(engine::EventSystem::Phase::Drag, handle, points[++i & 1]);
        world.Step(dt);
    }
    // Taken before the counter is stored, since its string key may allocate.
    const uint64_t count = allocations.Count();
    state.counters["allocs_per_frame"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    if (count > 0) state.SkipWithError("a frame of the dragged wire allocated");
    // Checked again after the loop: a wire dropped midway would leave frames with less work to do
    // and no allocation to give it away.
    if (!wire->IsDragging()) state.SkipWithError("the wire was let go");
}
BENCHMARK(BM_DraggedWireFrame);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
