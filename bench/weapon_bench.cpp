// The per-frame work of the weapon and the look: the aim probe's two rays through the view
// centre, the recoil's late step during a burst, and the camera rig's update with the rotation
// lock, in whole frames of a small range scene. A frame must allocate nothing.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "engine/core/log.h"
#include "engine/physics/physics.h"
#include "engine/render/camera_rig.h"
#include "player/camera_look.h"
#include "player/weapon_actions.h"

namespace {

constexpr float kFrame = 1.f / 60.f;

// Owns the world and keeps a plain pointer to the recoil component inside it, so that pointer is
// good only while the Range lives.
struct Range {
    std::unique_ptr<engine::World> world = std::make_unique<engine::World>();
    player::CameraRigRecoil* recoil = nullptr;

    explicit Range(int probes) {
        engine::World& w = *world;
        // The probes below refer to this action by the same string, so the two names must match.
        engine::InputSystem::Of(w).AddAction("Attack", engine::InputActionKind::Button).Enable();
        auto& cam = w.CreateObject("Main");
        cam.AddComponent<engine::Camera>().main = true;
        cam.AddComponent<engine::CameraBrain>();
        auto& view = w.CreateObject("View");
        view.AddComponent<engine::VirtualCamera>();
        view.AddComponent<engine::FirstPersonAim>();
        view.AddComponent<engine::CameraInputProvider>();
        recoil = &view.AddComponent<player::CameraRigRecoil>();
        view.AddComponent<player::CameraRigHardRotationLock>();
        // Twenty boxes in five columns, x from -4 to 4, each one unit farther out than the last: i
        // = 7 gives x = 2 * 2 - 4 = 0 and z = 12, tagged Enemy because 7 is odd.
        for (int i = 0; i < 20; ++i) {
            auto& box = w.CreateObject("Box" + std::to_string(i));
            box.tag = i % 2 ? "Enemy" : "AI_Friend";
            box.GetTransform().SetPosition({static_cast<float>(i % 5) * 2.f - 4.f, 0, 5.f + static_cast<float>(i)});
            box.AddComponent<engine::BoxCollider>();
        }
        auto& hud = w.CreateObject("Crosshair");
        for (int i = 0; i < 4; ++i)
            w.CreateObject("Img" + std::to_string(i), &hud.GetTransform()).AddComponent<engine::Image>();
        // The probes share one camera, one action and one crosshair parent, so a higher count adds
        // probes and no other scene content.
        for (int i = 0; i < probes; ++i) {
            auto& p = w.CreateObject("Probe" + std::to_string(i)).AddComponent<player::RaycastDisableInput>();
            p.playerCamera = engine::Ref<engine::Camera>(cam.GetComponent<engine::Camera>());
            p.inputAction = engine::InputActionReference("Attack");
            p.imagesParent = engine::Ref<engine::SceneObject>(hud);
        }
        // One simulated second, so that first-frame work is over before the benchmark starts to
        // count.
        for (int i = 0; i < 60; ++i) w.Step(kFrame);
    }
};

void BM_WeaponFrame(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    Range range(static_cast<int>(state.range(0)));
    // Opened after the scene is built and stepped, which keeps set-up allocations out of the
    // count.
    bench::AllocationScope allocations;
    int frame = 0;
    for (auto _ : state) {
        if (frame++ % 3 == 0) range.recoil->AddRecoil(-0.5f, 0.1f);  // a burst that never settles
        range.world->Step(kFrame);
    }
    // Read before the counter's key and the error text are made, as building those strings may
    // itself allocate.
    const uint64_t count = allocations.Count();
    state.counters["allocs_per_frame"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    if (count > 0) {
        const std::string what = std::to_string(count) + " heap allocations in " + std::to_string(state.iterations()) +
                                 " frames; the weapon's frame steps must allocate nothing";
        state.SkipWithError(what.c_str());
    }
}
// One probe against fifty shows how the frame's cost grows with the probe count.
BENCHMARK(BM_WeaponFrame)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
