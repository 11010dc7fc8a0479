// A state-machine event that leaves a state of three actions and enters another of three.
#include <string>

#include <benchmark/benchmark.h>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "engine/scene_file.h"
#include "engine/state_machine.h"

namespace {

// Two states of three built-in actions each (a set, an add and a wait that stays), and GO between them.
const char* kScene = R"({"objects": [{"name": "Door", "components": [{"type": "StateMachine", "fields": {
    "name": "Lock",
    "variables": {"Turns": {"type": "int", "value": 0}, "Open": {"type": "bool", "value": false}},
    "states": [
      {"name": "LockedAndWaiting", "actions": [
          {"type": "SetBoolValue", "params": {"variable": {"var": "Open"}, "value": false}},
          {"type": "IntAdd", "params": {"variable": {"var": "Turns"}, "add": 1}},
          {"type": "Wait", "params": {"time": 100, "finishEvent": "TIMEOUT"}}],
       "transitions": {"GO": "OpenAndWaiting"}},
      {"name": "OpenAndWaiting", "actions": [
          {"type": "SetBoolValue", "params": {"variable": {"var": "Open"}, "value": true}},
          {"type": "IntAdd", "params": {"variable": {"var": "Turns"}, "add": 1}},
          {"type": "Wait", "params": {"time": 100, "finishEvent": "TIMEOUT"}}],
       "transitions": {"GO": "LockedAndWaiting"}}]}}]}]})";

void BM_StateMachineEvent(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    engine::World world;
    if (auto e = engine::LoadSceneJson(world, engine::Json::parse(kScene), "bench.scene.json"); !e.empty()) {
        state.SkipWithError(e.c_str());
        return;
    }
    world.Step(1.f / 60.f);
    engine::StateMachine* m = engine::StateMachine::Find(*world.FindAny("Door"), "Lock");
    bench::AllocationScope allocations;
    for (auto _ : state) m->SendEvent("GO");
    const uint64_t count = allocations.Count();  // before the report's own allocations
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_event"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    if (count > 0) state.SkipWithError("a transition allocated");
}
BENCHMARK(BM_StateMachineEvent);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
