/*
 * Drives the achievement manager against a simulated games service and a preference store,
 * covering sign-in, unlocking, the final achievement, score submission and the loading of service
 * identifiers. The fixture records service calls and log lines, and answers arrive on later steps,
 * so tests call Step before looking at results. Preferences outlive Restart, which lets a test
 * play several program runs in a row but also means that table rows must clear them. An unlock is
 * stored locally first and reported when the player is signed in; a later sign-in reports what was
 * stored before.
 */
#include "progress/achievements.h"

#include <fstream>
#include <limits>

#include "tests/progress/progress_fixture.h"

namespace {

using engine::LogLevel;
using progress::AchievementManager;
using progress::GPGSIds;
using Result = engine::SimulatedGamesService::SignInResult;

class AchievementManagerThreads : public test::ProgressTest {
protected:
    // Stores every achievement but the final one and `except` as `value`, and saves.
    void StoreAllBut(std::string_view except, int value) {
        for (auto key : AchievementManager::allAchievements)
            if (key != except && key != "achievement_thornmire_asylum")
                World().Prefs().SetInt("ACH_" + std::string(key), value);
        // Saved so that the values count as stored by an earlier run and are not lost when unsaved
        // changes are discarded.
        World().Prefs().Save();
    }
    bool ListSays(const AchievementManager& m, std::string_view key) {
        for (auto& a : m.achievementList)
            if (a.name == key) return a.unlocked;
        // Without this failure a missing entry would pass for a locked one wherever a test expects
        // false.
        ADD_FAILURE() << "no list entry " << key;
        return false;
    }
};

TEST_F(AchievementManagerThreads, StartSignsInOnTheFirstStartAndLaterOnlyWhenTheLastAttemptDidNotFail) {
    // A value of -1 leaves the key out of the preferences. Only an asked flag of exactly 1 makes
    // it a later start, and only then does a declined flag of 1 hold back the sign-in.
    struct Row {
        const char* name;
        int asked;  // -1: absent
        int declined;
        int expectedAuthentications;
    };
    const std::vector<Row> rows = {
        {"first start", -1, -1, 1},
        {"first start, declined left over", -1, 1, 1},
        {"asked 0 counts as not asked", 0, 1, 1},
        {"asked 2 counts as not asked", 2, 1, 1},
        {"later start after a success", 1, 0, 1},
        {"later start, declined absent", 1, -1, 1},
        {"later start after a failure", 1, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        // Restart keeps the preferences, so the flags of the previous row have to be removed by
        // hand.
        World().Prefs().DeleteAll();
        if (row.asked >= 0) World().Prefs().SetInt("GPGS_AskedSignIn", row.asked);
        if (row.declined >= 0) World().Prefs().SetInt("GPGS_Declined", row.declined);
        World().Prefs().Save();
        auto& m = SpawnManager();
        Step();
        ASSERT_FALSE(services.empty());
        // The service must be activated before any other call is made to it.
        EXPECT_EQ(services.front()["call"], "activate");
        EXPECT_EQ(Calls("authenticate").size(), static_cast<size_t>(row.expectedAuthentications));
        EXPECT_EQ(StoredInt("GPGS_AskedSignIn"), 1);
        // The answer to the sign-in comes with a later step, so isSignedIn is checked only after
        // this one.
        Step();
        EXPECT_EQ(m.isSignedIn, row.expectedAuthentications == 1);
        // The list has 33 ordinary achievements and the final one.
        EXPECT_EQ(m.achievementList.size(), 34u);
    }
}

TEST_F(AchievementManagerThreads, FirstStartStoresTheAskedFlagBeforeSigningIn) {
    // With the answer held back, sign-in stays pending, so whatever is stored now was written
    // before any result came.
    Games().SetHold(true);
    SpawnManager();
    Step();
    ASSERT_EQ(Calls("authenticate").size(), 1u);
    // Drops whatever was set without Save; the asked flag surviving proves it was saved and not
    // just set. If it were lost, the next run would count as a first start again.
    ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
    EXPECT_EQ(StoredInt("GPGS_AskedSignIn"), 1);
}

TEST_F(AchievementManagerThreads, SignInResultSetsTheDeclinedFlagAndIsSaved) {
    struct Row {
        Result result;
        bool signedIn;
        int declined;
        LogLevel level;
        const char* log;
    };
    const std::vector<Row> rows = {
        {Result::Success, true, 0, LogLevel::Info, "Google Play: авторизован!"},
        {Result::Failure, false, 1, LogLevel::Warning, "Google Play: игрок отказался или ошибка"},
        {Result::Cancel, false, 1, LogLevel::Warning, "Google Play: игрок отказался или ошибка"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.log);
        Restart();
        World().Prefs().DeleteAll();
        // Starts from the opposite value so that the expected one can only come from the sign-in
        // result. A declined flag of 1 does not block the attempt here, because the asked flag was
        // deleted and this counts as a first start.
        World().Prefs().SetInt("GPGS_Declined", 1 - row.declined);
        World().Prefs().Save();
        logs.clear();
        Games().SetSignInResult(row.result);
        auto& m = StartManager();
        EXPECT_EQ(m.isSignedIn, row.signedIn);
        // Without this the check would also pass for a flag that was set but never saved.
        ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
        EXPECT_EQ(StoredInt("GPGS_Declined"), row.declined);
        EXPECT_EQ(CountLogs(row.level, row.log), 1);
    }
}

// A callback that comes back after the manager is gone changes nothing: it holds the manager
// weakly. Side by side with a manager that is still there.
TEST_F(AchievementManagerThreads, SignInCallbackAfterTheManagerIsGoneDoesNothing) {
    for (bool destroyFirst : {false, true}) {
        SCOPED_TRACE(destroyFirst ? "manager destroyed" : "manager alive");
        Restart();
        World().Prefs().DeleteAll();
        // A failed sign-in would turn this 0 into 1, so the value at the end shows whether the
        // callback had any effect.
        World().Prefs().SetInt("GPGS_Declined", 0);
        World().Prefs().Save();
        logs.clear();
        Games().SetSignInResult(Result::Failure);
        Games().SetHold(true);
        auto& m = SpawnManager();
        Step();
        // The manager goes while its sign-in is still pending; the answer is released only
        // afterwards.
        if (destroyFirst) World().Destroy(m.Owner());
        Step();
        Games().ReleaseHeld();
        Step();
        EXPECT_EQ(StoredInt("GPGS_Declined"), destroyFirst ? 0 : 1);
        EXPECT_EQ(CountLogs(LogLevel::Warning, "Google Play"), destroyFirst ? 0 : 1);
    }
}

TEST_F(AchievementManagerThreads, UnlockWhileSignedOutSurvivesACrashAndIsReportedAfterTheNextSignIn) {
    UsePrefsFile();
    Games().SetSignInResult(Result::Failure);
    auto& m = StartManager();
    ASSERT_FALSE(m.isSignedIn);
    m.Unlock_Coin();
    EXPECT_TRUE(ListSays(m, "achievement_coin"));
    EXPECT_EQ(CountReports(GPGSIds::achievement_coin), 0);
    // A control value: it is set but not saved, so its disappearance shows that the simulated
    // crash really drops unsaved data.
    World().Prefs().SetInt("Unsaved", 1);

    // The process dies: what was not saved is lost.
    ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
    EXPECT_FALSE(World().Prefs().HasKey("Unsaved"));
    // Restart also ends the failing sign-in set above, since the sign-in asked for further down
    // succeeds.
    Restart();
    EXPECT_EQ(StoredInt("ACH_achievement_coin"), 1);
    EXPECT_EQ(StoredInt("GPGS_Declined"), 1);

    auto& again = StartManager();
    EXPECT_TRUE(Calls("authenticate").empty());  // the last attempt failed
    EXPECT_TRUE(ListSays(again, "achievement_coin"));

    // The player asks: the declined flag is cleared, sign-in runs, the screen does not open.
    again.ShowAchievements();
    // Read before any Step, so the flag was cleared by the request itself and not by the sign-in
    // result.
    EXPECT_EQ(StoredInt("GPGS_Declined"), 0);
    Step();
    Step();
    EXPECT_TRUE(again.isSignedIn);
    // The unlock from the earlier run is reported by the sign-in; nothing was unlocked in this
    // run.
    EXPECT_EQ(CountReports(GPGSIds::achievement_coin), 1);
    EXPECT_TRUE(Calls("showAchievements").empty());
    again.ShowAchievements();
    EXPECT_EQ(Calls("showAchievements").size(), 1u);
}

TEST_F(AchievementManagerThreads, UnlockWhileSignedInReportsAndLogsTheResult) {
    auto& m = StartManager();
    for (bool success : {true, false}) {
        SCOPED_TRACE(success);
        Games().SetReportResult(success);
        logs.clear();
        m.Unlock_Roar();  // a repeated unlock stores and reports again
        Step();
        Step();
        // Both outcomes are logged at Info level, so a failed report is told apart only by its
        // text.
        EXPECT_EQ(
            CountLogs(LogLevel::Info, (success ? "Ачивка выдана: " : "Ошибка ачивки: ") + GPGSIds::achievement_roar),
            1);
    }
    EXPECT_EQ(CountReports(GPGSIds::achievement_roar), 2);
    auto reports = Calls("reportProgress");
    EXPECT_EQ(reports.back()["progress"], 100.0);
}

TEST_F(AchievementManagerThreads, TheThirtyThirdUnlockUnlocksAndReportsTheFinalAchievement) {
    Games().SetSignInResult(Result::Failure);
    // Stores 32 of the 33 ordinary achievements, so the unlock below completes the set.
    StoreAllBut("achievement_backrooms", 1);
    auto& m = StartManager();
    // Starting with 32 stored must not grant the final achievement yet.
    EXPECT_EQ(StoredInt("ACH_achievement_thornmire_asylum"), 0);
    m.Unlock_Backrooms();
    EXPECT_EQ(StoredInt("ACH_achievement_thornmire_asylum"), 1);
    EXPECT_TRUE(ListSays(m, "achievement_thornmire_asylum"));
    // Reported though the player is signed out.
    EXPECT_EQ(CountReports(GPGSIds::achievement_thornmire_asylum), 1);
    // Signing in failed, so the ordinary achievement is stored but not reported, unlike the final
    // one.
    EXPECT_EQ(CountReports(GPGSIds::achievement_backrooms), 0);
    Step();
    Step();
    EXPECT_EQ(CountLogs(LogLevel::Info, "Платина выдана!"), 1);

    // The coin was stored already, yet the check for a complete set runs on each unlock, so the
    // final report is sent once more.
    m.Unlock_Coin();  // every later unlock reports it again
    EXPECT_EQ(CountReports(GPGSIds::achievement_thornmire_asylum), 2);
    Games().SetReportResult(false);
    m.Unlock_Coin();
    Step();
    Step();
    EXPECT_EQ(CountLogs(LogLevel::Info, "Ошибка платины"), 1);
}

TEST_F(AchievementManagerThreads, StoredTwoCountsForTheFinalRuleButNotForTheListOrTheRestore) {
    // A stored 2 shows where the manager tests for exactly 1 and where it does not: the list and
    // the restore skip such a key, the count for the final achievement includes it.
    StoreAllBut("achievement_coin", 2);
    // Keeps the player signed out until ReleaseHeld, so reports made before and after the sign-in
    // can be told apart.
    Games().SetHold(true);
    auto& m = SpawnManager();
    Step();
    EXPECT_FALSE(ListSays(m, "achievement_roar"));
    m.Unlock_Coin();  // signed out still: no report of the coin
    EXPECT_EQ(StoredInt("ACH_achievement_thornmire_asylum"), 1);
    EXPECT_EQ(CountReports(GPGSIds::achievement_thornmire_asylum), 1);

    Games().ReleaseHeld();
    Step();
    ASSERT_TRUE(m.isSignedIn);
    // The restore reports what holds exactly 1, then the final rule reports the final one again.
    EXPECT_EQ(CountReports(GPGSIds::achievement_coin), 1);
    EXPECT_EQ(CountReports(GPGSIds::achievement_roar), 0);
    // One report from unlocking the coin, one from the restore, because the final key itself now
    // holds 1, and one from the final rule that runs after it.
    EXPECT_EQ(CountReports(GPGSIds::achievement_thornmire_asylum), 3);
}

TEST_F(AchievementManagerThreads, ScoresAreMillisecondsOnTheirBoards) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // One row submits one score. A null ending uses SubmitScore and a null board expects no
    // report; a null log skips the log text check.
    struct Row {
        const char* name;
        bool signedIn;
        const char* ending;  // null: the overall board
        int64_t score;
        const std::string* board;  // null: nothing reported
        int64_t value;
        const char* log;
    };
    const std::vector<Row> rows = {
        {"overall", true, nullptr, 1199, &GPGSIds::leaderboard_escape, 1199000, "Общий счёт отправлен!"},
        {"overall, signed out", false, nullptr, 1199, nullptr, 0, nullptr},
        {"ending", true, "case_closed", 61, &GPGSIds::leaderboard_case_closed, 61000,
         "Счёт для case_closed отправлен!"},
        {"each ending", true, "the_nightmare", 0, &GPGSIds::leaderboard_the_nightmare, 0,
         "Счёт для the_nightmare отправлен!"},
        {"ending, signed out", false, "backrooms", 5, nullptr, 0, nullptr},
        {"unknown ending", true, "good_ending", 5, nullptr, 0, "Лидерборд для концовки 'good_ending' не найден!"},
        {"known ending in capitals", true, "TRUE_SALVATION", 5, nullptr, 0,
         "Лидерборд для концовки 'TRUE_SALVATION' не найден!"},
        // The largest score that fits times 1000, and the first that does not (clamped, not wrapped).
        {"largest exact", true, nullptr, kMax / 1000, &GPGSIds::leaderboard_escape, kMax / 1000 * 1000, nullptr},
        {"too large", true, nullptr, kMax / 1000 + 1, &GPGSIds::leaderboard_escape, kMax, nullptr},
        {"too small", true, "broken_mind", kMin / 1000 - 1, &GPGSIds::leaderboard_broken_mind, kMin, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        World().Prefs().DeleteAll();
        Games().SetSignInResult(row.signedIn ? Result::Success : Result::Failure);
        auto& m = StartManager();
        ASSERT_EQ(m.isSignedIn, row.signedIn);
        // Starting the manager already made service calls and may have logged, and the signed-out
        // rows expect an empty log.
        services.clear();
        logs.clear();
        if (row.ending)
            m.SubmitScoreToEnding(row.ending, row.score);
        else
            m.SubmitScore(row.score);
        Step();
        Step();
        auto scores = Calls("reportScore");
        if (!row.board) {
            EXPECT_TRUE(scores.empty());
        } else {
            // ASSERT rather than EXPECT, because the lines below index the first element.
            ASSERT_EQ(scores.size(), 1u);
            EXPECT_EQ(scores[0]["board"], *row.board);
            EXPECT_EQ(scores[0]["value"].get<int64_t>(), row.value);
        }
        if (row.log) {
            // A score that was sent logs at Info, an ending without a board at Warning. Ending
            // names are matched with case, so TRUE_SALVATION counts as unknown.
            EXPECT_EQ(CountLogs(row.board ? LogLevel::Info : LogLevel::Warning, row.log), 1) << LogText();
        }
        if (!row.signedIn) {
            EXPECT_TRUE(logs.empty()) << LogText();
        }
    }
}

TEST_F(AchievementManagerThreads, FailedScoreReportsAreLogged) {
    auto& m = StartManager();
    Games().SetReportResult(false);
    m.SubmitScore(3);
    m.SubmitScoreToEnding("backrooms", 3);
    Step();
    Step();
    EXPECT_EQ(CountLogs(LogLevel::Info, "Ошибка отправки общего счёта"), 1);
    EXPECT_EQ(CountLogs(LogLevel::Info, "Ошибка отправки счёта для backrooms"), 1);
}

TEST_F(AchievementManagerThreads, ScreensOpenWhenSignedInAndSignInOtherwise) {
    Games().SetSignInResult(Result::Failure);
    auto& m = StartManager();
    for (auto show : {&AchievementManager::ShowLeaderboard, &AchievementManager::ShowAchievements,
                      &AchievementManager::ShowGooglePlay})
        (m.*show)();
    // One attempt from the start and one from each of the three screen calls.
    EXPECT_EQ(Calls("authenticate").size(), 4u);  // a pending sign-in does not stop another
    EXPECT_TRUE(Calls("showLeaderboard").empty());
    Games().SetSignInResult(Result::Success);
    m.ManualSignIn();
    Step();
    Step();
    ASSERT_TRUE(m.isSignedIn);
    services.clear();
    m.ManualSignIn();  // signed in: nothing
    m.ShowLeaderboard();
    m.ShowGooglePlay();
    // Exactly two calls, so ManualSignIn added none, and ShowGooglePlay opens the achievements
    // screen.
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0]["call"], "showLeaderboard");
    EXPECT_EQ(services[0]["board"], GPGSIds::leaderboard_escape);
    EXPECT_EQ(services[1]["call"], "showAchievements");
}

TEST_F(AchievementManagerThreads, EntriesAreWiredByName) {
    auto& m = StartManager();
    const engine::TypeInfo* type = engine::Types().Find("AchievementManager");
    ASSERT_NE(type, nullptr);
    // Calls through the type's entry table by text name, so renaming a method without its entry
    // breaks whoever refers to it by that name.
    type->FindEntry("Unlock_GreenWho")->call(m, {});
    type->FindEntry("SubmitScore")->call(m, engine::Value(42));
    EXPECT_EQ(StoredInt("ACH_achievement_green_who"), 1);
    EXPECT_EQ(Calls("reportScore").at(0)["value"], 42000);
    int unlockEntries = 0;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (auto& e : type->entries) unlockEntries += e.name.rfind("Unlock_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(unlockEntries, 33);
}

class AchievementIds : public test::ProgressTest {};

TEST_F(AchievementIds, GetIdGivesTheIdentifierOfEachKeyAndEmptyOtherwise) {
    EXPECT_EQ(AchievementManager::GetId("achievement_coin"), GPGSIds::achievement_coin);
    EXPECT_EQ(AchievementManager::GetId("achievement_thornmire_asylum"), GPGSIds::achievement_thornmire_asylum);
    // Guards the comparisons above, which would also hold if both sides were empty.
    EXPECT_FALSE(GPGSIds::achievement_coin.empty());
    for (auto key : AchievementManager::allAchievements) EXPECT_FALSE(AchievementManager::GetId(key).empty()) << key;
    // Near misses: the lookup needs the exact key, so capitals, a trailing space or the name of a
    // leaderboard yield an empty string.
    for (const char* other : {"", "ACHIEVEMENT_COIN", "leaderboard_escape", "achievement_coin "})
        EXPECT_EQ(AchievementManager::GetId(other), "") << other;
}

TEST_F(AchievementIds, ABadIdentifierFileNamesTheFileAndTheKeyAndChangesNothing) {
    // A copy, so that a load which overwrote the identifier could not change the expected value
    // along with it.
    const std::string before = GPGSIds::achievement_coin;
    engine::Json good;
    ASSERT_EQ(engine::ReadJsonFile(SourceDir() / "config" / "games_service_ids.json", good), "");
    struct Row {
        const char* name;
        // Puts a single defect into an otherwise valid file, so the error can only be about that
        // key.
        std::function<void(engine::Json&)> spoil;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"missing", [](engine::Json& j) { j.erase("leaderboard_backrooms"); },
         "key \"leaderboard_backrooms\": missing"},
        {"unknown", [](engine::Json& j) { j["achievement_cion"] = "x"; }, "key \"achievement_cion\": not an"},
        {"empty", [](engine::Json& j) { j["achievement_roar"] = ""; }, "key \"achievement_roar\": expected"},
        {"number", [](engine::Json& j) { j["achievement_roar"] = 7; }, "key \"achievement_roar\": expected"},
    };
    const auto dir = TempDir() / "config";
    std::filesystem::create_directories(dir);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine::Json spoilt = good;
        // A valid change accompanies each defect. If the loader assigned values before checking
        // the whole file, the coin identifier would read "changed" after the failed load.
        spoilt["achievement_coin"] = "changed";
        row.spoil(spoilt);
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before LoadSettings reads it.
        std::ofstream(dir / "games_service_ids.json") << spoilt.dump();
        std::string error = engine::LoadSettings(dir);
        EXPECT_NE(error.find((dir / "games_service_ids.json").string() + ": " + row.error), std::string::npos) << error;
        EXPECT_EQ(GPGSIds::achievement_coin, before);
    }
    // With the directory gone the file cannot be opened, which must give an error of its own
    // rather than one about a key.
    std::filesystem::remove_all(dir);
    EXPECT_NE(engine::LoadSettings(dir).find("cannot be read"), std::string::npos);
}

}  // namespace
