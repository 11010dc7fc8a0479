// 200 creatures following a player who walks in a circle on a flat navigation mesh: the per-frame
// cost of their follower components and our agent update, beside Detour's crowd alone doing the
// same work for the same agents (the new target of each agent, then the crowd update), timed apart
// and paired frame by frame. Prints the ratio and the allocations per frame. Then 800 of them,
// more than the crowd first has room for: the errors logged and the allocations per frame.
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
#include "bench/bench_main.h"
#include "engine/core/log.h"
#include "engine/navigation/navigation.h"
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

    explicit Scene(int creatures = Creatures) {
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
        for (int i = 0; i < creatures; ++i) {
            auto& o = world->CreateObject("Creature" + std::to_string(i));
            o.GetTransform().SetPosition(creatures <= Creatures ? Start(i) : DenseStart(i));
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
    static glm::vec3 DenseStart(int i) {
        return {-25.f + static_cast<float>(i % 40) * 1.25f, 0.f, -25.f + static_cast<float>(i / 40) * 2.5f};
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
struct DetourAlone {
    Scene scene;
    dtCrowd* crowd = dtAllocCrowd();
    std::vector<int> ids;
    const dtQueryFilter* filter = nullptr;

    DetourAlone() {
        dtNavMesh* mesh = const_cast<dtNavMesh*>(scene.nav->Query()->getAttachedNavMesh());
        crowd->init(512, 2.f, mesh);
        const dtCrowd* ours = scene.nav->Crowd();
        for (int i = 0; i < Creatures; ++i) {
            const dtCrowdAgent* a = const_cast<dtCrowd*>(ours)->getAgent(i);
            ids.push_back(crowd->addAgent(a->npos, &a->params));
        }
        filter = crowd->getFilter(0);
    }
    ~DetourAlone() { dtFreeCrowd(crowd); }
    DetourAlone(const DetourAlone&) = delete;
    DetourAlone& operator=(const DetourAlone&) = delete;

    void Frame() {
        const float ext[3] = {2.f, 4.f, 2.f};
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
};

void BM_DetourCrowdAlone(benchmark::State& state) {
    DetourAlone alone;
    for (auto _ : state) alone.Frame();
    state.counters["creatures"] = Creatures;
}
BENCHMARK(BM_DetourCrowdAlone)->Unit(benchmark::kMicrosecond);

// The two above, paired frame by frame: the median of the rounds' ratios, which a loaded machine
// slows alike on both sides.
void BM_FollowersPaired(benchmark::State& state) {
    Scene followers;
    DetourAlone alone;
    constexpr int kRounds = 301;
    std::vector<double> ratios;
    ratios.reserve(kRounds);
    double ratio = 0;
    for (auto _ : state)
        ratio = bench::PairedMedianRatio(
            ratios, kRounds, [&] { followers.Frame(); }, [&] { alone.Frame(); });
    state.counters["ratio"] = ratio;
    state.counters["creatures"] = Creatures;
}
BENCHMARK(BM_FollowersPaired)->Unit(benchmark::kMillisecond)->Iterations(1);

// 800 followers: every one finds room in the crowd, so nothing is logged and nothing allocates.
class CountErrors final : public engine::LogSink {
public:
    void OnLog(engine::LogLevel level, std::string_view) override { errors += level == engine::LogLevel::Error; }
    uint64_t errors = 0;
};

void BM_EightHundredFollowers(benchmark::State& state) {
    engine::SetConsoleLog(false);
    Scene scene(800);
    CountErrors sink;
    engine::AddLogSink(&sink);
    bench::AllocationScope allocations;
    for (auto _ : state) scene.Frame();
    const uint64_t count = allocations.Count();
    engine::RemoveLogSink(&sink);
    const double frames = static_cast<double>(state.iterations());
    state.counters["errors_per_frame"] = static_cast<double>(sink.errors) / frames;
    state.counters["allocs_per_frame"] = static_cast<double>(count) / frames;
    state.counters["creatures"] = 800;
}
BENCHMARK(BM_EightHundredFollowers)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, [](const bench::Reporter& r) {
        // The paired rounds' median; the two plain benchmarks' times when only they ran.
        double ratio = r.Counter("BM_FollowersPaired", "ratio");
        if (ratio < 0) ratio = r.Ratio("BM_FollowersAndAgents", "BM_DetourCrowdAlone");
        if (ratio >= 0)
            std::printf("followers and agents / Detour crowd alone, %d creatures: %.2f\n", Creatures, ratio);
        bench::Figure("followers / Detour crowd", ratio, "%.2f", "<= 1.1", ratio <= 1.1);
        const double errors = r.Counter("BM_EightHundredFollowers", "errors_per_frame");
        bench::Figure("800 followers: errors logged per frame", errors, "%.2f", "0", errors == 0);
        const double allocs = r.Counter("BM_EightHundredFollowers", "allocs_per_frame");
        bench::Figure("800 followers: allocations per frame", allocs, "%.2f", "0", allocs == 0);
    });
}
