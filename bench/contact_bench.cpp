// Frames in which bodies touch the floor for the first time: boxes dropped from staggered
// heights, one and eight, land on a floor during the measured frames and come to rest there. A
// frame must allocate nothing, through operator new or Bullet's allocator.
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "engine/core/log.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace {

void BM_FirstContactFrame(benchmark::State& state) {
    engine::SetConsoleLog(false);
    engine::World world;
    auto& floor = world.CreateObject("Floor");
    floor.AddComponent<engine::BoxCollider>().size = {200, 1, 200};
    floor.GetTransform().SetPosition({0, -0.5f, 0});  // moved after the size is set: it is seen then
    std::vector<engine::Transform*> boxes;
    for (int i = 0; i < state.range(0); ++i) {
        auto& box = world.CreateObject("Box" + std::to_string(i));
        boxes.push_back(&box.GetTransform());
        box.GetTransform().SetPosition({static_cast<float>(i) * 3.f, 1.5f + 0.5f * static_cast<float>(i), 0});
        box.AddComponent<engine::BoxCollider>();
        box.AddComponent<engine::Rigidbody>().mass = 10.f;
    }
    constexpr float kFrame = 0.02f;
    for (int i = 0; i < 10; ++i) world.Step(kFrame);  // built, and falling
    const uint64_t before = bench::AllAllocationCount();
    for (auto _ : state) world.Step(kFrame);  // they land within the first 50
    const uint64_t count = bench::AllAllocationCount() - before;
    for (const engine::Transform* box : boxes)
        if (std::abs(box->Position().y - 0.5f) > 0.05f) {
            state.SkipWithError("a box is not resting on the floor: the frames met no contact");
            return;
        }
    state.counters["allocs_per_frame"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    if (count > 0) {
        const std::string text = std::to_string(count) + " heap allocations in frames of first contacts";
        state.SkipWithError(text.c_str());
    }
}
BENCHMARK(BM_FirstContactFrame)->Arg(1)->Arg(8)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    bench::CountBulletAllocations();
    return bench::Main(argc, argv);
}
