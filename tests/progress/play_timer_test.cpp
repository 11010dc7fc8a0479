/*
 * Checks how play time is formatted, counted, saved, reported and shown again. A running GameTimer
 * adds the world's time to its total, writes it to a text and a state machine variable, and saves
 * it about once a second. An ending method stores the time under the ending's own key, saves, and
 * then reports a possible fast finish and two scores through the manager. EndingTimeDisplay reads
 * those keys when its object is enabled. Start loads the stored total, so the tests fill the store
 * before the first Step and set the timer's fields after it.
 */
#include "progress/play_timer.h"

#include <cmath>
#include <fstream>
#include <limits>

#include "tests/progress/progress_fixture.h"

namespace {

using engine::LogLevel;
using progress::AchievementManager;
using progress::EndingTimeDisplay;
using progress::GameTimer;
using progress::GPGSIds;

TEST(PlayTimeFormat, CutsFractionsAndNeverCapsHours) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double seconds;
        const char* text;
    };
    // Each field is cut toward zero and keeps its own sign: 3661.5 gives 1 h, 1 min and 1 s, while
    // -3661 gives -01:-01:-01. Two digits are a minimum width, so 360000 s prints as 100 hours.
    // Infinite values stop at the limits of a 32-bit int.
    const std::vector<Row> rows = {
        {0, "00:00:00"},
        {59.9, "00:00:59"},
        {static_cast<float>(59.9f), "00:00:59"},
        {60, "00:01:00"},
        {3599.99, "00:59:59"},
        {3600, "01:00:00"},
        {3661.5, "01:01:01"},
        {360000, "100:00:00"},
        {-59.9, "00:00:-59"},
        {-3661, "-01:-01:-01"},
        {nan, "00:00:00"},
        // Saturated, never undefined.
        {inf, "2147483647:00:00"},
        {-inf, "-2147483648:00:00"},
        {1e300, "2147483647:"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        std::string text = progress::FormatTime(row.seconds);
        // rfind with position 0 tests for a prefix, so only the saturated hours are compared in
        // this row.
        if (row.seconds == 1e300) {
            EXPECT_EQ(text.rfind(row.text, 0), 0u) << text;  // the minutes of 1e300 are whatever fmod gives
        } else {
            EXPECT_EQ(text, row.text);
        }
    }
}

// Cuts toward zero, so -0.5 becomes 0 and not -1. Values outside the 64-bit range stop at its
// ends, where a plain cast would be undefined.
TEST(PlayTimeFormat, WholeSecondsCutAndSaturate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(progress::WholeSeconds(1199.9), 1199);
    EXPECT_EQ(progress::WholeSeconds(-0.5), 0);
    EXPECT_EQ(progress::WholeSeconds(nan), 0);
    EXPECT_EQ(progress::WholeSeconds(1e30), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(progress::WholeSeconds(-1e30), std::numeric_limits<int64_t>::min());
}

class GameTimerThreads : public test::ProgressTest {
protected:
    // Refers to components of the current world, so it must not be used once Restart has replaced
    // that world.
    struct Timer {
        GameTimer& timer;
        AchievementManager* manager;
    };
    // A timer on its own object, with a manager that is signed in when `withManager`.
    Timer SpawnTimer(bool withManager = true) {
        // StartManager takes the steps that sign-in needs, so the manager is ready before the
        // timer exists.
        AchievementManager* manager = withManager ? &StartManager() : nullptr;
        auto& timer = Spawn("Timer").AddComponent<GameTimer>();
        if (manager) timer.achievementManager = manager;
        // Runs the timer's start, which loads the stored total. A test that wants another total
        // assigns elapsedSeconds after this.
        Step();
        return {timer, manager};
    }
    // Copies the recorded reports for one board, in the order they were made.
    std::vector<engine::Json> ScoresOn(const std::string& board) const {
        std::vector<engine::Json> out;
        for (auto& s : Calls("reportScore"))
            if (s["board"] == board) out.push_back(s);
        return out;
    }
};

TEST_F(GameTimerThreads, FastFinishIsStrictlyUnderTheLimitAndScoresAreWholeSeconds) {
    struct Row {
        float elapsed;
        bool unlocks;
        int64_t value;
    };
    // Scores are in milliseconds but made from whole seconds: 1199.9 s is cut to 1199 and sent as
    // 1199000, not 1199900. The limit for the fast finish is 1200 s, and exactly 1200 no longer
    // counts.
    const std::vector<Row> rows = {{1199.9f, true, 1199000}, {1200.0f, false, 1200000}, {0.f, true, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.elapsed);
        Restart();
        // Keeps an unlock stored by an earlier row from passing for one made by this row.
        World().Prefs().DeleteAll();
        auto [timer, manager] = SpawnTimer();
        ASSERT_TRUE(manager->isSignedIn);
        // Drops the calls made up to sign-in, so the counts below belong to the ending alone.
        services.clear();
        timer.elapsedSeconds = row.elapsed;
        timer.TRUEENDINGtime();
        EXPECT_FALSE(timer.isRunning);
        EXPECT_EQ(CountReports(GPGSIds::achievement_gotta_go_fast), row.unlocks ? 1 : 0);
        EXPECT_EQ(StoredInt("ACH_achievement_gotta_go_fast"), row.unlocks ? 1 : 0);
        auto overall = ScoresOn(GPGSIds::leaderboard_escape);
        auto ending = ScoresOn(GPGSIds::leaderboard_true_salvation);
        // An ending reports to two boards, the overall one and its own, once each and with the
        // same value.
        ASSERT_EQ(overall.size(), 1u);
        ASSERT_EQ(ending.size(), 1u);
        EXPECT_EQ(overall[0]["value"].get<int64_t>(), row.value);
        EXPECT_EQ(ending[0]["value"].get<int64_t>(), row.value);
    }
}

TEST_F(GameTimerThreads, AStoreThatCannotBeWrittenSaysSoOnceKeepsTheProgressAndWritesItOnceItCan) {
    // The folder of the file is a regular file: no save can succeed, whoever runs the tests.
    const auto blocker = TempDir() / "blocked";
    // The temporary stream closes at the end of this statement, so the blocking file exists before
    // the store is opened.
    std::ofstream(blocker) << "x";
    const auto file = blocker / "prefs.json";
    // Opening reports no error here; the failures come with the saves.
    ASSERT_EQ(World().Prefs().Open(file), "");
    auto [timer, manager] = SpawnTimer();
    timer.StartTimer();
    StepFor(3.f);  // three automatic saves
    timer.elapsedSeconds = 600.f;
    timer.NORMALENDINGtime();
    manager->Unlock_Coin();
    Step();  // the report's result comes back from the client thread
    Step();
    // The automatic saves, the ending and the coin each try to write and fail, yet the error is
    // logged once.
    EXPECT_EQ(CountLogs(LogLevel::Error, "could not save prefs file \"" + file.string() + "\""), 1) << LogText();
    EXPECT_EQ(CountLogs(LogLevel::Error), 1) << LogText();
    EXPECT_TRUE(Logged(LogLevel::Info, "Ачивка выдана: " + GPGSIds::achievement_coin)) << LogText();
    // The values stay in memory although no save has succeeded. The 600 s are under the 1200 s
    // limit, so the fast finish is stored too.
    EXPECT_EQ(World().Prefs().GetFloat("NORMALENDINGtime"), 600.f);
    EXPECT_EQ(StoredInt("ACH_achievement_gotta_go_fast"), 1);
    EXPECT_EQ(StoredInt("ACH_achievement_coin"), 1);

    // Once the folder can be made, the next save writes everything kept.
    std::filesystem::remove(blocker);
    // One unlock writes the whole store and not just its own key, so the ending time and the coin
    // from the failed saves reach the file with it.
    manager->Unlock_Roar();
    engine::Json saved;
    ASSERT_EQ(engine::ReadJsonFile(file, saved), "");
    EXPECT_EQ(saved["entries"]["NORMALENDINGtime"]["value"], 600.0);
    EXPECT_EQ(saved["entries"]["ACH_achievement_coin"]["value"], 1);
    EXPECT_EQ(saved["entries"]["ACH_achievement_roar"]["value"], 1);
    EXPECT_EQ(CountLogs(LogLevel::Error), 1) << LogText();
}

// The service hears of an ending only after its time is on disk.
TEST_F(GameTimerThreads, EndingTimeIsSavedBeforeTheServiceHearsOfIt) {
    // Reads the preference file at the moment a service call is made, so each entry shows what was
    // on disk when the service heard of the ending.
    struct Peek : engine::TraceSink {
        std::filesystem::path file;
        std::vector<engine::Json> onDisk;
        void OnService(const engine::Json& call) override {
            engine::Json saved;
            // ReadJsonFile returns an empty string on success. A failed read adds nothing, so the
            // count checked below also proves that the file could be read at each call.
            if (engine::ReadJsonFile(file, saved).empty()) onDisk.push_back(saved["entries"]);
            (void)call;
        }
    } peek;
    // The sink needs a file to look at, so the store is moved to one before the timer starts.
    UsePrefsFile();
    peek.file = World().Prefs().File();
    auto [timer, manager] = SpawnTimer();
    // Added only after sign-in, so that just the ending's own calls are recorded.
    World().AddTraceSink(&peek);
    timer.elapsedSeconds = 42.5f;
    timer.COWARDtime();
    // The sink is a local object and the world outlives it, so it has to be taken out before the
    // test returns.
    World().RemoveTraceSink(&peek);
    ASSERT_EQ(peek.onDisk.size(), 3u);  // the fast-finish report and the two scores
    for (auto& entries : peek.onDisk) {
        // 42.5 has an exact float value, so it can be compared without a tolerance after its way
        // through the file.
        EXPECT_EQ(entries["COWARDtime"]["value"], 42.5);
        EXPECT_EQ(entries["ACH_achievement_gotta_go_fast"]["value"], 1);
    }
    EXPECT_EQ(ScoresOn(GPGSIds::leaderboard_broken_promise).size(), 1u);
}

TEST_F(GameTimerThreads, EachEndingHasItsKeyAndItsBoard) {
    struct Row {
        void (GameTimer::*ending)();
        const char* key;
        const std::string* board;
    };
    const std::vector<Row> rows = {
        {&GameTimer::TRUEENDINGtime, "TRUEENDINGtime", &GPGSIds::leaderboard_true_salvation},
        {&GameTimer::NORMALENDINGtime, "NORMALENDINGtime", &GPGSIds::leaderboard_case_closed},
        {&GameTimer::KORVALENDINGtime, "KORVALENDINGtime", &GPGSIds::leaderboard_broken_mind},
        {&GameTimer::COWARDtime, "COWARDtime", &GPGSIds::leaderboard_broken_promise},
        {&GameTimer::BACKROOMStime, "BACKROOMStime", &GPGSIds::leaderboard_backrooms},
        {&GameTimer::NIGHTMAREtime, "NIGHTMAREtime", &GPGSIds::leaderboard_the_nightmare},
    };
    auto [timer, manager] = SpawnTimer();
    // The times run from 2000 to 2500 s, above the 1200 s limit, so no fast finish mixes in. Each
    // ending gets a time of its own, so a value under the wrong key would show.
    float t = 2000.f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        services.clear();
        timer.elapsedSeconds = t;
        (timer.*row.ending)();
        EXPECT_EQ(World().Prefs().GetFloat(row.key), t);
        EXPECT_EQ(ScoresOn(*row.board).size(), 1u);
        t += 100.f;
    }
    // The ending methods leave the running total alone.
    EXPECT_FALSE(World().Prefs().HasKey("GameTimerElapsed"));
}

TEST_F(GameTimerThreads, TheSameEndingTwiceKeepsTheLaterTimeEvenWhenSlower) {
    auto [timer, manager] = SpawnTimer();
    timer.elapsedSeconds = 900.f;
    timer.BACKROOMStime();
    timer.elapsedSeconds = 1500.f;
    timer.BACKROOMStime();
    // One key holds one time, the last one. The display's fastest time therefore compares
    // different endings and cannot find an earlier, quicker run of the same ending.
    EXPECT_EQ(World().Prefs().GetFloat("BACKROOMStime"), 1500.f);
}

TEST_F(GameTimerThreads, EndingBeforeTheTimerEverRanStoresZeroAndTheDisplayHides) {
    auto [timer, manager] = SpawnTimer();
    timer.NORMALENDINGtime();
    EXPECT_TRUE(World().Prefs().HasKey("NORMALENDINGtime"));
    // The default of -1 tells a stored zero from a missing key.
    EXPECT_EQ(World().Prefs().GetFloat("NORMALENDINGtime", -1.f), 0.f);
    EXPECT_EQ(CountReports(GPGSIds::achievement_gotta_go_fast), 1);
    EXPECT_EQ(ScoresOn(GPGSIds::leaderboard_case_closed).at(0)["value"], 0);

    auto& menu = Spawn("Menu");
    // The display reads its key when it is enabled, so the object stays inactive until the key is
    // set.
    menu.SetActive(false);
    auto& display = menu.AddComponent<EndingTimeDisplay>();
    display.prefsKey = "NORMALENDINGtime";
    menu.SetActive(true);
    // Zero counts as no time, and with no other object given to hide, the display hides its own.
    EXPECT_FALSE(menu.ActiveSelf());
}

TEST_F(GameTimerThreads, WithoutAManagerTheStoreIsWrittenAndEachStepWarns) {
    struct Row {
        float elapsed;
        int fastWarnings;
    };
    for (const Row& row : std::vector<Row>{{10.f, 1}, {5000.f, 0}}) {
        SCOPED_TRACE(row.elapsed);
        // Both rows share one world, where the first row's timer remains but was never started.
        // Clearing the log keeps their counts apart.
        logs.clear();
        auto [timer, manager] = SpawnTimer(false);
        timer.elapsedSeconds = row.elapsed;
        timer.KORVALENDINGtime();
        // The time must survive this, so the ending saves it even when there is nobody to report
        // to.
        ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
        EXPECT_EQ(World().Prefs().GetFloat("KORVALENDINGtime"), row.elapsed);
        // At 10 s the unlock is tried and warns; at 5000 s it is not due, so nothing is said. The
        // two score reports warn in both rows.
        EXPECT_EQ(CountLogs(LogLevel::Warning, "Gotta Go Fast: AchievementManager не назначен!"), row.fastWarnings);
        EXPECT_EQ(CountLogs(LogLevel::Warning, "GameTimer: AchievementManager не назначен!"), 2);
        EXPECT_TRUE(Calls("reportScore").empty());
    }
}

TEST_F(GameTimerThreads, RunningTimerShowsItsTimeAndSavesEverySecond) {
    ASSERT_EQ(LoadScene(R"({"objects": [
        {"name": "Hud", "components": [{"type": "Text"}]},
        {"name": "Story", "components": [{"type": "StateMachine", "fields": {"name": "Main",
            "variables": {"TimerValue": {"type": "string", "value": ""}}, "start": "Idle",
            "states": [{"name": "Idle", "actions": []}]}}]},
        {"name": "Timer", "components": [{"type": "GameTimer", "fields": {
            "timerText": {"object": "Hud"}, "targetFSM": {"object": "Story", "machine": "Main"}}}]}
    ]})"),
              "");
    // Two seconds short of an hour, so the roll-over to 01:00:00 comes after a short run. It has
    // to be stored before the first Step, in which start loads it.
    World().Prefs().SetFloat("GameTimerElapsed", 3598.f);
    World().Prefs().Save();
    Step();
    auto* timer = World().Find("Timer")->GetComponent<GameTimer>();
    auto* text = World().Find("Hud")->GetComponent<engine::Text>();
    auto* machine = World().Find("Story")->GetComponent<engine::StateMachine>();
    // Loaded and shown at start; nothing counts until the timer is started.
    EXPECT_EQ(timer->elapsedSeconds, 3598.f);
    EXPECT_EQ(text->text, "00:59:58");
    StepFor(1.f, 0.1f);
    EXPECT_EQ(timer->elapsedSeconds, 3598.f);
    // Removed so that its return proves an automatic save.
    World().Prefs().DeleteKey("GameTimerElapsed");
    timer->StartTimer();
    StepFor(0.5f, 0.1f);
    // The total is now 3598.5 s, and the fraction is cut.
    EXPECT_EQ(text->text, "00:59:58");
    EXPECT_FALSE(World().Prefs().HasKey("GameTimerElapsed"));  // no automatic save yet
    StepFor(0.6f, 0.1f);
    // The timer has run for 1.1 s, but the save came at the 1 s mark and holds 3599, not 3599.1.
    EXPECT_NEAR(World().Prefs().GetFloat("GameTimerElapsed"), 3599.f, 1e-3);
    StepFor(1.f, 0.1f);
    EXPECT_EQ(text->text, "01:00:00");
    EXPECT_EQ(machine->Variables().Find("TimerValue")->As<std::string>(), "01:00:00");
    EXPECT_EQ(timer->GetTimeString(), "01:00:00");
    timer->StopTimer();
    // StopTimer saves the exact total, 3598 plus 2.1 s, where the last automatic save had 3600.
    EXPECT_NEAR(World().Prefs().GetFloat("GameTimerElapsed"), 3600.1f, 1e-3);
    StepFor(1.f, 0.1f);
    EXPECT_EQ(text->text, "01:00:00");
    // A reset shows the zero time at once, though the timer is stopped.
    timer->ResetTimer();
    EXPECT_EQ(text->text, "00:00:00");
    // ResetTimer saves the zero at once, unlike RestartTimer, which leaves the old total in the
    // file.
    ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
    EXPECT_EQ(World().Prefs().GetFloat("GameTimerElapsed", -1.f), 0.f);
}

TEST_F(GameTimerThreads, TotalIsLoadedAtStartAndANonFiniteOneCountsAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float stored;
        float loaded;
        bool warns;
    };
    // Adding to NaN or infinity never gives a finite number again, so a timer that took such a
    // total would stay broken. Zero is used instead, with a warning.
    for (const Row& row :
         std::vector<Row>{{75.5f, 75.5f, false}, {nan, 0.f, true}, {inf, 0.f, true}, {-inf, 0.f, true}}) {
        SCOPED_TRACE(row.stored);
        Restart();
        World().Prefs().SetFloat("GameTimerElapsed", row.stored);
        auto& hud = Spawn("Hud").AddComponent<engine::Text>();
        auto& timer = Spawn("Timer").AddComponent<GameTimer>();
        timer.timerText = &hud;
        Step();
        EXPECT_EQ(timer.elapsedSeconds, row.loaded);
        EXPECT_FALSE(timer.isRunning);
        EXPECT_EQ(hud.text, progress::FormatTime(row.loaded));
        EXPECT_EQ(CountLogs(LogLevel::Warning, "not a finite number"), row.warns ? 1 : 0);
        // Shows that the clock really counts on from the replaced total: 75.5 becomes 76.5, and
        // the other rows reach 1.
        timer.StartTimer();
        StepFor(1.f);
        EXPECT_NEAR(timer.elapsedSeconds, row.loaded + 1.f, 1e-3);
    }
}

TEST_F(GameTimerThreads, TimeScaleZeroStopsTheClockAndItsSave) {
    auto [timer, manager] = SpawnTimer(false);
    timer.StartTimer();
    // With a scale of zero the steps add no time, so neither the total nor the wait for the next
    // save moves, however many frames pass.
    World().SetTimeScale(0.f);
    StepFor(5.f);
    EXPECT_EQ(timer.elapsedSeconds, 0.f);
    EXPECT_FALSE(World().Prefs().HasKey("GameTimerElapsed"));
    World().SetTimeScale(1.f);
    StepFor(1.5f);
    EXPECT_NEAR(timer.elapsedSeconds, 1.5f, 1e-4);
    EXPECT_TRUE(World().Prefs().HasKey("GameTimerElapsed"));
}

// After hundreds of hours a float total cannot take a frame time any more: adding 1/60 s either
// does nothing (the clock stops) or rounds up to a whole step (the clock races). The timer adds in
// double precision. Each row shows the float fault beside the timer's sound result.
TEST_F(GameTimerThreads, HoursOfPlayNeitherStopNorSpeedUpTheClock) {
    struct Row {
        float start;
        const char* floatFault;
    };
    // At 1048576 (2 to the 20th) neighbouring floats are 0.125 apart; 1/60 is less than half of
    // that and is lost. At 262144 they are 0.03125 apart; 1/60 is just over half, so each frame
    // adds 0.03125 and 600 frames give 18.75 s instead of 10.
    const std::vector<Row> rows = {{1048576.f, "stops"}, {3.0e6f, "stops"}, {262144.f, "races"}};
    const float dt = 1.f / 60.f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.start);
        float naive = row.start;
        for (int i = 0; i < 600; ++i) naive += dt;
        const float naiveGain = naive - row.start;
        if (std::string(row.floatFault) == "stops")
            EXPECT_EQ(naiveGain, 0.f);
        else
            EXPECT_GT(naiveGain, 11.f);

        auto [timer, manager] = SpawnTimer(false);
        // Replaces the total that start loaded, since the store may still hold a save from an
        // earlier row. The timer must count on from the assigned value, or the gain below would be
        // measured from the wrong point.
        timer.elapsedSeconds = row.start;
        timer.StartTimer();
        StepFor(10.f, dt);
        const double gain = static_cast<double>(timer.elapsedSeconds) - row.start;
        // The total is read back as a float, so the gain can be off by a rounding. The tolerance
        // is the float spacing at twice the start: 0.25 for 1048576 and 0.0625 for 262144, far
        // below the 8.75 s that the racing float gains too much.
        const double ulp = std::nextafter(row.start * 2.f, INFINITY) - row.start * 2.f;
        EXPECT_NEAR(gain, 10.0, ulp) << "float-only gain " << naiveGain;
    }
}

TEST_F(GameTimerThreads, RestartThenCrashKeepsTheOldTotal) {
    World().Prefs().SetFloat("GameTimerElapsed", 500.f);
    World().Prefs().Save();
    auto [timer, manager] = SpawnTimer(false);
    ASSERT_EQ(timer.elapsedSeconds, 500.f);
    // Sets the total to zero without saving it. ResetTimer would write the zero at once.
    timer.RestartTimer();
    EXPECT_TRUE(timer.isRunning);
    EXPECT_EQ(timer.elapsedSeconds, 0.f);
    // Half a second stays below the one-second save, so the file still has 500. Dropping the
    // unsaved values then stands for the crash.
    StepFor(0.5f);
    ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
    EXPECT_EQ(World().Prefs().GetFloat("GameTimerElapsed"), 500.f);
}

TEST_F(GameTimerThreads, MissingOutputsAreSkippedAndCountingGoesOn) {
    auto& machineObject = Spawn("Story");
    auto& machine = machineObject.AddComponent<engine::StateMachine>();
    // The timer has no text to write to either, and neither gap may log anything or stop the
    // count.
    machine.Variables().Add("TimerValue", engine::VarType::Int, 0);  // not a string: skipped
    auto [timer, manager] = SpawnTimer(false);
    timer.targetFSM = &machine;
    timer.StartTimer();
    StepFor(1.f);
    EXPECT_EQ(machine.Variables().Find("TimerValue")->As<int>(), 0);
    EXPECT_TRUE(logs.empty()) << LogText();
    // A variable added later, or a new name, is found.
    machine.Variables().Add("Clock", engine::VarType::String, std::string());
    // The name may change while the timer runs; the next step looks for the new one.
    timer.fsmStringVariableName = "Clock";
    Step();
    EXPECT_EQ(machine.Variables().Find("Clock")->As<std::string>(), "00:00:01");
    // The timer found this variable a step ago, so it must not write through what it found then.
    machine.Variables().Remove("Clock");
    Step();  // the removed variable is not written
    // A second and two frames.
    EXPECT_NEAR(timer.elapsedSeconds, 1.0333f, 1e-4);
}

TEST_F(GameTimerThreads, TheTimeVariableIsFoundWhenItAppearsAndOnAMachineThatReplacesTheFirst) {
    auto& machine = Spawn("Story").AddComponent<engine::StateMachine>();
    auto [timer, manager] = SpawnTimer(false);
    timer.targetFSM = &machine;
    timer.StartTimer();
    // The failed search must not be remembered for good, as the variable is added only after this.
    StepFor(1.f);  // no such variable yet: skipped
    // Added later under the name the timer already looks for.
    machine.Variables().Add("TimerValue", engine::VarType::String, std::string());
    Step();
    EXPECT_EQ(machine.Variables().Find("TimerValue")->As<std::string>(), "00:00:01");

    // The machine is destroyed: nothing is written and counting goes on.
    World().Destroy(machine.Owner());
    Step();
    // The timer's reference reads as empty once the machine's object is destroyed, so the timer
    // can tell that nothing is left to write to.
    EXPECT_FALSE(timer.targetFSM);
    StepFor(1.f);
    // A new machine takes its place; its variable receives the time.
    auto& second = Spawn("Story2").AddComponent<engine::StateMachine>();
    second.Variables().Add("TimerValue", engine::VarType::String, std::string());
    // The variable has the same name as before but belongs to another machine, so the earlier find
    // is of no use.
    timer.targetFSM = &second;
    Step();
    // Two seconds and three single frames have been counted, about 2.05 s, which is cut to 2.
    EXPECT_EQ(second.Variables().Find("TimerValue")->As<std::string>(), "00:00:02");
    EXPECT_TRUE(logs.empty()) << LogText();
}

class EndingTimeDisplayTest : public test::ProgressTest {};

TEST_F(EndingTimeDisplayTest, ShowsTheChosenOrFastestTimeOrHides) {
    using Stored = std::vector<std::pair<std::string, float>>;
    struct Row {
        const char* name;
        Stored stored;
        bool fastest;
        std::string prefsKey;
        std::vector<std::string> keys;  // empty: the default list
        const char* text;               // null: hidden
    };
    // With `fastest` set, the smallest time above zero among the listed keys wins: of 900, 300 and
    // 0 it is 300, shown as 00:05:00. In the row with a given list, X has the smaller time but is
    // not listed, so 100 s is shown.
    const std::vector<Row> rows = {
        {"one key", {{"TRUEENDINGtime", 75.f}}, false, "TRUEENDINGtime", {}, "00:01:15"},
        {"one key, absent", {}, false, "TRUEENDINGtime", {}, nullptr},
        {"empty key", {{"", 75.f}}, false, "", {}, nullptr},
        {"least positive",
         {{"TRUEENDINGtime", 900.f}, {"COWARDtime", 300.f}, {"BACKROOMStime", 0.f}},
         true,
         "",
         {},
         "00:05:00"},
        {"nightmare is not in the default list", {{"NIGHTMAREtime", 100.f}}, true, "", {}, nullptr},
        {"zero and negative are no time", {{"COWARDtime", -5.f}, {"NORMALENDINGtime", 0.f}}, true, "", {}, nullptr},
        {"negative only, one key", {{"COWARDtime", -5.f}}, false, "COWARDtime", {}, nullptr},
        {"a given list, empty entries skipped",
         {{"NIGHTMAREtime", 100.f}, {"X", 50.f}},
         true,
         "",
         {"", "NIGHTMAREtime"},
         "00:01:40"},
        {"equal times", {{"KORVALENDINGtime", 61.f}, {"NORMALENDINGtime", 61.f}}, true, "", {}, "00:01:01"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        World().Prefs().DeleteAll();
        for (auto& [k, v] : row.stored) World().Prefs().SetFloat(k, v);
        auto& menu = Spawn("Menu");
        // Enabling is what makes the display read the store, so its fields are filled while the
        // object is inactive.
        menu.SetActive(false);
        auto& text = menu.AddComponent<engine::Text>();
        // A marker: when there is no time to show, the display must leave the text as it was.
        text.text = "--";
        auto& display = menu.AddComponent<EndingTimeDisplay>();
        display.timeText = &text;
        display.showFastestTime = row.fastest;
        display.prefsKey = row.prefsKey;
        // An empty list in a row leaves the component's own default list in place.
        if (!row.keys.empty()) display.endingKeys = row.keys;
        menu.SetActive(true);
        EXPECT_EQ(menu.ActiveSelf(), row.text != nullptr);
        EXPECT_EQ(text.text, row.text ? row.text : "--");
    }
}

TEST_F(EndingTimeDisplayTest, HidesTheGivenObjectAndNeverShowsItAgain) {
    auto& panel = Spawn("Panel");
    auto& menu = Spawn("Menu");
    menu.SetActive(false);
    auto& display = menu.AddComponent<EndingTimeDisplay>();
    display.prefsKey = "TRUEENDINGtime";
    // With an object given, that one is hidden and the display's own object stays active.
    display.objectToDisable = &panel;
    menu.SetActive(true);
    EXPECT_TRUE(menu.ActiveSelf());
    EXPECT_FALSE(panel.ActiveSelf());
    World().Prefs().SetFloat("TRUEENDINGtime", 10.f);
    // Switching off and on makes the display read the store a second time.
    menu.SetActive(false);
    menu.SetActive(true);  // a time now, but what was hidden stays hidden; no text to set
    EXPECT_FALSE(panel.ActiveSelf());
    EXPECT_TRUE(menu.ActiveSelf());
}

}  // namespace
