/*
 * Drives the ad manager through a simulated world and a scripted ad SDK, then checks what reached
 * the SDK, what was logged and which flags changed. Most tests build a world, spawn a manager or
 * bring one to the point where both ads are loaded, edit the SDK script, ask for a show and step
 * frames until the expected time has passed. The SDK calls recorded by the fixture are counted by
 * kind, so a count includes the start-up loads. The manager's instance and showing flag are
 * static, and table-driven tests therefore start each row in a fresh world. The last tests cover
 * results that arrive from the SDK's own thread.
 */
#include "ads/ad_manager.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/ads/ads_fixture.h"

namespace ads {
namespace {

using namespace std::chrono_literals;
using engine::LogLevel;
using engine::SimulatedAdsScript;

using AdManagerTest = test::AdsTest;

// ---------------------------------------------------------------- the no-ads flag and start-up

TEST_F(AdManagerTest, OnlyAStoredOneTurnsAdsOffAndThenNothingIsInitialisedOrRequested) {
    struct Row {
        const char* name;
        // Monostate means that nothing is stored under the key: both get_if calls below then
        // return null and the preference stays absent.
        std::variant<std::monostate, int, float> stored;
        bool disabled;
    };
    // Just the integer 1 turns ads off. Other integers leave them on, and so does 1 stored as a
    // float, which shows that the stored type matters as well as the value.
    const std::vector<Row> rows = {
        {"absent", {}, false}, {"0", 0, false},   {"1", 1, true},
        {"2", 2, false},       {"-1", -1, false}, {"a float 1", 1.f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FreshWorld();
        // The preference has to be in place before the manager is spawned, because the manager
        // takes it over while starting.
        if (auto* i = std::get_if<int>(&row.stored)) World().Prefs().SetInt("NOADS1", *i);
        if (auto* f = std::get_if<float>(&row.stored)) World().Prefs().SetFloat("NOADS1", *f);
        AdManager& m = SpawnManager();
        Step();
        EXPECT_EQ(m.adsDisabled, row.disabled);
        EXPECT_EQ(CountLogs(LogLevel::Info, row.disabled ? "Реклама отключена: True" : "Реклама отключена: False"), 1);
        // Four seconds carry the world past the three-second start delay, so a count of zero means
        // that initialisation was skipped and not merely still to come. With ads on, the two loads
        // are one of each kind.
        StepFor(4.f);
        EXPECT_EQ(Calls("initialize"), row.disabled ? 0 : 1);
        EXPECT_EQ(Calls("load"), row.disabled ? 0 : 2);
    }
}

TEST_F(AdManagerTest, TheNoAdsFlagIsShownInItsDebugFieldAfterTheUnits) {
    World().Prefs().SetInt("NOADS1", 1);
    AdManager& m = SpawnManager();
    Step();
    std::vector<std::string> names;
    for (const auto& f : m.Type()->fields) names.push_back(f.name);
    // The whole list is compared, so adding, renaming or reordering a field of the manager also
    // breaks this test.
    EXPECT_EQ(names,
              (std::vector<std::string>{"useTestAds", "interstitialIdAndroid", "rewardedIdAndroid", "adsDisabled"}));
    EXPECT_EQ(m.Type()->FindField("adsDisabled")->Write(m), true);
}

TEST_F(AdManagerTest, InitialisesThreeRealSecondsAfterStartAndLoadsBothKindsAtOnce) {
    // Scale 0 stops scaled game time. The delay must still run out, so it has to be measured on
    // the real clock.
    for (float scale : {1.f, 0.f}) {
        SCOPED_TRACE(scale);
        FreshWorld();
        World().SetTimeScale(scale);
        SpawnManager();
        Step();  // start, at 1/60 s of real time
        // Counted from the start frame, 2.95 s is just short of the three-second delay, and the
        // further 0.1 s below brings it to 3.05 s, just past it.
        StepFor(2.95f);
        EXPECT_EQ(Calls("initialize"), 0);
        StepFor(0.1f);
        // An assert and not an expect, because the lines below index into the list. Exactly three
        // calls also means that both loads were sent without waiting for each other.
        ASSERT_EQ(services.size(), 3u);
        EXPECT_EQ(services[0]["call"], "initialize");
        EXPECT_EQ(services[1], (engine::Json{{"service", "ads"},
                                             {"call", "load"},
                                             {"format", "interstitial"},
                                             {"unit", Sim().TestInterstitialUnit()}}));
        EXPECT_EQ(
            services[2],
            (engine::Json{
                {"service", "ads"}, {"call", "load"}, {"format", "rewarded"}, {"unit", Sim().TestRewardedUnit()}}));
    }
}

TEST_F(AdManagerTest, AnSdkThatNeverFinishesInitialisingStillGetsItsLoads) {
    // The SDK gives no answer to the initialise call here. Loads that waited for that answer would
    // not be sent, and the ads would not become ready within the five seconds.
    EditScript([](SimulatedAdsScript& s) { s.initAnswers = false; });
    AdManager& m = SpawnManager();
    EXPECT_TRUE(StepUntil([&] { return m.IsInterstitialReady() && m.IsRewardedReady(); }, 5.f));
}

TEST_F(AdManagerTest, ProductionUnitsAreTheSceneValuesWhenTestAdsAreOff) {
    // LoadScene returns an error text, so the empty string means that the scene loaded.
    ASSERT_EQ(LoadScene(R"({"objects": [{"name": "Ads", "components": [{"type": "AdManager", "fields": {
        "useTestAds": false, "interstitialIdAndroid": "prod/inter", "rewardedIdAndroid": "prod/reward"}}]}]})"),
              "");
    StepFor(3.5f);
    EXPECT_EQ(Calls("load", "interstitial", "prod/inter"), 1);
    EXPECT_EQ(Calls("load", "rewarded", "prod/reward"), 1);
}

TEST_F(AdManagerTest, ALaterManagerRemovesItselfAndOnlyTheFirstInitialises) {
    const std::string scene = R"({"objects": [{"name": "Ads", "components": [{"type": "AdManager"}]}]})";
    ASSERT_EQ(LoadScene(scene), "");
    AdManager* first = AdManager::Instance.get();
    ASSERT_NE(first, nullptr);
    // The second scene arrives while the first manager is still inside its three-second delay. The
    // four seconds after that would be enough for a second manager to initialise too, if it had
    // stayed alive.
    StepFor(0.5f);
    ASSERT_EQ(LoadScene(scene, "second.scene.json"), "");
    StepFor(4.f);
    std::vector<AdManager*> all;
    World().FindObjectsOfType(all, true);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], first);
    EXPECT_EQ(AdManager::Instance.get(), first);
    EXPECT_EQ(Calls("initialize"), 1);
}

// ---------------------------------------------------------------- loading

TEST_F(AdManagerTest, AFailedLoadWarnsWithTheSdkTextAndIsNotRetried) {
    struct Row {
        std::string error;
        std::string interstitialWarning;
        std::string rewardedWarning;
    };
    // The empty error text checks that the warning is still logged, with its prefix and nothing
    // after it.
    const std::vector<Row> rows = {
        {"No fill", "Interstitial load failed: No fill", "Rewarded load failed: No fill"},
        {"", "Interstitial load failed: ", "Rewarded load failed: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        FreshWorld();
        EditScript([&](SimulatedAdsScript& s) {
            s.fill = false;
            s.error = row.error;
        });
        AdManager& m = SpawnManager();
        // The start-up loads go out at about three seconds, which leaves roughly seven more in
        // which a retry would show up as a third load.
        StepFor(10.f);
        std::vector<std::string> warnings;
        for (auto& l : logs)
            if (l.level == LogLevel::Warning) warnings.push_back(l.text);
        EXPECT_EQ(warnings, (std::vector<std::string>{row.interstitialWarning, row.rewardedWarning}));
        EXPECT_EQ(Calls("load"), 2);
        EXPECT_FALSE(m.interstitialAd);
        EXPECT_FALSE(m.rewardedAd);
    }
}

// ---------------------------------------------------------------- showing

TEST_F(AdManagerTest, AShowWhileNotReadyRequestsOneAndALaterShowShowsIt) {
    // With a 0.2 s load delay the requested ad is ready well within the 0.5 s stepped below. The
    // test is then at about 1.5 s, still ahead of the start-up loads, so the single load counted
    // comes from the show request.
    EditScript([](SimulatedAdsScript& s) { s.loadDelay = 0.2; });
    AdManager& m = SpawnManager();
    StepFor(1.f);  // well before the start-up loads
    m.ShowInterstitial();
    EXPECT_EQ(Calls("load", "interstitial"), 1);
    StepFor(0.5f);
    // The ad is loaded by now, yet nothing is on screen: a request made while no ad is ready turns
    // into a load and is not kept for later.
    EXPECT_EQ(Calls("show"), 0);
    ASSERT_TRUE(m.IsInterstitialReady());
    m.ShowInterstitial();
    StepFor(0.1f);
    EXPECT_EQ(Calls("show", "interstitial"), 1);
    EXPECT_TRUE(AdManager::isAdShowing);
}

TEST_F(AdManagerTest, OfTwoKindsAskedInOneFrameOneShowsAndTheOtherEndsAtItsDeadline) {
    AdManager& m = ReadyManager();
    // Five seconds on screen is longer than a waiting show request lasts, so the second request
    // runs out while the first ad is still up.
    EditScript([](SimulatedAdsScript& s) { s.showTime = 5; });
    const int loads = Calls("load");
    int rewards = 0;
    m.ShowInterstitial();
    m.ShowRewarded([&](const engine::Reward&) { ++rewards; });
    StepFor(0.1f);
    EXPECT_EQ(Calls("show", "interstitial"), 1);
    EXPECT_TRUE(AdManager::isAdShowing);
    StepFor(3.f);  // past the rewarded routine's deadline, the interstitial still on screen
    EXPECT_EQ(Calls("show"), 1);
    EXPECT_EQ(Calls("load"), loads);  // the rewarded ad is still ready: nothing requested
    EXPECT_TRUE(m.IsRewardedReady());
    // About 5.6 s have passed since the request, so the five-second interstitial has closed. Its
    // second load is the replacement asked for on closing; the rewarded request has already ended
    // and does not show now that the screen is free.
    StepFor(2.5f);  // closed
    EXPECT_FALSE(AdManager::isAdShowing);
    EXPECT_EQ(Calls("load", "interstitial"), 2);
    EXPECT_EQ(Calls("show"), 1);
    EXPECT_EQ(rewards, 0);
}

// Differs from the test above in that the ad being waited for has been used up by the first show.
// A request that reaches its deadline with its ad not ready loads both kinds, even though the
// rewarded ad was not touched.
TEST_F(AdManagerTest, OfTwoInterstitialsAskedInOneFrameTheSecondRequestsBothKindsAtItsDeadline) {
    AdManager& m = ReadyManager();
    EditScript([](SimulatedAdsScript& s) { s.showTime = 5; });
    m.ShowInterstitial();
    m.ShowInterstitial();
    // The deadline lies between two and three seconds: nothing is requested yet here, and both
    // loads have gone out one second later. The five-second ad is still on screen at that point,
    // so the new interstitial load cannot come from its closing.
    StepFor(2.f);
    EXPECT_EQ(Calls("show"), 1);
    EXPECT_EQ(Calls("load", "interstitial"), 1);
    StepFor(1.f);
    EXPECT_EQ(Calls("show"), 1);
    EXPECT_EQ(Calls("load", "interstitial"), 2);
    EXPECT_EQ(Calls("load", "rewarded"), 2);
}

TEST_F(AdManagerTest, WithoutFocusForTheWholeDeadlineNothingIsShownOrRequested) {
    for (float scale : {1.f, 0.f}) {
        SCOPED_TRACE(scale);
        FreshWorld();
        AdManager& m = ReadyManager();
        World().SetTimeScale(scale);
        const int loads = Calls("load");
        World().SetApplicationFocus(false);
        m.ShowInterstitial();
        StepFor(2.7f);  // the deadline is real time
        World().SetApplicationFocus(true);
        // These two seconds are longer than the 0.75 s grace time after focus returns, so a
        // request that was still alive would show its ad here. The unused ad stays ready, which is
        // why no load is made either.
        StepFor(2.f);
        EXPECT_EQ(Calls("show"), 0);
        EXPECT_EQ(Calls("load"), loads);
        EXPECT_TRUE(m.IsInterstitialReady());
    }
}

TEST_F(AdManagerTest, AfterFocusOrPauseReturnsAtTNothingShowsBeforeTPlusTheGrace) {
    struct Row {
        const char* name;
        bool pause;
        float timeScale;
    };
    const std::vector<Row> rows = {{"focus", false, 1.f},
                                   {"pause", true, 1.f},
                                   {"focus at time scale 0", false, 0.f},
                                   {"pause at time scale 0", true, 0.f}};
    const float dt = 0.125f;  // exact in binary, so t + 0.75 falls on a frame
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FreshWorld();
        // The same step is used from the beginning so that the clock moves in eighths of a second,
        // which the exact comparison at the end depends on.
        AdManager& m = ReadyManager(dt);
        World().SetTimeScale(row.timeScale);
        if (row.pause)
            World().SetApplicationPause(true);
        else
            World().SetApplicationFocus(false);
        m.ShowInterstitial();
        StepFor(0.25f, dt);
        // Read before focus or pause is restored. The clock moves only with a step, so this is the
        // moment from which the grace time counts.
        const double t = World().GetTime().realtimeSinceStartup;
        if (row.pause)
            World().SetApplicationPause(false);
        else
            World().SetApplicationFocus(true);
        double shownAt = -1;
        // Up to 16 frames, or 2 s, are tried. The grace time is 6 frames of 0.125 s, so the show
        // must come on the sixth: the fifth, at t + 0.625, is too early and the seventh too late.
        // If no ad shows, shownAt stays at -1 and the comparison fails.
        for (int i = 0; i < 16 && shownAt < 0; ++i) {
            Step(dt);
            if (Calls("show") > 0) shownAt = World().GetTime().realtimeSinceStartup;
        }
        EXPECT_EQ(shownAt, t + 0.75);
    }
}

TEST_F(AdManagerTest, AtSixtyFramesASecondTheFrameAtTPlusTheGraceIsSafeWhateverT) {
    // Focus or pause ending at many different real times: the frame 0.75 s later is safe, the
    // one before is not, however the clock's value rounds.
    const float dt = 1.f / 60.f;
    for (bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "pause" : "focus");
        FreshWorld();
        SpawnManager();
        StepFor(1.f, dt);
        int failures = 0;
        // A round takes 53 to 57 frames, because the tail at its end varies from 7 to 11. That
        // spreads the moments at which focus returns, so the subtraction of two clock values
        // rounds in many different ways.
        for (int round = 0; round < 200; ++round) {
            if (pause)
                World().SetApplicationPause(true);
            else
                World().SetApplicationFocus(false);
            Step(dt);
            if (pause)
                World().SetApplicationPause(false);
            else
                World().SetApplicationFocus(true);
            // 44 frames are about 0.733 s, one frame short of the 0.75 s grace time. SafeToShow is
            // asked directly, so no ad has to be loaded or shown in any of the rounds.
            for (int i = 0; i < 44; ++i) Step(dt);
            const bool early = AdManager::SafeToShow(World().GetTime().realtimeSinceStartup);
            Step(dt);  // 45 frames of 1/60 s: the grace time has passed
            const bool onTime = AdManager::SafeToShow(World().GetTime().realtimeSinceStartup);
            if (early || !onTime) ++failures;
            for (int i = 0; i < 7 + round % 5; ++i) Step(dt);
        }
        EXPECT_EQ(failures, 0);
    }
}

TEST_F(AdManagerTest, DisableAdsWhileAShowWaitsShowsAndRequestsNothing) {
    AdManager& m = ReadyManager();
    const int loads = Calls("load");
    World().SetApplicationFocus(false);
    m.ShowInterstitial();
    // One frame lets the request begin waiting, so that DisableAds has to stop a show already
    // under way and not just refuse a new one.
    Step();
    m.DisableAds();
    EXPECT_TRUE(Logged(LogLevel::Info, "Реклама отключена!"));
    // Drops the values that were not written to disk. The 1 read next can therefore only be there
    // if DisableAds saved it and did not just set it in memory.
    ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
    EXPECT_EQ(World().Prefs().GetInt("NOADS1"), 1);  // saved
    World().SetApplicationFocus(true);
    StepFor(3.f);
    EXPECT_EQ(Calls("show"), 0);
    EXPECT_EQ(Calls("load"), loads);
    EXPECT_FALSE(AdManager::isAdShowing);
    EXPECT_FALSE(m.IsInterstitialReady());
    // With ads off, showing and loading do nothing. An ad that is not ready would normally cause a
    // load here, so the unchanged count shows that the flag is checked first.
    m.ShowInterstitial();
    m.ShowRewarded(nullptr);
    m.LoadInterstitial();
    StepFor(1.f);
    EXPECT_EQ(Calls("load"), loads);
}

TEST_F(AdManagerTest, AFailedSaveOfTheNoAdsFlagIsAnErrorNotASilentLoss) {
    struct Row {
        const char* name;
        bool writable;
    };
    for (const Row& row : {Row{"saved", true}, Row{"save fails", false}}) {
        SCOPED_TRACE(row.name);
        FreshWorld();
        const auto dir = TempDir() / row.name;
        std::filesystem::create_directories(dir);
        std::filesystem::path file = dir / "prefs.json";
        if (!row.writable) {
            // Puts an ordinary file where the preferences path needs a folder, so the save fails
            // whatever rights the test runs with. The temporary stream is closed at the end of the
            // statement, before the path is used.
            std::ofstream(dir / "not-a-folder") << "x";
            file = dir / "not-a-folder" / "prefs.json";
        }
        World().Prefs().Open(file);
        AdManager& m = SpawnManager();
        Step();
        // Start-up messages are dropped so that the error count below covers DisableAds alone.
        logs.clear();
        m.DisableAds();
        // Ads are off for the running session even when the save fails; what is lost is the stored
        // flag, and the error log reports that.
        EXPECT_TRUE(m.adsDisabled);
        EXPECT_EQ(CountLogs(LogLevel::Error), row.writable ? 0 : 1) << LogText();
        if (!row.writable) {
            EXPECT_TRUE(Logged(LogLevel::Error, World().Prefs().LastError()));
        }
        EXPECT_TRUE(Logged(LogLevel::Info, "Реклама отключена!"));
    }
}

TEST_F(AdManagerTest, AnAdThatClosesOrFailsToShowClearsTheShowingFlagAndIsRequestedAgain) {
    struct Row {
        SimulatedAdsScript::Show show;
        bool interstitial;
        int rewards;
    };
    // The script's Reward outcome is also used for an interstitial, where no reward is expected.
    // Close stands for a rewarded ad that is dismissed before it has been earned.
    const std::vector<Row> rows = {{SimulatedAdsScript::Show::Reward, true, 0},
                                   {SimulatedAdsScript::Show::Fail, true, 0},
                                   {SimulatedAdsScript::Show::Reward, false, 1},
                                   {SimulatedAdsScript::Show::Close, false, 0},
                                   {SimulatedAdsScript::Show::Fail, false, 0}};
    for (const auto& row : rows) {
        const std::string kind = row.interstitial ? "interstitial" : "rewarded";
        SCOPED_TRACE(kind + " " + engine::ShowName(row.show));
        FreshWorld();
        AdManager& m = ReadyManager();
        EditScript([&](SimulatedAdsScript& s) { s.show = row.show; });
        int rewards = 0;
        if (row.interstitial)
            m.ShowInterstitial();
        else
            m.ShowRewarded([&](const engine::Reward&) { ++rewards; });
        StepFor(0.1f);
        EXPECT_EQ(Calls("show", kind), 1);
        StepFor(2.f);
        EXPECT_FALSE(AdManager::isAdShowing);
        // One load from start-up and one after the ad ended. A failed show must ask for a
        // replacement just as a closed one does, or that kind would stay empty.
        EXPECT_EQ(Calls("load", kind), 2);
        EXPECT_EQ(rewards, row.rewards);
    }
}

TEST_F(AdManagerTest, ARewardReportedTwiceBySdkIsGrantedOnce) {
    // The fault: a faulty SDK calls its reward callback twice for one shown ad.
    {
        EditScript([](SimulatedAdsScript& s) {
            s.duplicateReward = true;
            s.loadDelay = 0;
        });
        std::shared_ptr<engine::RewardedAd> ad;
        // Goes to the simulated SDK directly, past the manager, to prove that the script really
        // reports the reward twice. Without this the single grant below could pass for the wrong
        // reason.
        Sim().LoadRewarded("u", {}, [&](auto a, auto) { ad = a; });
        Step();
        ASSERT_TRUE(ad);
        // Atomic because nothing moves this callback to the main loop, so it may run on the SDK's
        // thread.
        std::atomic<int> raw{0};
        ad->Show([&](const engine::Reward&) { ++raw; });
        StepFor(2.f);
        EXPECT_EQ(raw.load(), 2);
    }
    // The sound behaviour: through the manager, one grant.
    FreshWorld();
    AdManager& m = ReadyManager();
    EditScript([](SimulatedAdsScript& s) { s.duplicateReward = true; });
    int rewards = 0;
    m.ShowRewarded([&](const engine::Reward&) { ++rewards; });
    StepFor(2.f);
    EXPECT_EQ(rewards, 1);
}

// ---------------------------------------------------------------- hooks

TEST_F(AdManagerTest, TheHooksSkipWithoutAManagerOrAReadyAdAndShowOtherwise) {
    struct Row {
        const char* name;
        bool manager;
        bool adsOff;
        bool ready;
        std::string interstitialLog;
        std::string rewardedLog;
        int shows;
    };
    // In the ads-off row both ads are loaded before ads are disabled, so the skip message comes
    // from the flag and not from a missing ad.
    const std::vector<Row> rows = {
        {"no manager", false, false, false, "AdManager not found → skip", "AdManager not found → skip", 0},
        {"not ready", true, false, false, "Interstitial skipped (not ready)", "Rewarded skipped (not ready)", 0},
        {"ads off", true, true, true, "Interstitial skipped (not ready)", "Rewarded skipped (not ready)", 0},
        {"ready", true, false, true, "Interstitial showing...", "Rewarded showing...", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FreshWorld();
        auto& hooks = Spawn("Hooks");
        auto& inter = hooks.AddComponent<InterstitialHandler>();
        auto& reward = hooks.AddComponent<RewardedHandler>();
        if (row.manager) {
            // In the not-ready row no frame runs between the spawn and the hooks. They must still
            // log "not ready" and not "not found", so the instance has to be set as soon as the
            // component is created.
            AdManager& m = row.ready ? ReadyManager() : SpawnManager();
            if (row.adsOff) m.DisableAds();
        }
        const int loads = Calls("load");
        // Clears what start-up and DisableAds logged, so that the first two entries belong to the
        // two hooks, in the order they are called.
        logs.clear();
        inter.ShowInterstitial();
        reward.ShowRewarded();
        ASSERT_EQ(logs.size(), 2u) << LogText();
        EXPECT_EQ(logs[0].text, row.interstitialLog);
        EXPECT_EQ(logs[1].text, row.rewardedLog);
        EXPECT_EQ(logs[0].level, row.manager ? LogLevel::Info : LogLevel::Warning);
        EXPECT_EQ(Calls("load"), loads);  // a hook never asks for a load
        StepFor(0.1f);
        EXPECT_EQ(Calls("show", "interstitial"), row.shows);
        // Both hooks ask in the same frame, so the rewarded ad has to wait for the interstitial.
        // With the script's usual show time the interstitial closes before that wait runs out,
        // unlike the five-second shows above.
        StepFor(3.f);
        EXPECT_EQ(Calls("show", "rewarded"), row.shows);  // after the interstitial closed
    }
}

// ---------------------------------------------------------------- threads

using AdManagerThreads = test::AdsTest;

TEST_F(AdManagerThreads, LoadResultsPostedFromTheSdkThreadWaitForTheDrainAndRunInOrder) {
    AdManager& m = SpawnManager();
    Step();
    EditScript([](SimulatedAdsScript& s) {
        s.loadDelay = 0;
        s.fill = false;
        s.error = "offline";
    });
    m.LoadInterstitial();
    m.LoadRewarded();
    // The baseline is taken before the SDK clock is advanced, so the two answers are exactly what
    // the wait below looks for, with five seconds as an upper limit.
    const size_t posted = World().MainThread().PostedCount();
    Sim().Advance(World().GetTime().realtimeSinceStartup);  // the worker answers on its own
    ASSERT_TRUE(World().MainThread().WaitForPosted(posted + 2, 5s));
    // Both answers are already queued, yet nothing has been logged: the manager's handlers run
    // when a step drains the queue, not on the worker thread. The order after the step is the
    // order of the requests.
    EXPECT_EQ(CountLogs(LogLevel::Warning), 0);
    Step();
    std::vector<std::string> warnings;
    for (auto& l : logs)
        if (l.level == LogLevel::Warning) warnings.push_back(l.text);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Interstitial load failed: offline", "Rewarded load failed: offline"}));
}

TEST_F(AdManagerThreads, ACallbackForAManagerThatIsGoneDoesNothing) {
    AdManager& m = SpawnManager();
    Step();
    EditScript([](SimulatedAdsScript& s) { s.fill = false; });
    m.LoadInterstitial();
    // No frame runs between the request and the destruction, so the answer finds its manager gone.
    // The callback has to notice that before it logs or touches a member.
    World().Destroy(m.Owner());
    StepFor(1.f);
    EXPECT_EQ(CountLogs(LogLevel::Warning, "Interstitial load failed"), 0);
}

TEST_F(AdManagerThreads, AWholeRewardedShowRunsItsCallbacksOnTheMainLoop) {
    AdManager& m = ReadyManager();
    // A plain int is enough here, unlike the atomic used for the raw SDK callback, because the
    // manager hands the reward over on the main loop while this thread is stepping.
    int rewards = 0;
    m.ShowRewarded([&](const engine::Reward& r) {
        EXPECT_EQ(r.type, "reward");
        ++rewards;
    });
    StepFor(0.1f);
    EXPECT_TRUE(AdManager::isAdShowing);
    StepFor(1.5f);
    EXPECT_FALSE(AdManager::isAdShowing);
    EXPECT_EQ(rewards, 1);
    // Closing the ad starts the next load, so a rewarded ad becomes ready again without another
    // request.
    EXPECT_TRUE(StepUntil([&] { return m.IsRewardedReady(); }, 2.f));
}

}  // namespace
}  // namespace ads
