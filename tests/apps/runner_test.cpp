// The runner: options, the sample scene's story, the trace file, and what a bad file gets.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/runner.h"
#include "engine/prefs.h"
#include "tests/support/world_fixture.h"

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class Runner : public test::WorldTest {
protected:
    runner::Options Sample(double seconds) {
        runner::Options o;
        o.scene = (SourceDir() / "scenes/sample.scene.json").string();
        o.input = (SourceDir() / "scenes/sample.input.json").string();
        o.seconds = seconds;
        o.prefs = (TempDir() / "prefs.json").string();
        return o;
    }
    int Run(const runner::Options& o) {
        out.str({});
        err.str({});
        return runner::Run(o, out, err);
    }
    // The readable lines without their "[frame time] " prefix.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) {
            auto close = line.find("] ");
            lines.push_back(line[0] == '[' && close != std::string::npos ? line.substr(close + 2) : line);
        }
        return lines;
    }
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        auto p = TempDir() / name;
        std::ofstream(p) << text;
        return p;
    }

    std::ostringstream out, err;
};

// Each line appears, in this order, among the output's lines.
void ExpectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    size_t at = 0;
    for (const auto& w : wanted) {
        while (at < lines.size() && lines[at] != w) ++at;
        EXPECT_LT(at, lines.size()) << "missing or out of order: " << w;
        if (at == lines.size()) return;
        ++at;
    }
}

TEST_F(Runner, TheSampleSceneTellsItsStory) {
    ASSERT_EQ(Run(Sample(4)), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    ExpectInOrder(Lines(), {
                               "transition Story [Main] (start) -> Intro",
                               "info: Story: the lights flicker in the hallway",
                               "event Story [Main] NEXT",
                               "transition Story [Main] Intro -> Remember",
                               "event Story [Main] FIRST_VISIT",
                               "info: Story: first time in the house",
                               "event Story [Main] DONE",
                               "transition Story [Main] FirstVisit -> End",
                               "info: Story: the chapter ends",
                               "event Story [Main] RESTART",  // from the input script at 2.5 s
                               "transition Story [Main] End -> Intro",
                               "info: Story: the house remembers you",
                           });
    // Lines carry their frame and scaled time.
    EXPECT_EQ(out.str().rfind("[1 0.017] transition Story [Main] (start) -> Intro\n", 0), 0u) << out.str();

    // The visit count was saved: the next run starts as a return.
    engine::PrefsStore prefs;
    ASSERT_EQ(prefs.Open(TempDir() / "prefs.json"), "");
    EXPECT_EQ(prefs.GetInt("SampleVisits"), 2);
    ASSERT_EQ(Run(Sample(1.5)), 0) << err.str();
    ExpectInOrder(Lines(), {"info: Story: the lights flicker in the hallway", "info: Story: the house remembers you"});
}

TEST_F(Runner, TheTraceFileHoldsJsonLinesOfTheDocumentedShape) {
    runner::Options o = Sample(4);
    o.trace = (TempDir() / "trace.jsonl").string();
    o.watches = {"Story.StateMachine:Main.Visits", "Story.Transform.position"};
    ASSERT_EQ(Run(o), 0) << err.str();

    std::ifstream in(o.trace);
    std::map<std::string, int> kinds;
    std::vector<nlohmann::ordered_json> visits;
    uint64_t lastFrame = 0;
    bool watchedThisFrame = false;
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        SCOPED_TRACE(line);
        auto j = nlohmann::ordered_json::parse(line);
        ASSERT_TRUE(j.is_object());
        std::vector<std::string> keys;
        for (auto& [k, _] : j.items()) keys.push_back(k);
        ASSERT_GE(keys.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
                  (std::vector<std::string>{"frame", "time", "real", "kind"}));
        const std::string kind = j["kind"];
        ++kinds[kind];
        std::vector<std::string> rest(keys.begin() + 4, keys.end());
        if (kind == "log") EXPECT_EQ(rest, (std::vector<std::string>{"level", "text"}));
        else if (kind == "event") EXPECT_EQ(rest, (std::vector<std::string>{"object", "machine", "name"}));
        else if (kind == "transition") EXPECT_EQ(rest, (std::vector<std::string>{"object", "machine", "from", "to"}));
        else if (kind == "watch") EXPECT_EQ(rest, (std::vector<std::string>{"path", "value"}));
        else if (kind == "service") EXPECT_TRUE(j.contains("service") && j.contains("call"));
        else ADD_FAILURE() << "unexpected kind " << kind;

        // Watches come after the frame's other lines.
        const uint64_t frame = j["frame"];
        if (frame != lastFrame) watchedThisFrame = false;
        lastFrame = frame;
        if (kind == "watch") watchedThisFrame = true;
        else EXPECT_FALSE(watchedThisFrame);
        if (kind == "watch" && j["path"] == "Story.StateMachine:Main.Visits") visits.push_back(j);
    }
    const int frames = 240;
    EXPECT_EQ(kinds["watch"], 2 * frames);
    EXPECT_GT(kinds["log"], 0);
    EXPECT_GT(kinds["event"], 0);
    EXPECT_GT(kinds["transition"], 0);
    ASSERT_EQ(visits.size(), static_cast<size_t>(frames));
    EXPECT_EQ(visits.front()["value"], 0);
    EXPECT_EQ(visits.back()["value"], 2);
    EXPECT_EQ(visits.back()["frame"], frames);
}

TEST_F(Runner, ABadFileEndsTheRunWithItsError) {
    struct Row {
        const char* name;
        std::function<void(runner::Options&)> change;
        std::vector<std::string> expected;
        int status;
    };
    const auto badScene = Write("bad.scene.json", R"({"objects": [{"name": "A", "colour": 1}]})");
    const auto brokenScene = Write("broken.scene.json", "{\n  \"objects\": [\n");
    const auto badScript = Write("bad.input.json", R"({"events": [{"time": 1, "jump": true}]})");
    const std::vector<Row> rows = {
        {"missing scene", [&](runner::Options& o) { o.scene = (TempDir() / "absent.scene.json").string(); },
         {"absent.scene.json", "cannot be read"}, 1},
        {"scene with an unknown key", [&](runner::Options& o) { o.scene = badScene.string(); },
         {"bad.scene.json", "object \"A\"", "unknown key \"colour\""}, 1},
        {"malformed scene", [&](runner::Options& o) { o.scene = brokenScene.string(); },
         {"broken.scene.json:3:", "malformed JSON"}, 1},
        {"missing input script", [&](runner::Options& o) { o.input = (TempDir() / "absent.input.json").string(); },
         {"absent.input.json"}, 1},
        {"input script with an unknown kind", [&](runner::Options& o) { o.input = badScript.string(); },
         {"bad.input.json", "event 0", "unknown kind \"jump\""}, 1},
        {"bad watch", [&](runner::Options& o) { o.watches = {"Story"}; }, {"--watch Story"}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        runner::Options o = Sample(1);
        row.change(o);
        EXPECT_EQ(Run(o), row.status);
        for (const auto& part : row.expected) EXPECT_NE(err.str().find(part), std::string::npos) << err.str();
        EXPECT_EQ(out.str().find("transition"), std::string::npos);  // nothing ran
    }
}

TEST_F(Runner, OptionsAreParsed) {
    struct Row {
        std::vector<const char*> args;
        std::string error;  // empty: parses
        std::function<void(const runner::Options&)> check;
    };
    const std::vector<Row> rows = {
        {{"s.json"}, "", [](const runner::Options& o) {
             EXPECT_EQ(o.scene, "s.json");
             EXPECT_EQ(o.seconds, 10);
             EXPECT_DOUBLE_EQ(o.dt, 1.0 / 60.0);
             EXPECT_EQ(o.seed, 12345u);
             EXPECT_TRUE(o.prefs.empty());
         }},
        {{"s.json", "--input", "i.json", "--seconds", "3.5", "--dt", "0.02", "--prefs", "p.json", "--seed", "7",
          "--trace", "t.jsonl", "--watch", "A.Transform.position", "--watch", "B.StateMachine:M.X"},
         "",
         [](const runner::Options& o) {
             EXPECT_EQ(o.input, "i.json");
             EXPECT_EQ(o.seconds, 3.5);
             EXPECT_EQ(o.dt, 0.02);
             EXPECT_EQ(o.prefs, "p.json");
             EXPECT_EQ(o.seed, 7u);
             EXPECT_EQ(o.trace, "t.jsonl");
             EXPECT_EQ(o.watches, (std::vector<std::string>{"A.Transform.position", "B.StateMachine:M.X"}));
         }},
        {{"--help"}, "", [](const runner::Options& o) { EXPECT_TRUE(o.help); }},
        {{}, "no scene given", nullptr},
        {{"a.json", "b.json"}, "only one scene", nullptr},
        {{"s.json", "--bogus"}, "unknown option --bogus", nullptr},
        {{"s.json", "--dt"}, "--dt needs a value", nullptr},
        {{"s.json", "--dt", "0"}, "--dt: not a valid number", nullptr},
        {{"s.json", "--seconds", "-1"}, "--seconds: not a valid number", nullptr},
        {{"s.json", "--seconds", "ten"}, "--seconds: not a valid number", nullptr},
        {{"s.json", "--seed", "x"}, "--seed: not a valid number", nullptr},
    };
    for (const Row& row : rows) {
        std::vector<const char*> argv = {"hollowlight-run"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        std::string joined;
        for (auto* a : row.args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        runner::Options o;
        const std::string error = runner::ParseOptions(static_cast<int>(argv.size()), argv.data(), o);
        if (row.error.empty()) {
            EXPECT_EQ(error, "");
            if (row.check) row.check(o);
        } else {
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        }
    }
    // The help names every option.
    for (const char* option : {"--input", "--seconds", "--dt", "--prefs", "--seed", "--trace", "--watch", "--help"})
        EXPECT_NE(runner::Usage().find(option), std::string::npos) << option;
}

// The last value the trace file holds for a watched path.
nlohmann::ordered_json LastWatched(const std::string& traceFile, const std::string& path) {
    nlohmann::ordered_json last;
    std::ifstream in(traceFile);
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::ordered_json::parse(line);
        if (j["kind"] == "watch" && j["path"] == path) last = j["value"];
    }
    return last;
}

TEST_F(Runner, WhatTakesTheMainCameraAtCreationFindsItBeforeOrAfterItInTheFile) {
    const std::string cam = R"({ "name": "Cam", "rotation": [0, 70, 0],
        "components": [ { "type": "Camera", "fields": { "main": true } } ] })";
    const std::string model = R"({ "name": "Model", "components": [ { "type": "CameraYawFollower" } ] },
        { "name": "Sprite", "components": [ { "type": "AlwaysVisibleSprite" } ] })";
    for (bool cameraFirst : {true, false}) {
        SCOPED_TRACE(cameraFirst ? "camera first" : "camera last");
        runner::Options o;
        o.scene = Write("order.scene.json",
                        R"({ "objects": [ )" + (cameraFirst ? cam + ", " + model : model + ", " + cam) + " ] }")
                      .string();
        o.seconds = 0.1;
        o.prefs = (TempDir() / "prefs.json").string();
        o.trace = (TempDir() / "order.jsonl").string();
        o.watches = {"Model.Transform.rotation", "Sprite.Transform.rotation"};
        ASSERT_EQ(Run(o), 0) << err.str();
        for (const auto& watch : o.watches) {
            SCOPED_TRACE(watch);
            const auto turn = LastWatched(o.trace, watch);
            ASSERT_TRUE(turn.is_array()) << turn.dump();
            EXPECT_NEAR(turn[1].get<double>(), 70, 1e-3);
        }
    }
}

TEST_F(Runner, AWheelRestsOnALongFloorFarFromItsCentre) {
    // A 1.5 km floor whose centre is 300 m away; at rest the suspension sits at its target, half of
    // 0.3 m compressed under a wheel of radius 0.4.
    runner::Options o;
    o.scene = Write("floor.scene.json", R"({ "settings": { "fixedDeltaTime": 0.02 }, "objects": [
        { "name": "Floor", "position": [0, -0.5, 300], "colliders": [ { "shape": "box", "size": [40, 1, 1500] } ] },
        { "name": "Body", "position": [0, 0.6, 0], "components": [
            { "type": "Rigidbody", "fields": { "mass": 100, "angularDrag": 10 } } ],
          "children": [ { "name": "Wheel", "components": [
            { "type": "WheelCollider", "fields": { "radius": 0.4, "suspensionDistance": 0.3 } } ] } ] } ] })")
                  .string();
    o.seconds = 3;
    o.dt = 0.02;
    o.prefs = (TempDir() / "prefs.json").string();
    o.trace = (TempDir() / "floor.jsonl").string();
    o.watches = {"Body.Transform.position"};
    ASSERT_EQ(Run(o), 0) << err.str();
    const auto position = LastWatched(o.trace, "Body.Transform.position");
    ASSERT_TRUE(position.is_array()) << position.dump();
    EXPECT_NEAR(position[1].get<double>(), 0.4 + 0.15, 0.02);
}

TEST_F(Runner, ThePreferenceFileDefaultsToTheUsersDataFolderAndIsCreated) {
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(runner::DefaultPrefsFile(), "/data/home/hollowlight/prefs.json");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(runner::DefaultPrefsFile(), "/home/player/.local/share/hollowlight/prefs.json");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", "");
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(runner::DefaultPrefsFile(), "/home/player/.local/share/hollowlight/prefs.json");
    }

    // A scene that saves nothing still leaves the file in place.
    ScopedEnv xdg("XDG_DATA_HOME", TempDir().c_str());
    runner::Options o;
    o.scene = Write("quiet.scene.json", R"({"objects": [{"name": "A"}]})").string();
    o.seconds = 0.1;
    ASSERT_EQ(Run(o), 0) << err.str();
    const auto file = TempDir() / "hollowlight" / "prefs.json";
    EXPECT_TRUE(std::filesystem::exists(file));
    engine::PrefsStore prefs;
    EXPECT_EQ(prefs.Open(file), "");
}

}  // namespace
