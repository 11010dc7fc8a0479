/*
 * Drives the simulated games service through a test world and checks what it records and what it
 * calls back. A call made on the main thread is handed to a client thread at the frame's end,
 * posted back from there, and its callback runs on the main thread in a later frame. Results,
 * delay and holding are set on the service directly or by an input script, and they have to be set
 * before the calls they should affect.
 */
#include "engine/services/games_service.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "engine/files/input_script.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::SignInStatus;
using engine::SimulatedGamesService;

class SimulatedGamesServiceThreads : public test::WorldTest {
protected:
    // Looked up on each call, so after ResetWorld it gives the service of the current world.
    SimulatedGamesService& Games() { return World().Module<SimulatedGamesService>(); }
};

TEST_F(SimulatedGamesServiceThreads, CallbackIsPostedFromTheClientThreadAndRunsOnTheMainThreadNextFrame) {
    Step();
    const auto mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    int runs = 0;
    const uint64_t calledIn = World().FrameCount();
    uint64_t ranIn = 0;
    Games().Authenticate([&](SignInStatus s) {
        EXPECT_EQ(s, SignInStatus::Success);
        ranOn = std::this_thread::get_id();
        ranIn = World().FrameCount();
        ++runs;
    });
    // Read before the step that hands the callback over, so that waiting for one more post means
    // waiting for this callback.
    const size_t postedBefore = World().MainThread().PostedCount();
    Step();  // the frame's end hands the callback to the client thread
    EXPECT_EQ(runs, 0);
    // Without this wait the next Step could begin before the client thread has posted, and the
    // callback would miss the frame that the test expects.
    ASSERT_TRUE(World().MainThread().WaitForPosted(postedBefore + 1, std::chrono::seconds(5)));
    EXPECT_NE(Games().ClientThread(), mainThread);
    Step();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, mainThread);
    // The first Step after the call only hands the callback over and the second runs it, hence two
    // frames: a call made at count 5 runs at count 7.
    EXPECT_EQ(ranIn, calledIn + 2);
}

TEST_F(SimulatedGamesServiceThreads, ScriptedResultsReachTheirCallbacks) {
    struct Row {
        SimulatedGamesService::SignInResult signIn;
        bool report;
        SignInStatus expectedStatus;
    };
    const std::vector<Row> rows = {
        {SimulatedGamesService::SignInResult::Success, true, SignInStatus::Success},
        {SimulatedGamesService::SignInResult::Failure, false, SignInStatus::InternalError},
        {SimulatedGamesService::SignInResult::Cancel, true, SignInStatus::Canceled},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.expectedStatus));
        // Gives each row its own world, so results scripted for one row cannot reach the next.
        ResetWorld();
        Games().SetSignInResult(row.signIn);
        Games().SetReportResult(row.report);
        SignInStatus status{};
        // -1 marks a callback that has not run, since a bool can only store 0 or 1 here.
        int progressResult = -1, scoreResult = -1;
        Games().Authenticate([&](SignInStatus s) { status = s; });
        Games().ReportProgress("ach", 100.0, [&](bool ok) { progressResult = ok; });
        Games().ReportScore(5000, "board", [&](bool ok) { scoreResult = ok; });
        Step();
        Step();
        EXPECT_EQ(status, row.expectedStatus);
        EXPECT_EQ(progressResult, row.report ? 1 : 0);
        EXPECT_EQ(scoreResult, row.report ? 1 : 0);
    }
}

TEST_F(SimulatedGamesServiceThreads, DelayCountsRealSecondsAndIgnoresTheTimeScale) {
    // At scale 0 scaled time stands still, so a delay measured in it would never end.
    World().SetTimeScale(0.f);
    Games().SetDelay(0.5);
    bool done = false;
    Games().Authenticate([&](SignInStatus) { done = true; });
    // 0.45 s is still short of the 0.5 s delay; the further 0.1 s brings the total to 0.55 s, past
    // the delay.
    StepFor(0.45f, 0.05f);
    EXPECT_FALSE(done);
    StepFor(0.1f, 0.05f);
    EXPECT_TRUE(done);
}

TEST_F(SimulatedGamesServiceThreads, HeldCallbacksWaitForRelease) {
    Games().SetHold(true);
    std::vector<int> order;
    Games().ReportProgress("a", 100.0, [&](bool) { order.push_back(1); });
    Games().ReportScore(1, "b", [&](bool) { order.push_back(2); });
    // A whole second passes with no delay set, so it is the hold alone that keeps both callbacks
    // back.
    StepFor(1.f);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(Games().HeldCount(), 2u);
    Games().ReleaseHeld();
    // Releasing empties the held list at once. The callbacks are checked after one more frame, and
    // in the order of their calls.
    EXPECT_EQ(Games().HeldCount(), 0u);
    Step();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(SimulatedGamesServiceThreads, EveryCallIsRecordedAndTraced) {
    Games().Activate();
    // A null callback is accepted, and the call is recorded like one that has a callback.
    Games().Authenticate(nullptr);
    Games().ReportProgress("ach_1", 100.0, nullptr);
    Games().ReportScore(1199000, "board_1", [](bool) {});
    Games().ShowLeaderboardUI("board_1");
    Games().ShowAchievementsUI();
    // Comparing whole lists checks the order and the absence of extra entries as well as the
    // contents. The service's own record and the trace must both match it.
    const std::vector<engine::Json> expected = {
        {{"call", "activate"}, {"service", "games"}},
        {{"call", "authenticate"}, {"service", "games"}},
        {{"call", "reportProgress"}, {"id", "ach_1"}, {"progress", 100.0}, {"service", "games"}},
        {{"call", "reportScore"}, {"board", "board_1"}, {"value", 1199000}, {"service", "games"}},
        {{"call", "showLeaderboard"}, {"board", "board_1"}, {"service", "games"}},
        {{"call", "showAchievements"}, {"service", "games"}},
    };
    EXPECT_EQ(Games().Calls(), expected);
    EXPECT_EQ(services, expected);
    EXPECT_TRUE(Games().Activated());
    EXPECT_EQ(Games().CountCalls("reportScore"), 1);
}

TEST_F(SimulatedGamesServiceThreads, PendingCallbacksDieWithTheWorld) {
    int runs = 0;
    // Far longer than the single frame stepped below, so the callback is still pending when the
    // world is reset.
    Games().SetDelay(10);
    Games().Authenticate([&](SignInStatus) { ++runs; });
    Step();
    ResetWorld();  // joins the client thread; nothing is called
    Step();
    EXPECT_EQ(runs, 0);
}

TEST_F(SimulatedGamesServiceThreads, InputScriptKindGamesScriptsLaterCalls) {
    engine::InputScript script;
    ASSERT_EQ(script.LoadJson(engine::Json::parse(R"({"events": [
        {"time": 0.1, "games": {"signIn": "cancel", "report": "failure", "delay": 0.2}}]})"),
                              "t.input.json", {}),
              "");
    World().Module<engine::ScriptPlayer>().Play(std::move(script));
    // Steps past the event at 0.1 s before the calls are made, because the scripted results apply
    // to calls that come after it.
    StepFor(0.2f);
    SignInStatus status = SignInStatus::Success;
    int report = -1;
    Games().Authenticate([&](SignInStatus s) { status = s; });
    Games().ReportScore(1, "b", [&](bool ok) { report = ok; });
    // The calls carry the scripted delay of 0.2 s: after 0.15 s nothing has arrived, after 0.25 s
    // both results have.
    StepFor(0.15f);
    EXPECT_EQ(report, -1);  // still within the delay
    StepFor(0.1f);
    EXPECT_EQ(status, SignInStatus::Canceled);
    EXPECT_EQ(report, 0);
}

TEST_F(SimulatedGamesServiceThreads, InputScriptKindGamesRejectsBadValues) {
    struct Row {
        const char* event;
        const char* error;
    };
    // The rows cover a wrong word, a wrong type, a number out of range, an unknown key and a value
    // that is not an object.
    const std::vector<Row> rows = {
        {R"({"signIn": "maybe"})", "signIn: expected"}, {R"({"report": true})", "report: expected"},
        {R"({"delay": -1})", "delay: expected"},        {R"({"wait": 1})", "unknown key \"wait\""},
        {R"("success")", "expected an object"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        engine::InputScript script;
        // The first row becomes {"events": [{"time": 0, "games": {"signIn": "maybe"}}]}, so the
        // games value is the one bad part and the error must name event 0.
        std::string text = std::string(R"({"events": [{"time": 0, "games": )") + row.event + "}]}";
        std::string error = script.LoadJson(engine::Json::parse(text), "bad.input.json", {});
        EXPECT_NE(error.find("bad.input.json: event 0: games: "), std::string::npos) << error;
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

}  // namespace
