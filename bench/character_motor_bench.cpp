// The motor's per-frame step for 1 and 100 players standing on a floor, beside the bare Bullet
// queries of a step that moves (two ground casts, the controller's overlap and sweep), run
// alone; a player standing still casts for the ground once. Prints the ratio and the
// allocations per step.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "engine/physics/physics.h"
#include "player/character_motor.h"

namespace {

// The world sits behind a pointer and owns the objects; motors holds plain pointers into it, valid
// only while the Scene lives.
struct Scene {
    std::unique_ptr<engine::World> world = std::make_unique<engine::World>();
    std::vector<player::CCSlopeSlide*> motors;

    explicit Scene(int players) {
        auto& floor = world->CreateObject("Floor");
        floor.AddComponent<engine::BoxCollider>().size = {400, 1, 400};
        // The box is 1 thick and centred at -0.5, so its top lies at y = 0.
        floor.GetTransform().SetPosition({0, -0.5f, 0});
        for (int i = 0; i < players; ++i) {
            auto& o = world->CreateObject("Player" + std::to_string(i));
            auto& motor = o.AddComponent<player::CCSlopeSlide>();
            // The controller is not added here and the pointer is used unchecked: adding the motor
            // has to bring one along.
            auto* cc = o.GetComponent<engine::CharacterController>();
            cc->height = 1.8f;
            cc->radius = 0.4f;
            cc->center = {0, 0.9f, 0};
            // Ten players to a row, 3 apart: player 23 stands at x = 9, z = 6. With a radius of
            // 0.4 neighbours stay clear of each other.
            o.GetTransform().SetPosition({static_cast<float>(i % 10) * 3.f, 0.08f, static_cast<float>(i / 10) * 3.f});
            motors.push_back(&motor);
        }
        for (int i = 0; i < 120; ++i) world->Step(1.f / 60.f);  // settled, caches warm
    }
    // The motor's per-frame step alone, without the rest of the frame.
    void MotorStep() {
        // Calls Update directly, so neither the physics step nor any other component's work enters
        // the timing.
        for (auto* m : motors) static_cast<engine::Component*>(m)->Update();
    }
};

// What Bullet is asked by one motor step, issued directly.
struct Bare {
    btCollisionWorld& bt;
    // Left out of each query by address, so a player never hits its own controller; null leaves
    // nothing out.
    const btCollisionObject* self;

    struct Sweep final : btCollisionWorld::ClosestConvexResultCallback {
        const btCollisionObject* self;
        Sweep(const btVector3& a, const btVector3& b, const btCollisionObject* s)
            : ClosestConvexResultCallback(a, b), self(s) {}
        // Replaces Bullet's group and mask test, so the player's own object is the only one
        // filtered out.
        bool needsCollision(btBroadphaseProxy* p) const override { return p->m_clientObject != self; }
    };
    struct Contact final : btCollisionWorld::ContactResultCallback {
        const btCollisionObject* self;
        int found = 0;
        explicit Contact(const btCollisionObject* s) : self(s) {}
        bool needsCollision(btBroadphaseProxy* p) const override { return p->m_clientObject != self; }
        btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
            // Called once per contact point, so this counts points, not objects.
            ++found;
            return 0;
        }
    };

    // Asks first for contacts at the start, then for the closest hit on the way to the end. The
    // probe is never added to the world; contactTest takes it as it is.
    void CastAndSweep(btConvexShape& shape, const btVector3& from, const btVector3& to) {
        btCollisionObject probe;
        probe.setCollisionShape(&shape);
        probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), from));
        Contact contact(self);
        bt.contactTest(&probe, contact);
        Sweep sweep(from, to, self);
        bt.convexSweepTest(&shape, btTransform(btQuaternion::getIdentity(), from),
                           btTransform(btQuaternion::getIdentity(), to), sweep);
        // Uses the result, so that the compiler cannot drop the sweep as dead work.
        benchmark::DoNotOptimize(sweep.m_closestHitFraction);
    }

    void Step(glm::vec3 feet) {
        // The capsule's centre is half the height of 1.8 above the feet, as in Scene; these sizes
        // must follow the ones set there.
        const btVector3 c(feet.x, feet.y + 0.9f, feet.z);
        // Bullet's capsule height leaves out the two round caps: 1.8 - 0.76 = 1.04 between them,
        // 1.8 in all.
        btCapsuleShape groundProbe(0.38f, 1.8f - 2 * 0.38f);
        // The radius grows by 0.08 but the middle part stays 1.0, so the capsule is 1.96 tall and
        // reaches 0.08 below the feet. With the feet at y = 0.08 it just touches the floor.
        btCapsuleShape controller(0.4f + 0.08f, 1.8f - 2 * 0.4f);
        CastAndSweep(groundProbe, c, c - btVector3(0, 0.43f, 0));  // ground cast before the move
        {
            btCollisionObject probe;  // the controller's overlap test
            probe.setCollisionShape(&controller);
            probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), c));
            Contact contact(self);
            bt.contactTest(&probe, contact);
        }
        Sweep sweep(c, c - btVector3(0, 0.05f, 0), self);  // the controller's sweep
        bt.convexSweepTest(&controller, btTransform(btQuaternion::getIdentity(), c),
                           btTransform(btQuaternion::getIdentity(), c - btVector3(0, 0.05f, 0)), sweep);
        // Nothing has moved, so this repeats the first cast; only its cost matters.
        CastAndSweep(groundProbe, c, c - btVector3(0, 0.43f, 0));  // ground cast after the move
    }
};

// One iteration updates all players, so the time and the allocations for 100 players cover 100
// updates. The scene is built and settled before counting starts.
void BM_MotorStep(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    const uint64_t before = bench::AllAllocationCount();
    for (auto _ : state) scene.MotorStep();
    // The "allocs_per" prefix is what Reporter looks for when it keeps the highest allocation
    // count.
    state.counters["allocs_per_step"] =
        static_cast<double>(bench::AllAllocationCount() - before) / static_cast<double>(state.iterations());
    state.counters["players"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_MotorStep)->Arg(1)->Arg(100);

// Builds the same scene as BM_MotorStep, so both measure players settled in the same places. The
// lookups below stay outside the timed loop.
void BM_BareQueries(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    auto& physics = scene.world->Module<engine::Physics>();
    std::vector<std::pair<glm::vec3, const btCollisionObject*>> players;
    for (auto* m : scene.motors) {
        // The controller's own Bullet object: the one whose user pointer is its collider.
        const btCollisionObject* self = nullptr;
        auto* cc = m->Owner().GetComponent<engine::CharacterController>();
        for (int i = 0; i < physics.BulletWorld().getNumCollisionObjects(); ++i)
            if (physics.BulletWorld().getCollisionObjectArray()[i]->getUserPointer() ==
                static_cast<engine::Collider*>(cc))
                self = physics.BulletWorld().getCollisionObjectArray()[i];
        players.emplace_back(m->GetTransform().Position(), self);
    }
    for (auto _ : state)
        for (auto& [feet, self] : players) Bare{physics.BulletWorld(), self}.Step(feet);
    state.counters["players"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_BareQueries)->Arg(1)->Arg(100);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the benchmarks run, or Bullet's allocations would be missing from
    // allocs_per_step.
    bench::CountBulletAllocations();
    return bench::Main(argc, argv, [](const bench::Reporter& r) {
        for (const char* n : {"1", "100"}) {
            // The names must match Reporter's keys, function name, slash and argument, as in
            // "BM_MotorStep/100".
            const double ratio = r.Ratio(std::string("BM_MotorStep/") + n, std::string("BM_BareQueries/") + n);
            // Negative when a filter on the command line left out either benchmark.
            if (ratio < 0) continue;
            std::printf("motor step / bare Bullet queries, %s player(s): %.2f\n", n, ratio);
            // A motor step of 10.5 against queries of 10 gives 1.05 and meets the goal. A missed
            // goal is only printed and recorded; the exit status depends on benchmark errors
            // alone.
            bench::Figure(std::string("motor step / its Bullet queries, ") + n + " player(s)", ratio, "%.2f", "<= 1.1",
                          ratio <= 1.1);
        }
    });
}
