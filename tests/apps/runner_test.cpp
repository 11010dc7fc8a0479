// The runner: options, the sample scene's story, the trace file, and what a bad file gets.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/runner.h"
#include "engine/core/prefs.h"
#include "engine/core/registry.h"
#include "engine/files/input_script.h"
#include "tests/support/world_fixture.h"

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    // The name pointer is kept, not copied, so it must outlive the object; the callers pass string
    // literals. The value is read only here, so a temporary's c_str() will do. A null value
    // removes the variable for the scope.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old text is copied into a string before setenv or unsetenv runs, because either call
        // may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Two of these in one scope are undone in reverse order of construction, so even two for the
    // same name would end at the first value.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty means the variable was not set at all. That differs from a variable set to an empty
    // string, which is put back as an empty string.
    std::optional<std::string> old_;
};

// Calls the runner in-process with string streams in place of the terminal, so a test can check
// the exit status, both outputs and the files left behind. Scratch files go to TempDir(), while
// the sample scene and the docs are read from SourceDir().
class Runner : public test::WorldTest {
protected:
    // The preference file has the same path in each call within a test, so a second run sees what
    // the first one saved. The other options keep their defaults, including the frame length of
    // 1/60 s.
    runner::Options Sample(double seconds) {
        runner::Options o;
        o.scene = (SourceDir() / "scenes/sample.scene.json").string();
        o.input = (SourceDir() / "scenes/sample.input.json").string();
        o.seconds = seconds;
        o.prefs = (TempDir() / "prefs.json").string();
        return o;
    }
    int Run(const runner::Options& o) {
        // Both streams are emptied first, so after the call they hold the text of this run alone.
        // A test that needs the text of an earlier run must read it before calling again.
        out.str({});
        err.str({});
        return runner::Run(o, out, err);
    }
    // The readable lines without their "[frame time] " prefix.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) {
            // The first "] " ends the prefix. In "[1 0.017] transition Story [Main] ..." it is
            // found at index 8, the text from index 10 on is kept, and the later "[Main] " is left
            // alone.
            auto close = line.find("] ");
            // Index 0 of an empty string is the null character, so an empty line passes through
            // unchanged, as does a line with no prefix.
            lines.push_back(line[0] == '[' && close != std::string::npos ? line.substr(close + 2) : line);
        }
        return lines;
    }
    // Writing to the same name again replaces the file. The returned path is absolute or relative
    // just as TempDir() is.
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        auto p = TempDir() / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a run opens it.
        std::ofstream(p) << text;
        return p;
    }

    std::ostringstream out, err;
};

// Each line appears, in this order, among the output's lines.
void ExpectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    // Position of the next unread output line. It moves forward only, which is what enforces the
    // order; output lines between two wanted ones are skipped without complaint.
    size_t at = 0;
    for (const auto& w : wanted) {
        while (at < lines.size() && lines[at] != w) ++at;
        EXPECT_LT(at, lines.size()) << "missing or out of order: " << w;
        // Stops at the first line not found. The search has used up the output by then, so each
        // later line would fail too and hide the real cause.
        if (at == lines.size()) return;
        // Steps past the match, so a line wanted twice must also appear twice in the output.
        ++at;
    }
}

TEST_F(Runner, TheSampleSceneTellsItsStory) {
    // 4 s leaves room for the RESTART event that the script sends at 2.5 s, so the story begins a
    // second time within one run.
    ASSERT_EQ(Run(Sample(4)), 0) << err.str();
    // Only the script's later events are reported: they come after a 4 s run.
    EXPECT_EQ(err.str(), "warning: " + Sample(4).input +
                             ": 53 events, from event 18 at 4.05 s, come after the run's end at 4 s and do not play\n");
    // This is a selection and not the full output: other lines may stand between these, but the
    // order has to hold.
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
    // Open returns an error text, and an empty string means success.
    ASSERT_EQ(prefs.Open(TempDir() / "prefs.json"), "");
    // Intro is entered twice in the 4 s run, at the start and again after RESTART, and the stored
    // count ends at 2.
    EXPECT_EQ(prefs.GetInt("SampleVisits"), 2);
    // Sample gives the same preference file again. The run ends at 1.5 s, before RESTART at 2.5 s,
    // so the remembering line can come only from the count saved by the first run.
    ASSERT_EQ(Run(Sample(1.5)), 0) << err.str();
    ExpectInOrder(Lines(), {"info: Story: the lights flicker in the hallway", "info: Story: the house remembers you"});
}

TEST_F(Runner, TheTraceFileHoldsJsonLinesOfTheDocumentedShape) {
    runner::Options o = Sample(4);
    o.trace = (TempDir() / "trace.jsonl").string();
    // One path names a variable of a state machine, written as type, colon and machine name, and
    // the other a plain component field. Both forms go through the same trace output.
    o.watches = {"Story.StateMachine:Main.Visits", "Story.Transform.position"};
    ASSERT_EQ(Run(o), 0) << err.str();

    std::ifstream in(o.trace);
    std::map<std::string, int> kinds;
    // ordered_json keeps the keys in the order of the file, which the checks below depend on;
    // plain nlohmann::json would sort them.
    std::vector<nlohmann::ordered_json> visits;
    uint64_t lastFrame = 0;
    // Set once a watch line of the current frame has been read, and cleared when the frame number
    // changes.
    bool watchedThisFrame = false;
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        SCOPED_TRACE(line);
        auto j = nlohmann::ordered_json::parse(line);
        ASSERT_TRUE(j.is_object());
        std::vector<std::string> keys;
        for (auto& [k, _] : j.items()) keys.push_back(k);
        // Four common keys and at least one of the line's own. This has to be an ASSERT, since the
        // iterators at begin() + 4 below would otherwise run past the end of a shorter list.
        ASSERT_GE(keys.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
                  (std::vector<std::string>{"frame", "time", "real", "kind"}));
        const std::string kind = j["kind"];
        ++kinds[kind];
        // What follows the common keys depends on the kind. For most kinds the names and their
        // order are compared exactly; a service line is only checked for the two keys it must
        // have.
        std::vector<std::string> rest(keys.begin() + 4, keys.end());
        if (kind == "log")
            EXPECT_EQ(rest, (std::vector<std::string>{"level", "text"}));
        else if (kind == "event")
            EXPECT_EQ(rest, (std::vector<std::string>{"object", "machine", "name"}));
        else if (kind == "transition")
            EXPECT_EQ(rest, (std::vector<std::string>{"object", "machine", "from", "to"}));
        else if (kind == "watch")
            EXPECT_EQ(rest, (std::vector<std::string>{"path", "value"}));
        else if (kind == "service")
            EXPECT_TRUE(j.contains("service") && j.contains("call"));
        else
            ADD_FAILURE() << "unexpected kind " << kind;

        // Watches come after the frame's other lines.
        const uint64_t frame = j["frame"];
        // A new frame may again start with logs, events and transitions, so the flag is cleared
        // before the line's own kind is looked at.
        if (frame != lastFrame) watchedThisFrame = false;
        lastFrame = frame;
        if (kind == "watch")
            watchedThisFrame = true;
        else
            EXPECT_FALSE(watchedThisFrame);
        // Collects the whole line and not just the value, because the frame number of the last one
        // is checked as well.
        if (kind == "watch" && j["path"] == "Story.StateMachine:Main.Visits") visits.push_back(j);
    }
    // 4 s at the default 1/60 s a frame gives 240 frames.
    const int frames = 240;
    // Two watched paths, each written once a frame, make 480 lines whether or not the value has
    // changed.
    EXPECT_EQ(kinds["watch"], 2 * frames);
    EXPECT_GT(kinds["log"], 0);
    EXPECT_GT(kinds["event"], 0);
    EXPECT_GT(kinds["transition"], 0);
    // An ASSERT, because front() and back() below need at least one element.
    ASSERT_EQ(visits.size(), static_cast<size_t>(frames));
    EXPECT_EQ(visits.front()["value"], 0);
    EXPECT_EQ(visits.back()["value"], 2);
    // The last frame carries the number 240, so frames are counted from 1 and the final frame is
    // traced too.
    EXPECT_EQ(visits.back()["frame"], frames);
}

TEST_F(Runner, ABadFileEndsTheRunWithItsError) {
    struct Row {
        const char* name;
        // Applied to options that would run as they are, so the status and the message come from
        // this one change.
        std::function<void(runner::Options&)> change;
        // Fragments that must all appear somewhere in the error output. Their order is not
        // checked, and full messages are not spelled out because they contain temporary paths.
        std::vector<std::string> expected;
        // 1 where the scene or the input script is at fault, 2 where a --watch path given in the
        // options is.
        int status;
    };
    const auto badScene = Write("bad.scene.json", R"({"objects": [{"name": "A", "colour": 1}]})");
    const auto brokenScene = Write("broken.scene.json", "{\n  \"objects\": [\n");
    const auto badScript = Write("bad.input.json", R"({"events": [{"time": 1, "jump": true}]})");
    const auto wrongTime = Write("wrong-time.input.json", R"({"events": [{"time": "1", "focus": true}]})");
    // The valid event sits between two bad ones. The expected numbers 0 and 2 show that reading
    // goes on after the first error and that the index counts the good events as well.
    const auto twoBad =
        Write("two-bad.input.json",
              R"({"events": [{"time": 1, "jump": true}, {"time": 2, "focus": true}, {"time": 3, "pause": 1}]})");
    // These events are well formed and fail only when checked against the scene: an absent object,
    // machine, component and input action, and an argument that SendEvent does not accept. One run
    // has to report all five.
    const auto missingRefs = Write("refs.input.json", R"({"events": [
        {"time": 0.1, "place": {"object": "Nobody", "position": [0, 0, 0]}},
        {"time": 0.2, "send": {"object": "Story", "machine": "Side", "event": "GO"}},
        {"time": 0.3, "call": {"object": "Story", "component": "CCSlopeSlide", "entry": "Jump"}},
        {"time": 0.4, "call": {"object": "Story", "component": "StateMachine", "entry": "SendEvent", "arg": 3}},
        {"time": 0.5, "action": {"name": "Levitate"}}]})");
    const std::vector<Row> rows = {
        {"missing scene",
         [&](runner::Options& o) { o.scene = (TempDir() / "absent.scene.json").string(); },
         {"absent.scene.json", "cannot be read: No such file or directory"},
         1},
        {"folder as scene", [&](runner::Options& o) { o.scene = TempDir().string(); }, {"is a directory"}, 1},
        {"scene with an unknown key",
         [&](runner::Options& o) { o.scene = badScene.string(); },
         {"bad.scene.json", "object \"A\"", "unknown key \"colour\""},
         1},
        {"malformed scene",
         [&](runner::Options& o) { o.scene = brokenScene.string(); },
         {"broken.scene.json:3:", "malformed JSON"},
         1},
        {"missing input script",
         [&](runner::Options& o) { o.input = (TempDir() / "absent.input.json").string(); },
         {"absent.input.json", "No such file or directory"},
         1},
        {"input script with an unknown kind",
         [&](runner::Options& o) { o.input = badScript.string(); },
         {"bad.input.json", "event 0", "unknown kind \"jump\""},
         1},
        {"script with a time of the wrong type",
         [&](runner::Options& o) { o.input = wrongTime.string(); },
         {"wrong-time.input.json", "event 0", "time", "a string"},
         1},
        {"script with two bad events",
         [&](runner::Options& o) { o.input = twoBad.string(); },
         {"two-bad.input.json: event 0: unknown kind \"jump\"\n",
          "two-bad.input.json: event 2: pause: expected a bool"},
         1},
        {"script naming what the scene lacks",
         [&](runner::Options& o) { o.input = missingRefs.string(); },
         {"refs.input.json: event 0: no object \"Nobody\"",
          "refs.input.json: event 1: no state machine \"Side\" on \"Story\"",
          "refs.input.json: event 2: no CCSlopeSlide on \"Story\"",
          "refs.input.json: event 3: call StateMachine.SendEvent: argument:",
          "refs.input.json: event 4: no input action \"Levitate\""},
         1},
        {"bad watch", [&](runner::Options& o) { o.watches = {"Story"}; }, {"--watch Story"}, 2},
        {"watch of a missing object",
         [&](runner::Options& o) { o.watches = {"Nobody.Transform.position"}; },
         {"--watch Nobody.Transform.position: no object \"Nobody\""},
         2},
        {"watch of a missing component",
         [&](runner::Options& o) { o.watches = {"Story.Camera.fieldOfView"}; },
         {"no Camera on \"Story\""},
         2},
        {"watch of a missing field",
         [&](runner::Options& o) { o.watches = {"Story.Transform.colour"}; },
         {"Transform has no field \"colour\""},
         2},
        {"watch of a missing variable",
         [&](runner::Options& o) { o.watches = {"Story.StateMachine:Main.Nope"}; },
         {"state machine \"Main\" has no variable \"Nope\""},
         2},
        {"watch of a missing machine",
         [&](runner::Options& o) { o.watches = {"Story.StateMachine:Side.Visits"}; },
         {"no state machine \"Side\" on \"Story\""},
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh options for each row, so that one row's change does not carry over. The preference
        // path stays the same, so a file written by an earlier row would be noticed as well.
        runner::Options o = Sample(1);
        row.change(o);
        EXPECT_EQ(Run(o), row.status);
        // Each fragment is searched from the start of the text, and the whole error output is
        // printed if one is not found.
        for (const auto& part : row.expected) EXPECT_NE(err.str().find(part), std::string::npos) << err.str();
        EXPECT_EQ(out.str().find("transition"), std::string::npos);  // nothing ran
        EXPECT_FALSE(std::filesystem::exists(o.prefs)) << "a run that did not start wrote the preference file";
    }
}

TEST_F(Runner, ErrorsLoggedWhileTheSceneRunsAreCountedAndFailAStrictRun) {
    // One state whose two actions both log at level 2, which the runner counts as errors, hence
    // the 2 in the expected message.
    const auto scene = Write("noisy.scene.json", R"({"objects": [{"name": "A", "components": [
        {"type": "StateMachine", "fields": {"name": "M", "start": "S", "states": [{"name": "S", "actions": [
            {"type": "DebugLog", "params": {"text": "first", "level": 2}},
            {"type": "DebugLog", "params": {"text": "second", "level": 2}}]}]}}]}]})");
    // No input script is set, so the scene runs without one.
    runner::Options o;
    o.scene = scene.string();
    o.prefs = (TempDir() / "prefs.json").string();
    o.seconds = 0.1;
    // Without strict, logged errors are summed up in the error output but the status stays 0.
    EXPECT_EQ(Run(o), 0) << err.str();
    EXPECT_NE(err.str().find("2 errors were logged while the scene ran"), std::string::npos) << err.str();
    // The same scene and options with just this flag changed, so the status of 1 is due to it
    // alone.
    o.strict = true;
    EXPECT_EQ(Run(o), 1);
    EXPECT_NE(err.str().find("2 errors were logged"), std::string::npos) << err.str();

    // A quiet scene passes a strict run and says nothing.
    o.scene = Write("quiet.scene.json", R"({"objects": [{"name": "A"}]})").string();
    // The strict flag is still set from above, and a scene that logs no error ends with status 0.
    EXPECT_EQ(Run(o), 0) << err.str();
    EXPECT_EQ(err.str(), "");
}

TEST_F(Runner, AScriptEventAfterTheRunsEndIsReported) {
    runner::Options o;
    o.scene = Write("quiet.scene.json", R"({"objects": [{"name": "A"}]})").string();
    // With an end at 1 s, the event at 0.5 s plays and the one at 3 s does not. The message must
    // name index 1, counted over all events of the script.
    o.input =
        Write("late.input.json", R"({"events": [{"time": 0.5, "focus": false}, {"time": 3, "focus": true}]})").string();
    o.prefs = (TempDir() / "prefs.json").string();
    o.seconds = 1;
    EXPECT_EQ(Run(o), 0) << err.str();
    // The whole text is compared, so a remark about the event that did play would fail the test.
    // With a single late event the sentence is in the singular, unlike the one for the sample
    // scene.
    EXPECT_EQ(err.str(),
              "warning: " + o.input + ": event 1 at 3 s comes after the run's end at 1 s and does not play\n");
}

TEST_F(Runner, AWatchReadsItsFieldEveryFrameAndNullOnceTheObjectIsGone) {
    const auto scene = Write("gone.scene.json", R"({"objects": [{"name": "A", "position": [1, 2, 3]}]})");
    // The load at 0.05 s falls about halfway through the run of 0.1 s and replaces the scene that
    // holds A with one that holds only B.
    const auto script = Write("gone.input.json", R"({"events": [{"time": 0.05, "load": "gone-next.scene.json"}]})");
    // Has to exist before the run, as the script's load refers to it by bare file name; it lies in
    // the same folder as the script.
    Write("gone-next.scene.json", R"({"objects": [{"name": "B"}]})");
    runner::Options o;
    o.scene = scene.string();
    o.input = script.string();
    o.prefs = (TempDir() / "prefs.json").string();
    o.trace = (TempDir() / "trace.jsonl").string();
    o.watches = {"A.Transform.position"};
    o.seconds = 0.1;
    ASSERT_EQ(Run(o), 0) << err.str();
    std::ifstream in(o.trace);
    std::vector<nlohmann::json> values;
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line);
        if (j["kind"] == "watch") values.push_back(j["value"]);
    }
    // 0.1 s at 1/60 s a frame is 6 frames. The watch still writes a line in frames where its
    // object no longer exists.
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values.front(), nlohmann::json::parse("[1.0, 2.0, 3.0]"));
    // A is found when the run starts, so the path is accepted. Losing the object later gives null
    // and does not stop the run, in contrast to a path that is wrong from the start.
    EXPECT_TRUE(values.back().is_null());
}

// The examples of the formats document load and play as the document says.
TEST_F(Runner, TheFormatsDocumentsExamplesWork) {
    std::ifstream doc(SourceDir() / "docs" / "formats.md");
    ASSERT_TRUE(doc) << "docs/formats.md";
    std::vector<std::string> blocks;
    std::string line, block;
    // True between an opening json fence and the next bare fence. Fences of other languages never
    // set it, so their contents are skipped.
    bool in = false;
    while (std::getline(doc, line)) {
        if (line == "```json") {
            in = true;
            block.clear();
        } else if (in && line == "```") {
            in = false;
            blocks.push_back(block);
        } else if (in) {
            // getline drops the newline, so it is put back to keep the example's line structure.
            block += line + "\n";
        }
    }
    // The position in the document decides the use: the first json block is the scene and the
    // second the input script. Moving or inserting a block there changes what is tested here.
    ASSERT_GE(blocks.size(), 2u);
    runner::Options o;
    o.scene = Write("example.scene.json", blocks[0]).string();
    o.prefs = (TempDir() / "prefs.json").string();
    o.trace = (TempDir() / "trace.jsonl").string();
    // The watch also checks that the example has this variable, since a path that cannot be
    // resolved ends the run with status 2.
    o.watches = {"Player.StateMachine:Motion.Landed"};
    o.seconds = 2;
    // An error logged by the example would otherwise leave the status at 0 and go unnoticed.
    o.strict = true;
    ASSERT_EQ(Run(o), 0) << err.str();
    ExpectInOrder(Lines(), {"transition Player [Motion] (start) -> Air", "event Player [Motion] GROUNDED",
                            "transition Player [Motion] Air -> Ground", "info: landed"});
    engine::InputScript script;
    // The second example is loaded on its own and not played, so the names in it are not checked
    // against the first example's scene.
    EXPECT_EQ(script.LoadJson(engine::Json::parse(blocks[1]), "example.input.json", TempDir()), "");
}

TEST_F(Runner, EveryRegisteredTypeCanBeDescribed) {
    std::ostringstream list;
    runner::ListTypes(list);
    int described = 0;
    for (const auto& t : engine::Types().All()) {
        SCOPED_TRACE(t->name);
        // The space before and the newline after make the whole name match, so a type whose name
        // is part of a longer one is not counted as listed.
        EXPECT_NE(list.str().find(" " + t->name + "\n"), std::string::npos);
        std::ostringstream text, error;
        ASSERT_EQ(runner::Describe(t->name, text, error), 0) << error.str();
        // Looks for the form that Describe prints: two spaces, the name and a colon for a field,
        // or an opening bracket for an entry.
        for (const auto& f : t->fields) EXPECT_NE(text.str().find("  " + f.name + ": "), std::string::npos) << f.name;
        for (const auto& e : t->entries) EXPECT_NE(text.str().find("  " + e.name + "("), std::string::npos) << e.name;
        ++described;
    }
    // Guards the loop itself: with an empty or barely filled registry it would pass without having
    // checked much.
    EXPECT_GT(described, 100);

    std::ostringstream text, error;
    ASSERT_EQ(runner::Describe("IntCompare", text, error), 0);
    // The heading and the first parameter are searched as one piece, so integer1 has to be the
    // first line under "parameters:".
    EXPECT_NE(text.str().find("parameters:\n  integer1: int parameter = 0\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("events:\n  equal: event"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("  everyFrame: bool = false\n"), std::string::npos) << text.str();
    // An unknown name gives status 2, like other mistakes in the options, and its message goes to
    // the error stream.
    EXPECT_EQ(runner::Describe("NoSuchType", text, error), 2);
    EXPECT_NE(error.str().find("no type \"NoSuchType\""), std::string::npos);
}

TEST_F(Runner, OptionsAreParsed) {
    struct Row {
        // The arguments without the program name, which the loop below puts in front.
        std::vector<const char*> args;
        std::string error;  // empty: parses
        // Null in the rows that expect an error, as the options are of no interest there.
        std::function<void(const runner::Options&)> check;
    };
    // Several rows sit at a limit. 18446744073709551615 is the largest 64-bit seed and one more is
    // refused. 1e300 seconds is a valid number but far too many frames, 1e999 does not fit a
    // double, and 0.001 s is shorter than one frame of 1/60 s.
    const std::vector<Row> rows = {
        {{"s.json"},
         "",
         [](const runner::Options& o) {
             EXPECT_EQ(o.scene, "s.json");
             EXPECT_EQ(o.seconds, 10);
             EXPECT_DOUBLE_EQ(o.dt, 1.0 / 60.0);
             EXPECT_EQ(o.seed, 12345u);
             // Parsing leaves the path empty when none is given; the run then falls back to the
             // default preference file.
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
             // A repeated --watch adds to the list and keeps the order given, where the other
             // options hold a single value.
             EXPECT_EQ(o.watches, (std::vector<std::string>{"A.Transform.position", "B.StateMachine:M.X"}));
         }},
        {{"--help"}, "", [](const runner::Options& o) { EXPECT_TRUE(o.help); }},
        {{}, "no scene given", nullptr},
        {{"a.json", "b.json"}, "only one scene", nullptr},
        {{"s.json", "--seconds=2", "--dt=0.5", "--seed=9", "--strict"},
         "",
         [](const runner::Options& o) {
             // The form with an equals sign must give the same result as a separate argument.
             EXPECT_EQ(o.seconds, 2);
             EXPECT_EQ(o.dt, 0.5);
             EXPECT_EQ(o.seed, 9u);
             EXPECT_TRUE(o.strict);
         }},
        {{"s.json", "--seed", "18446744073709551615"},
         "",
         [](const runner::Options& o) { EXPECT_EQ(o.seed, 18446744073709551615u); }},
        {{"--list-types"}, "", [](const runner::Options& o) { EXPECT_TRUE(o.listTypes); }},
        {{"--describe", "CCSlopeSlide"}, "", [](const runner::Options& o) { EXPECT_EQ(o.describe, "CCSlopeSlide"); }},
        {{"s.json", "--bogus"}, "not expected: --bogus", nullptr},
        {{"s.json", "--dt"}, "--dt: 1 required", nullptr},
        {{"s.json", "--dt", "0"}, "--dt: not a valid number", nullptr},
        {{"s.json", "--dt", "1e-300"}, "--dt: not a valid number: 1e-300", nullptr},
        {{"s.json", "--dt", "20"}, "--dt: not a valid number: 20", nullptr},
        {{"s.json", "--seconds=-1"}, "--seconds: not a valid number", nullptr},
        {{"s.json", "--seconds", "ten"}, "--seconds: not a valid number", nullptr},
        {{"s.json", "--seconds", "1e300"}, "would run more than 100000000 frames", nullptr},
        {{"s.json", "--seconds", "1e999"}, "--seconds: not a valid number", nullptr},
        {{"s.json", "--seconds", "0.001"}, "no frame would run", nullptr},
        {{"s.json", "--seed", "x"}, "--seed: not a valid number", nullptr},
        {{"s.json", "--seed=-1"}, "--seed: not a valid number: -1", nullptr},
        {{"s.json", "--seed", "18446744073709551616"}, "--seed: not a valid number", nullptr},
        {{"s.json", "--watch", "A.Transform.position"}, "--watch needs --trace", nullptr},
    };
    for (const Row& row : rows) {
        // ParseOptions takes its input as main does, so the first entry is the program name and is
        // not read as a scene.
        std::vector<const char*> argv = {"hollowlight-run"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        std::string joined;
        for (auto* a : row.args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        runner::Options o;
        const std::string error = runner::ParseOptions(static_cast<int>(argv.size()), argv.data(), o);
        // For rows that must parse, the returned text has to be empty; for the others, a fragment
        // of the message is enough.
        if (row.error.empty()) {
            EXPECT_EQ(error, "");
            if (row.check) row.check(o);
        } else {
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        }
    }
    // The help names every option.
    for (const char* option : {"--input", "--seconds", "--dt", "--prefs", "--seed", "--trace", "--watch", "--strict",
                               "--list-types", "--describe", "--help"})
        EXPECT_NE(runner::Usage().find(option), std::string::npos) << option;
}

// The last value the trace file holds for a watched path.
nlohmann::ordered_json LastWatched(const std::string& traceFile, const std::string& path) {
    // Starts as JSON null and stays so if the path never occurs. Callers therefore check for an
    // array before they index the result.
    nlohmann::ordered_json last;
    std::ifstream in(traceFile);
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::ordered_json::parse(line);
        // Each match overwrites the one before, so the value left at the end is that of the last
        // frame traced.
        if (j["kind"] == "watch" && j["path"] == path) last = j["value"];
    }
    return last;
}

TEST_F(Runner, WhatTakesTheMainCameraAtCreationFindsItBeforeOrAfterItInTheFile) {
    // The camera is turned by 70 degrees about the vertical axis, a value that neither of the two
    // followers has by itself.
    const std::string cam = R"({ "name": "Cam", "rotation": [0, 70, 0],
        "components": [ { "type": "Camera", "fields": { "main": true } } ] })";
    const std::string model = R"({ "name": "Model", "components": [ { "type": "CameraYawFollower" } ] },
        { "name": "Sprite", "components": [ { "type": "AlwaysVisibleSprite" } ] })";
    // Objects are created from the list in the scene, so both orders are tried: with the camera
    // last, the followers come before the camera they need.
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
            // Element 1 is the turn about the vertical axis, which both objects have to take over
            // from the camera.
            EXPECT_NEAR(turn[1].get<double>(), 70, 1e-3);
        }
    }
}

TEST_F(Runner, AWheelRestsOnALongFloorFarFromItsCentre) {
    // A 1.5 km floor whose centre is 300 m away; at rest the suspension sits at its target, half of
    // 0.3 m compressed under a wheel of radius 0.4.
    runner::Options o;
    // The floor is 1 m thick and centred at -0.5, so its top is at height 0. Along z it reaches
    // from -450 to 1050, and the body at 0 stands well inside. The wheel has no offset, so the
    // body's height is the wheel's mounting height.
    o.scene = Write("floor.scene.json", R"({ "settings": { "fixedDeltaTime": 0.02 }, "objects": [
        { "name": "Floor", "position": [0, -0.5, 300], "colliders": [ { "shape": "box", "size": [40, 1, 1500] } ] },
        { "name": "Body", "position": [0, 0.6, 0], "components": [
            { "type": "Rigidbody", "fields": { "mass": 100, "angularDrag": 10 } } ],
          "children": [ { "name": "Wheel", "components": [
            { "type": "WheelCollider", "fields": { "radius": 0.4, "suspensionDistance": 0.3 } } ] } ] } ] })")
                  .string();
    o.seconds = 3;
    // Equal to the scene's fixedDeltaTime, which gives one physics step a frame and 150 steps over
    // the 3 s.
    o.dt = 0.02;
    o.prefs = (TempDir() / "prefs.json").string();
    o.trace = (TempDir() / "floor.jsonl").string();
    o.watches = {"Body.Transform.position"};
    ASSERT_EQ(Run(o), 0) << err.str();
    const auto position = LastWatched(o.trace, "Body.Transform.position");
    ASSERT_TRUE(position.is_array()) << position.dump();
    // 0.4 of radius and 0.15 of remaining suspension make 0.55. The body starts at 0.6, so it has
    // to settle onto the spring to come within 0.02.
    EXPECT_NEAR(position[1].get<double>(), 0.4 + 0.15, 0.02);
}

TEST_F(Runner, ThePreferenceFileDefaultsToTheUsersDataFolderAndIsCreated) {
    {
        // The variable takes precedence. The folder need not exist, as only the path is formed
        // here.
        ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(runner::DefaultPrefsFile(), "/data/home/hollowlight/prefs.json");
    }
    {
        // Unset, so the path is built from HOME. The inner scopes put the variables back before
        // the next case starts.
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(runner::DefaultPrefsFile(), "/home/player/.local/share/hollowlight/prefs.json");
    }
    {
        // Set but empty counts as unset; taken literally it would give a path starting at the root
        // folder.
        ScopedEnv xdg("XDG_DATA_HOME", "");
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(runner::DefaultPrefsFile(), "/home/player/.local/share/hollowlight/prefs.json");
    }

    // A scene that saves nothing still leaves the file in place.
    ScopedEnv xdg("XDG_DATA_HOME", TempDir().c_str());
    // prefs is left empty on purpose, so the run has to work out the default path from the
    // variable set above and create the hollowlight folder in it.
    runner::Options o;
    o.scene = Write("quiet.scene.json", R"({"objects": [{"name": "A"}]})").string();
    o.seconds = 0.1;
    ASSERT_EQ(Run(o), 0) << err.str();
    const auto file = TempDir() / "hollowlight" / "prefs.json";
    EXPECT_TRUE(std::filesystem::exists(file));
    engine::PrefsStore prefs;
    // Existing is not enough: the file also has to open as a valid preference file.
    EXPECT_EQ(prefs.Open(file), "");
}

}  // namespace
