// A state-machine event that leaves a state of three actions and enters another of three, beside
// the six action steps called directly; and the load of a machine of very many states.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "bench/alloc_counter.h"
#include "bench/bench_main.h"
#include "engine/files/scene_file.h"
#include "engine/state_machines/state_machine.h"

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

// The door's lock machine after one frame, or null with the benchmark skipped.
engine::StateMachine* LoadLock(benchmark::State& state, engine::World& world) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    if (auto e = engine::LoadSceneJson(world, engine::Json::parse(kScene), "bench.scene.json"); !e.empty()) {
        state.SkipWithError(e.c_str());
        return nullptr;
    }
    world.Step(1.f / 60.f);
    return engine::StateMachine::Find(*world.FindAny("Door"), "Lock");
}

void BM_StateMachineEvent(benchmark::State& state) {
    engine::World world;
    engine::StateMachine* m = LoadLock(state, world);
    if (!m) return;
    bench::AllocationScope allocations;
    for (auto _ : state) m->SendEvent("GO");
    const uint64_t count = allocations.Count();  // before the report's own allocations
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_event"] = static_cast<double>(count) / static_cast<double>(state.iterations());
    if (count > 0) state.SkipWithError("a transition allocated");
}
BENCHMARK(BM_StateMachineEvent);

// The same six steps without the machine: the exits of one state's actions, then the entries of
// the other's, alternating as the event does.
void BM_SixActionStepsDirectly(benchmark::State& state) {
    engine::World world;
    engine::StateMachine* m = LoadLock(state, world);
    if (!m) return;
    engine::State* states[2] = {m->FindState("LockedAndWaiting"), m->FindState("OpenAndWaiting")};
    int at = 0;
    bench::AllocationScope allocations;
    for (auto _ : state) {
        for (auto& a : states[at]->actions) a->OnExit();
        at = 1 - at;
        for (auto& a : states[at]->actions) a->OnEnter();
        benchmark::ClobberMemory();
    }
    const uint64_t count = allocations.Count();
    state.SetItemsProcessed(state.iterations());
    if (count > 0) state.SkipWithError("an action step allocated");
}
BENCHMARK(BM_SixActionStepsDirectly);

// The two above, paired round by round, each on a machine of its own: a batch of events beside a
// batch of the six steps.
void BM_TransitionPaired(benchmark::State& state) {
    engine::World eventWorld, directWorld;
    engine::StateMachine* m = LoadLock(state, eventWorld);
    engine::StateMachine* direct = LoadLock(state, directWorld);
    if (!m || !direct) return;
    engine::State* states[2] = {direct->FindState("LockedAndWaiting"), direct->FindState("OpenAndWaiting")};
    int at = 0;
    constexpr int kRounds = 501, kBatch = 1000;
    auto events = [&] {
        for (int i = 0; i < kBatch; ++i) m->SendEvent("GO");
    };
    auto steps = [&] {
        for (int i = 0; i < kBatch; ++i) {
            for (auto& a : states[at]->actions) a->OnExit();
            at = 1 - at;
            for (auto& a : states[at]->actions) a->OnEnter();
            benchmark::ClobberMemory();
        }
    };
    std::vector<double> ratios;
    ratios.reserve(kRounds);
    double ratio = 0;
    bench::AllocationScope allocations;
    for (auto _ : state) ratio = bench::PairedMedianRatio(ratios, kRounds, events, steps);
    const uint64_t count = allocations.Count();
    state.counters["ratio"] = ratio;
    state.counters["allocs_per_event"] = static_cast<double>(count) / (2.0 * kRounds * kBatch);
    if (count > 0) state.SkipWithError("a transition or an action step allocated");
}
BENCHMARK(BM_TransitionPaired)->Unit(benchmark::kMillisecond)->Iterations(1);

// A machine of 100,000 states in a chain, each with a transition to the next: states are found by name.
void BM_LoadMachineOfManyStates(benchmark::State& state) {
    runner::RegisterAllTypes();
    engine::SetConsoleLog(false);
    constexpr int States = 100000;
    std::string text =
        R"({"objects": [{"name": "Chain", "components": [{"type": "StateMachine", "fields": {"name": "Chain", "states": [)";
    for (int i = 0; i < States; ++i) {
        if (i > 0) text += ',';
        text += R"({"name": "S)" + std::to_string(i) + R"(", "transitions": {"NEXT": "S)" +
                std::to_string((i + 1) % States) + "\"}}";
    }
    text += "]}}]}]}";
    const engine::Json json = engine::Json::parse(text);
    for (auto _ : state) {
        engine::World world;
        if (auto e = engine::LoadSceneJson(world, json, "bench.scene.json"); !e.empty()) {
            state.SkipWithError(e.c_str());
            return;
        }
    }
    state.counters["states"] = States;
}
BENCHMARK(BM_LoadMachineOfManyStates)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, [](const bench::Reporter& r) {
        // The paired rounds' median; the two plain benchmarks' times when only they ran.
        double ratio = r.Counter("BM_TransitionPaired", "ratio");
        if (ratio < 0) ratio = r.Ratio("BM_StateMachineEvent", "BM_SixActionStepsDirectly");
        bench::Figure("transition through 3 + 3 actions / the six steps called directly", ratio, "%.2f", "<= 1.5",
                      ratio <= 1.5);
        const double load = r.Time("BM_LoadMachineOfManyStates");
        bench::Figure("load of a machine of 100,000 states (s)", load < 0 ? -1 : load / 1000, "%.2f", "<= 2",
                      load >= 0 && load <= 2000);
    });
}
