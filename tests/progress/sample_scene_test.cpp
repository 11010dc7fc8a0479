// The sample scene played as the runner plays it: the story reaches an ending with the simulated
// games service signed in.
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/runner.h"
#include "tests/progress/progress_fixture.h"
#include "tests/support/sample_run.h"

namespace {

// Plays the sample through the runner and judges it by what a run leaves behind: its text output,
// its preference file and its trace.
class SampleSceneThreads : public test::ProgressTest {
protected:
    // Without a trace path nothing is watched. With one, the text of the ending menu is watched,
    // and its values appear in the trace as lines of kind "watch".
    std::string RunSample(double seconds, const std::filesystem::path& trace = {}) {
        runner::Options o = SampleOptions();
        o.seconds = seconds;
        o.trace = trace.string();
        if (!trace.empty()) o.watches = {"EndingMenu.Text.text"};
        return RunScene(o);
    }
};

TEST_F(SampleSceneThreads, ReachesAnEndingStoresItsTimeUnlocksAndReportsTheScores) {
    const test::SampleOutcome& sample = PlayedSample();
    const std::string& out = sample.output;
    const auto& prefs = sample.prefs;
    const float ending = prefs["TRUEENDINGtime"]["value"].get<float>();
    EXPECT_NEAR(ending, 5.5f, 0.05f);  // started at 0.5 s, ended at 6 s
    EXPECT_EQ(prefs["ACH_achievement_true_salvation"]["value"], 1);
    // 5.5 s is far below the 1200 s limit, so any ending of the sample is also a fast finish.
    EXPECT_EQ(prefs["ACH_achievement_gotta_go_fast"]["value"], 1);
    EXPECT_EQ(prefs["Achievement_QUORVANE"]["value"], 1);
    // The score is made from whole seconds: 5.5 s is cut to 5 and sent as 5000. The keys stand in
    // alphabetical order because nlohmann sorts them, so the text can be matched as it is.
    EXPECT_NE(out.find("service {\"board\":\"" + progress::GPGSIds::leaderboard_escape +
                       "\",\"call\":\"reportScore\",\"service\":\"games\",\"value\":5000}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"board\":\"" + progress::GPGSIds::leaderboard_true_salvation + "\""), std::string::npos);
    EXPECT_NE(out.find("info: Счёт для true_salvation отправлен!"), std::string::npos);
    EXPECT_NE(out.find("info: Final achievement unlocked!"), std::string::npos);
}

TEST_F(SampleSceneThreads, TheNextRunShowsTheStoredEndingTime) {
    // The next start reads the preference file that the sample's run saved.
    std::filesystem::copy_file(PlayedSample().prefsFile, TempDir() / "sample-prefs.json");
    const auto trace = TempDir() / "trace.jsonl";
    // The story needs 6 s to reach its ending, so a time shown within 0.1 s can only come from the
    // store.
    RunSample(0.1, trace);
    std::ifstream in(trace);
    std::string line, shown;
    while (std::getline(in, line)) {
        auto j = engine::Json::parse(line);
        // Later lines replace earlier ones, so the last watched value is the one compared.
        if (j["kind"] == "watch") shown = j["value"].get<std::string>();
    }
    EXPECT_EQ(shown, "00:00:05");
}

TEST_F(SampleSceneThreads, AStoreThatCannotBeWrittenIsReportedOnceAndTheStoryGoesOn) {
    const auto blocker = TempDir() / "blocked";
    std::ofstream(blocker) << "x";
    runner::Options o = SampleOptions();
    o.prefs = (blocker / "prefs.json").string();
    // Long enough to pass the ending at 6 s and let the service's answers arrive.
    o.seconds = 8;
    const std::string out = RunScene(o);
    EXPECT_EQ(Occurrences(out, "error: could not save prefs file \"" + o.prefs + "\""), 1) << out;
    // Counts errors of any kind, so the failed save must be the sole one.
    EXPECT_EQ(Occurrences(out, "error:"), 1) << out;
    EXPECT_NE(out.find("info: Final achievement unlocked!"), std::string::npos) << out;
    EXPECT_NE(out.find("info: Счёт для true_salvation отправлен!"), std::string::npos) << out;
}

// A settings folder that was named but cannot be read is an error; when none is named and none is
// found, the runner only warns, as the next test shows.
TEST_F(SampleSceneThreads, AMissingSettingsFolderStopsTheRunner) {
    runner::Options o;
    o.scene = (SourceDir() / "scenes" / "sample.scene.json").string();
    o.config = (TempDir() / "nowhere").string();
    o.prefs = (TempDir() / "p.json").string();
    std::ostringstream out, err;
    EXPECT_NE(runner::Run(o, out, err), 0);
    EXPECT_NE(err.str().find("games_service_ids.json: cannot be read"), std::string::npos) << err.str();
}

TEST_F(SampleSceneThreads, WithoutAGivenFolderTheSettingsBesideTheSceneAreUsed) {
    // The settings folder of the current folder comes first, so the test runs in an empty one of
    // its own, wherever the tests were started.
    struct InFolder {
        // Initialised before the constructor's body runs, so it still holds the old folder.
        std::filesystem::path before = std::filesystem::current_path();
        explicit InFolder(const std::filesystem::path& dir) {
            std::filesystem::create_directories(dir);
            std::filesystem::current_path(dir);
        }
        // Goes back even when an ASSERT leaves the test early; otherwise later tests in this
        // process would run in the wrong folder.
        ~InFolder() { std::filesystem::current_path(before); }
    } inEmptyFolder(TempDir() / "cwd");
    ASSERT_FALSE(std::filesystem::exists("config"));
    // The folder is found one level up, next to the one that holds the scene.
    EXPECT_EQ(runner::SettingsFolder((SourceDir() / "scenes" / "sample.scene.json").string()),
              (SourceDir() / "config").string());
    // A folder of its own below the temporary one, so that no config lies beside it. An empty
    // result means that none was found.
    const auto lonely = TempDir() / "alone" / "lonely.scene.json";
    std::filesystem::create_directories(lonely.parent_path());
    std::ofstream(lonely) << R"({"objects": []})";
    EXPECT_EQ(runner::SettingsFolder(lonely.string()), "");
    runner::Options o;
    o.scene = lonely.string();
    o.prefs = (TempDir() / "p.json").string();
    o.seconds = 0.1;
    std::ostringstream out, err;
    // The run still succeeds without settings; the warning goes to the normal output.
    EXPECT_EQ(runner::Run(o, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("warning: No settings folder (config/) found"), std::string::npos) << out.str();
}

}  // namespace
