// Static worlds cost nothing: a frame of 10,000 static colliders with nothing moving beside a frame
// of an empty scene, and one rigid body among 10,000 static colliders beside one rigid body alone.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace {

constexpr int Statics = 10000;
constexpr float Frame = 1.f / 60.f;

struct StaticWorld {
    std::unique_ptr<engine::World> world = std::make_unique<engine::World>();

    // A 100 by 100 field of crates on a ground, and optionally one falling box.
    StaticWorld(int statics, bool body) {
        engine::SetConsoleLog(false);
        auto& ground = world->CreateObject("Ground");
        ground.AddComponent<engine::BoxCollider>().size = {400, 1, 400};
        ground.GetTransform().SetPosition({0, -0.5f, 0});  // after the size: the move brings the collider up to it
        for (int i = 0; i < statics; ++i) {
            auto& o = world->CreateObject("Crate" + std::to_string(i));
            o.GetTransform().SetPosition(
                {static_cast<float>(i % 100) * 3.f - 150.f, 0.5f, static_cast<float>(i / 100) * 3.f - 150.f});
            o.AddComponent<engine::BoxCollider>();
        }
        if (body) {
            auto& box = world->CreateObject("Body");
            box.GetTransform().SetPosition({1.5f, 3.f, 1.5f});
            box.AddComponent<engine::BoxCollider>();
            box.AddComponent<engine::Rigidbody>();
        }
        for (int i = 0; i < 120; ++i) world->Step(Frame);  // the body comes to rest
    }
};

void RunFrames(benchmark::State& state, StaticWorld& w) {
    bench::AllocationScope allocations;
    for (auto _ : state) w.world->Step(Frame);
    const uint64_t count = allocations.Count();
    state.counters["allocs_per_frame"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    if (count > 0) state.SkipWithError("a frame allocated");
}

void BM_EmptySceneFrame(benchmark::State& state) {
    StaticWorld w(0, false);
    RunFrames(state, w);
}
BENCHMARK(BM_EmptySceneFrame)->Unit(benchmark::kMicrosecond);

void BM_StaticCollidersFrame(benchmark::State& state) {
    StaticWorld w(Statics, false);
    RunFrames(state, w);
}
BENCHMARK(BM_StaticCollidersFrame)->Unit(benchmark::kMicrosecond);

void BM_OneRigidBodyFrame(benchmark::State& state) {
    StaticWorld w(0, true);
    RunFrames(state, w);
}
BENCHMARK(BM_OneRigidBodyFrame)->Unit(benchmark::kMicrosecond);

void BM_StaticCollidersAndOneRigidBodyFrame(benchmark::State& state) {
    StaticWorld w(Statics, true);
    RunFrames(state, w);
}
BENCHMARK(BM_StaticCollidersAndOneRigidBodyFrame)->Unit(benchmark::kMicrosecond);

// The two figures' sides paired: each a world of its own, stepped a batch of frames, round by round,
// so that a shared machine's load moves both alike.
void PairedFrames(benchmark::State& state, StaticWorld& a, StaticWorld& b, int batch) {
    constexpr int kRounds = 201;
    auto frames = [batch](StaticWorld& w) {
        return [&w, batch] {
            for (int i = 0; i < batch; ++i) w.world->Step(Frame);
        };
    };
    std::vector<double> ratios;
    ratios.reserve(kRounds);
    double ratio = 0;
    bench::AllocationScope allocations;
    for (auto _ : state) ratio = bench::PairedMedianRatio(ratios, kRounds, frames(a), frames(b));
    const uint64_t count = allocations.Count();
    state.counters["ratio"] = ratio;
    state.counters["allocs_per_frame"] = static_cast<double>(count) / (2.0 * kRounds * batch);
    if (count > 0) state.SkipWithError("a frame allocated");
}

void BM_StaticCollidersPaired(benchmark::State& state) {
    StaticWorld statics(Statics, false), empty(0, false);
    PairedFrames(state, statics, empty, 1000);
}
BENCHMARK(BM_StaticCollidersPaired)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StaticCollidersAndOneRigidBodyPaired(benchmark::State& state) {
    StaticWorld statics(Statics, true), alone(0, true);
    PairedFrames(state, statics, alone, 50);
}
BENCHMARK(BM_StaticCollidersAndOneRigidBodyPaired)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, [](const bench::Reporter& r) {
        const double statics = r.Counter("BM_StaticCollidersPaired", "ratio");
        bench::Figure("frame of 10,000 static colliders, nothing moving / frame of an empty scene", statics, "%.2f",
                      "<= 1.1", statics <= 1.1);
        const double body = r.Counter("BM_StaticCollidersAndOneRigidBodyPaired", "ratio");
        bench::Figure("10,000 static colliders and one rigid body / one rigid body alone", body, "%.2f", "<= 1.2",
                      body <= 1.2);
    });
}
