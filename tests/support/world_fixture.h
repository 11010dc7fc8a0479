#pragma once
// The one world fixture: builds a world, adds objects from code or a scene file, steps frames
// with a given frame time, and records the engine log, state-machine events, transitions and
// simulated-service calls.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/runner.h"
#include "engine/core/registry.h"
#include "engine/files/scene_file.h"
#include "engine/state_machines/state_machine.h"

namespace test {

struct SampleOutcome;  // tests/support/sample_run.h

struct LogLine {
    engine::LogLevel level;
    std::string text;
    uint64_t frame;
};

struct EventRecord {
    std::string object;
    std::string machine;
    std::string name;
    uint64_t frame;
};

struct TransitionRecord {
    std::string object;
    std::string machine;
    std::string from;
    std::string to;
    uint64_t frame;
};

class WorldTest : public ::testing::Test, public engine::LogSink, public engine::TraceSink {
protected:
    WorldTest();
    ~WorldTest() override;

    engine::World& World() { return *world_; }
    // A fresh world, with the records emptied (the preference store of the old one is not carried
    // over).
    void ResetWorld(engine::WorldSettings settings = {});

    void Step(float dt = 1.f / 60.f);
    void StepFor(float seconds, float dt = 1.f / 60.f);
    // Steps until the condition holds; false when it did not within maxSeconds.
    bool StepUntil(const std::function<bool()>& condition, float maxSeconds = 10.f, float dt = 1.f / 60.f);

    // Loads a scene given as JSON text; returns the error, empty on success.
    std::string LoadScene(const std::string& json, const std::string& fileName = "test.scene.json");
    std::string LoadSceneFile(const std::filesystem::path& file);
    engine::SceneObject& Spawn(const std::string& name, engine::Transform* parent = nullptr) {
        return world_->CreateObject(name, parent);
    }

    // A folder of this test's own, removed afterwards.
    std::filesystem::path TempDir();
    // Where the repository is (for scenes and data files that tests read).
    static std::filesystem::path SourceDir();

    // The runner's options for the sample scene and its input script as `make run` plays them,
    // with the preference file in TempDir().
    runner::Options SampleOptions();
    // The sample scene and its input script played once per test binary, as SampleOptions() plays
    // them (watching SampleWatches()), for the tests that only read what came of it; a failed run
    // fails every test that asks.
    static const SampleOutcome& PlayedSample();
    // Runs a scene as the runner does and returns what it printed; a failed run fails the test.
    std::string RunScene(const runner::Options& options);
    // How often `what` stands in `text`.
    static int Occurrences(const std::string& text, const std::string& what);

    int CountLogs(engine::LogLevel level, const std::string& containing = {}) const;
    bool Logged(engine::LogLevel level, const std::string& containing) const {
        return CountLogs(level, containing) > 0;
    }
    int CountEvents(const std::string& name) const;
    std::string LogText() const;  // every captured line, for failure messages

    std::vector<LogLine> logs;
    std::vector<EventRecord> events;
    std::vector<TransitionRecord> transitions;
    std::vector<engine::Json> services;

    void OnLog(engine::LogLevel level, std::string_view text) override;
    void OnEvent(const engine::StateMachine& m, std::string_view event) override;
    void OnTransition(const engine::StateMachine& m, std::string_view from, std::string_view to) override;
    void OnService(const engine::Json& call) override;

private:
    std::unique_ptr<engine::World> world_;
    std::filesystem::path tempDir_;
};

}  // namespace test
