#pragma once
// The story machine that action tests build their scenes around: "Main", whose start state "Run"
// holds the actions under test and goes to "Idle" on "STOP"; each outcome event leads out of "Run"
// to a state of its own, and "RUN" leads back to "Run" from every other state.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/files/scene_file.h"

namespace test {

// An outcome: the event out of "Run" and the state it leads to ({"FOUND", "Found"}).
using Outcome = std::pair<std::string, std::string>;

// One action of a state, as a scene file writes it.
inline engine::Json ActionEntry(const std::string& type, engine::Json params) {
    return {{"type", type}, {"params", std::move(params)}};
}

// The "Main" machine as a scene file writes its StateMachine component.
inline engine::Json StoryMachine(engine::Json actions, engine::Json variables = engine::Json::object(),
                                 const std::vector<Outcome>& outcomes = {}) {
    const engine::Json back = {{"RUN", "Run"}};
    engine::Json out = {{"STOP", "Idle"}};
    for (const auto& [event, state] : outcomes) out[event] = state;
    engine::Json states =
        engine::Json::array({engine::Json{{"name", "Run"}, {"actions", std::move(actions)}, {"transitions", out}},
                             engine::Json{{"name", "Idle"}, {"transitions", back}}});
    for (const auto& outcome : outcomes) states.push_back({{"name", outcome.second}, {"transitions", back}});
    return {{"type", "StateMachine"},
            {"fields",
             {{"name", "Main"}, {"variables", std::move(variables)}, {"start", "Run"}, {"states", std::move(states)}}}};
}

}  // namespace test
