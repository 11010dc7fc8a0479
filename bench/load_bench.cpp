// The load of a scene of 10,000 objects, each with a state machine of two states that wait for
// an event, a collider and a position: file reading, parsing, creation and the creation steps.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "apps/runner.h"
#include "bench/bench_main.h"
#include "engine/files/scene_file.h"

namespace {

constexpr int Objects = 10000;

std::string SceneText() {
    std::string text = R"({"objects": [)";
    for (int i = 0; i < Objects; ++i) {
        const std::string n = std::to_string(i);
        if (i > 0) text += ',';
        text +=
            R"({"name": "Switch)" + n + R"(", "position": [)" + std::to_string(i % 100) + ", 0, " +
            std::to_string(i / 100) +
            R"(], "colliders": [{"shape": "box", "size": [1, 1, 1], "trigger": true}], "components": [{"type": "StateMachine", "fields": {
            "name": "Switch", "variables": {"On": {"type": "bool", "value": false}, "Count": {"type": "int", "value": 0}},
            "states": [
              {"name": "Off", "actions": [{"type": "SetBoolValue", "params": {"variable": {"var": "On"}, "value": false}}],
               "transitions": {"FLIP": "On"}},
              {"name": "On", "actions": [{"type": "SetBoolValue", "params": {"variable": {"var": "On"}, "value": true}},
                                         {"type": "IntAdd", "params": {"variable": {"var": "Count"}, "add": 1}}],
               "transitions": {"FLIP": "Off"}}]}}]})";
    }
    return text + "]}";
}

void BM_LoadTenThousandObjects(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    const auto file = std::filesystem::temp_directory_path() /
                      ("hollowlight-load-bench-" + std::to_string(::getpid()) + ".scene.json");
    std::ofstream(file) << SceneText();
    for (auto _ : state) {
        auto world = std::make_unique<engine::World>();
        if (auto e = engine::LoadScene(*world, file); !e.empty()) {
            state.SkipWithError(e.c_str());
            break;
        }
        state.PauseTiming();  // the world's teardown is not the load
        world.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
    state.counters["objects"] = Objects;
}
BENCHMARK(BM_LoadTenThousandObjects)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, [](const bench::Reporter& r) {
        // Wall time: the time a player waits, whatever threads the load uses.
        const double ms = r.WallTime("BM_LoadTenThousandObjects");
        bench::Figure("load of a 10,000-object scene with state machines (s)", ms < 0 ? -1 : ms / 1000, "%.3f",
                      "<= 0.15", ms >= 0 && ms <= 150);
    });
}
