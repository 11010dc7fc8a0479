// Large input: tearing down a world of many root objects, loading deeply nested objects, and a
// mesh collider of many triangles. Each grows about linearly: the time per item stays flat as
// the count grows (compare the rows of one benchmark).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "engine/core/log.h"
#include "engine/files/scene_file.h"
#include "engine/physics/physics.h"

namespace {

void BM_TeardownRootObjects(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<engine::World>();
        for (int i = 0; i < n; ++i) world->CreateObject("Object" + std::to_string(i));
        state.ResumeTiming();
        world.reset();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TeardownRootObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadNestedObjects(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    const auto depth = static_cast<int>(state.range(0));
    std::string text = R"({"objects": [)";
    for (int i = 1; i < depth; ++i) text += R"({"name": "n", "children": [)";
    text += R"({"name": "leaf", "components": [{"type": "StateMachine", "fields": {"name": "M"}}]})";
    for (int i = 1; i < depth; ++i) text += "]}";
    text += "]}";
    const engine::Json scene = engine::Json::parse(text);
    for (auto _ : state) {
        engine::World world;
        const std::string error = engine::LoadSceneJson(world, scene, "nested.scene.json");
        if (!error.empty()) state.SkipWithError(error.c_str());
    }
    state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_LoadNestedObjects)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// A grid of quads whose corners are shared by up to six triangles.
void BM_MeshColliderTriangles(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    std::vector<glm::vec3> vertices;
    std::vector<int> triangles;
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            // Each triangle lists its own copies of its corners, as exported meshes often do.
            const glm::vec3 a(x, 0, z), b(x + 1, 0, z), c(x + 1, 0, z + 1), d(x, 0, z + 1);
            for (const glm::vec3& v : {a, b, c, a, c, d}) {
                triangles.push_back(static_cast<int>(vertices.size()));
                vertices.push_back(v);
            }
        }
    for (auto _ : state) {
        engine::World world;
        auto& mesh = world.CreateObject("Ground").AddComponent<engine::MeshCollider>();
        mesh.SetMesh(vertices, triangles);
        world.Step(1.f / 60.f);  // builds the shape
        engine::RaycastHit hit;
        if (!world.Module<engine::Physics>().Raycast({0.5f, 1, 0.5f}, {0, -1, 0}, hit, 10))
            state.SkipWithError("no hit");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(triangles.size() / 3));
}
BENCHMARK(BM_MeshColliderTriangles)->Arg(100)->Arg(388)->Unit(benchmark::kMillisecond);  // 20,000 and 301,088 triangles

}  // namespace

BENCHMARK_MAIN();
