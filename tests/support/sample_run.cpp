/*
 * Plays the sample scene through the runner once per test binary and keeps the outcome for the
 * tests that ask for it. PlayedSample starts the run on first use, Play collects exit status,
 * output, trace and preferences, and Watched picks one watched value out of the trace. The run's
 * files live in a temporary folder that lasts until the program ends.
 */
#include "tests/support/sample_run.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "apps/runner.h"
#include "tests/support/world_fixture.h"

namespace test {
namespace {

// The folder of the shared run, removed when the binary ends.
struct SampleFolder {
    // The process id keeps test binaries running at the same time out of each other's folders.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("hollowlight-sample-" + std::to_string(::getpid()));
    SampleFolder() {
        // An earlier process with the same id may have left files behind, and old preferences
        // would change how the menu starts.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~SampleFolder() {
        std::error_code ec;
        // The overload with an error code doesn't throw on a failed removal, which in a destructor
        // would end the program.
        std::filesystem::remove_all(dir, ec);
    }
};

SampleOutcome Play(const std::filesystem::path& source) {
    // Static, so the folder outlives this call and prefsFile still names an existing file when a
    // test opens it.
    static const SampleFolder folder;
    runner::Options o;
    o.scene = (source / "scenes" / "sample.scene.json").string();
    o.input = (source / "scenes" / "sample.input.json").string();
    o.config = (source / "config").string();
    o.prefs = (folder.dir / "sample-prefs.json").string();
    o.trace = (folder.dir / "sample.trace.jsonl").string();
    o.watches = SampleWatches();
    o.seconds = 12;
    std::ostringstream out, err;
    SampleOutcome run;
    run.status = runner::Run(o, out, err);
    run.output = out.str();
    run.error = err.str();
    run.prefsFile = o.prefs;
    std::ifstream trace(o.trace);
    // Exceptions are off: a line that isn't JSON becomes a discarded value, which Watched skips by
    // its is_object check.
    for (std::string line; std::getline(trace, line);) run.trace.push_back(engine::Json::parse(line, nullptr, false));
    engine::Json prefs;
    // An empty string means the file was read; otherwise prefs keeps its initial value.
    if (engine::ReadJsonFile(run.prefsFile, prefs).empty()) run.prefs = prefs["entries"];
    return run;
}

}  // namespace

// Returns pairs of frame and value in the order of the trace, or an empty list if the path was
// never watched.
std::vector<std::pair<int, engine::Json>> SampleOutcome::Watched(const std::string& path) const {
    std::vector<std::pair<int, engine::Json>> values;
    for (const engine::Json& j : trace)
        if (j.is_object() && j.value("kind", "") == "watch" && j.value("path", "") == path)
            values.emplace_back(j["frame"].get<int>(), j["value"]);
    return values;
}

const std::vector<std::string>& SampleWatches() {
    static const std::vector<std::string> watches = {"Car.Transform.position", "MinimapCamera.Transform.position",
                                                     "RangeView.FirstPersonAim.verticalAxis",
                                                     "Weapon.StateMachine:Fire.Mag", "Weapon.StateMachine:Fire.Inv"};
    return watches;
}

const SampleOutcome& WorldTest::PlayedSample() {
    static const SampleOutcome run = Play(SourceDir());
    // Checked on each call, not just the first, so every test that uses a failed run reports it.
    EXPECT_EQ(run.status, 0) << run.error;
    return run;
}

}  // namespace test
