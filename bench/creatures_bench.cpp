// 200 creatures following a player who walks in a circle on a flat navigation mesh: the per-frame
// cost of their follower components and our agent update, beside Detour's crowd alone doing the
// same work for the same agents (the new target of each agent, then the crowd update). Prints the
// ratio and the allocations per frame.
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>

#include "bench/alloc_counter.h"
#include "engine/navigation.h"
#include "puzzles/creatures.h"

namespace {

constexpr int Creatures = 200;
constexpr float Dt = 1.f / 60.f;
constexpr float Half = 30.f;  // the floor is 60 m square

struct Scene {
    std::unique_ptr<engine::World> world = std::make_unique<engine::World>();
    engine::Navigation* nav = nullptr;
    engine::SceneObject* player = nullptr;
    std::vector<puzzles::FollowPlayer*> followers;
    float angle = 0;

    Scene() {
        engine::RegisterNavigationTypes();
        nav = &world->Module<engine::Navigation>();
        const std::vector<glm::vec3> v = {{-Half, 0, -Half}, {Half, 0, -Half}, {Half, 0, Half}, {-Half, 0, Half}};
        const std::vector<int> t = {0, 2, 1, 0, 3, 2};
        engine::NavMeshBuildSettings s;
        s.agentRadius = 0.4f;
        s.cellSize = 0.2f;
        s.cellHeight = 0.1f;
        nav->Build(v, t, s);
        player = &world->CreateObject("Player");
        for (int i = 0; i < Creatures; ++i) {
            auto& o = world->CreateObject("Creature" + std::to_string(i));
            o.GetTransform().SetPosition(Start(i));
            auto& agent = o.AddComponent<engine::NavMeshAgent>();
            agent.radius = 0.4f;
            auto& f = o.AddComponent<puzzles::FollowPlayer>();
            f.player = engine::Ref<engine::Transform>(player->GetTransform());
            f.agent = engine::Ref<engine::NavMeshAgent>(agent);
            followers.push_back(&f);
        }
        for (int i = 0; i < 120; ++i) {
            MovePlayer();
            world->Step(Dt);  // placed, paths found, buffers warm
        }
    }
    static glm::vec3 Start(int i) {
        return {-25.f + static_cast<float>(i % 20) * 2.5f, 0.f, -25.f + static_cast<float>(i / 20) * 5.f};
    }
    glm::vec3 PlayerAt() const { return {std::cos(angle) * 12.f, 0.f, std::sin(angle) * 12.f}; }
    void MovePlayer() {
        angle += 0.02f;
        player->GetTransform().SetPosition(PlayerAt());
    }
    // The creatures' per-frame steps and the agent update, without the rest of the frame.
    void Frame() {
        MovePlayer();
        for (auto* f : followers) static_cast<engine::Component*>(f)->Update();
        nav->Animate();
    }
};

void BM_FollowersAndAgents(benchmark::State& state) {
    Scene scene;
    const uint64_t before = bench::AllocationCount();
    for (auto _ : state) scene.Frame();
    state.counters["allocs_per_frame"] =
        static_cast<double>(bench::AllocationCount() - before) / static_cast<double>(state.iterations());
    state.counters["creatures"] = Creatures;
}
BENCHMARK(BM_FollowersAndAgents)->Unit(benchmark::kMicrosecond);

// Detour's crowd alone on the same mesh and agents: each frame every agent gets the player's
// position as its target and the crowd updates once.
void BM_DetourCrowdAlone(benchmark::State& state) {
    Scene scene;
    dtNavMesh* mesh = const_cast<dtNavMesh*>(scene.nav->Query()->getAttachedNavMesh());
    dtCrowd* crowd = dtAllocCrowd();
    crowd->init(512, 2.f, mesh);
    const dtCrowd* ours = scene.nav->Crowd();
    std::vector<int> ids;
    for (int i = 0; i < Creatures; ++i) {
        const dtCrowdAgent* a = const_cast<dtCrowd*>(ours)->getAgent(i);
        ids.push_back(crowd->addAgent(a->npos, &a->params));
    }
    const dtQueryFilter* filter = crowd->getFilter(0);
    const float ext[3] = {2.f, 4.f, 2.f};
    for (auto _ : state) {
        scene.angle += 0.02f;
        const glm::vec3 p = scene.PlayerAt();
        for (int id : ids) {
            dtPolyRef ref = 0;
            float nearest[3];
            scene.nav->Query()->findNearestPoly(&p.x, ext, filter, &ref, nearest);
            crowd->requestMoveTarget(id, ref, nearest);
        }
        crowd->update(Dt, nullptr);
    }
    dtFreeCrowd(crowd);
    state.counters["creatures"] = Creatures;
}
BENCHMARK(BM_DetourCrowdAlone)->Unit(benchmark::kMicrosecond);

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* ours = "BM_FollowersAndAgents";
    const char* bare = "BM_DetourCrowdAlone";
    if (reporter.times.count(ours) && reporter.times.count(bare) && reporter.times[bare] > 0)
        std::printf("followers and agents / Detour crowd alone, %d creatures: %.2f\n", Creatures,
                    reporter.times[ours] / reporter.times[bare]);
    benchmark::Shutdown();
    return 0;
}
