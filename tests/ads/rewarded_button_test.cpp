/*
 * Drives the rewarded-ad button and the region check in a simulated world with a scripted ads SDK.
 * The button tests spawn a rig, bring up a manager, let time pass, and then read the button's
 * look, its events and the recorded SDK calls. The region tests load a small JSON scene, set the
 * device's region and language, call CheckRegion and count log lines and NO_ADS events. Table
 * tests call FreshWorld for each row because the manager keeps process-wide state, so script and
 * device settings have to be made after that call.
 */
#include "ads/rewarded_button.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ads/ad_manager.h"
#include "engine/services/device.h"
#include "engine/ui/ui.h"
#include "tests/ads/ads_fixture.h"

namespace ads {
namespace {

using engine::LogLevel;
using engine::SimulatedAdsScript;

// Counts colour writes, to show that the look is written only when readiness changes.
class CountingGraphic final : public engine::Graphic {
public:
    int writes = 0;
    // Stores the colour as well as counting, because LooksReady and LooksNotReady compare the
    // field. Writing the same colour again still counts.
    void SetColor(const engine::Color& c) override {
        color = c;
        ++writes;
    }
};

// SpawnButton leaves the component's colours alone, so this has to match its default not-ready
// colour.
const engine::Color kGrey{0.5f, 0.5f, 0.5f, 1.f};

// A tap on the button, delivered by the UI event system as a touch would.
void Click(engine::Button& b) {
    engine::EventSystem::Current(b.GetWorld()).Pointer(engine::EventSystem::Phase::Click, b.Owner(), {0, 0});
}

class RewardedButtonTest : public test::AdsTest {
protected:
    // The pointers lead into the current world and dangle once their object or the world is gone.
    // The counters live in the fixture, so they can still be read after that.
    struct Rig {
        engine::Button* plain = nullptr;
        CountingGraphic* graphic = nullptr;
        RewardedAdUIButton* button = nullptr;
        int rewards = 0;
        int notReady = 0;
        // One entry per not-ready event, taken inside the listener, so it tells whether the button
        // was already greyed when the event was raised.
        std::vector<bool> interactableAtNotReady;
    };

    // Returns a reference to the fixture's single rig, which the next call overwrites.
    Rig& SpawnButton(float checkInterval = 0.25f, bool autoDisable = true) {
        rig_ = Rig{};
        auto& o = Spawn("RewardButton");
        o.SetActive(false);  // fields first, as a scene file sets them before creation
        rig_.graphic = &o.AddComponent<CountingGraphic>();
        rig_.button = &o.AddComponent<RewardedAdUIButton>();
        rig_.button->checkInterval = checkInterval;
        rig_.button->autoDisableOnClick = autoDisable;
        // Adding RewardedAdUIButton brings a Button with it, so this lookup has to come after
        // that.
        rig_.plain = o.GetComponent<engine::Button>();
        // The listener has an object of its own, so destroying the button's object leaves it alive
        // to record any event that is still raised.
        auto& listener = Spawn("Listener").AddComponent<InterstitialHandler>();
        rig_.button->onRewardEarned.AddListener(listener, [this] { ++rig_.rewards; });
        rig_.button->onNotReadyClick.AddListener(listener, [this] {
            ++rig_.notReady;
            rig_.interactableAtNotReady.push_back(rig_.plain->interactable);
        });
        // Activation brings the first forced look and the first poll, so both run with the fields
        // set and the listeners attached.
        o.SetActive(true);
        return rig_;
    }
    // These two are not opposites: when the flag and the colour disagree, both return false, so a
    // half-applied look fails either check.
    bool LooksReady() const { return rig_.plain->interactable && rig_.graphic->color == engine::white; }
    bool LooksNotReady() const { return !rig_.plain->interactable && rig_.graphic->color == kGrey; }

    Rig rig_;
};

TEST_F(RewardedButtonTest, StartsGreyAndTurnsReadyWithinOneIntervalWritingTheLookOnlyOnChange) {
    Rig& r = SpawnButton();
    // SpawnButton set neither reference; the component found both on its own object.
    EXPECT_EQ(r.button->button.get(), r.plain);
    EXPECT_EQ(r.button->colorTarget.get(), r.graphic);
    EXPECT_TRUE(LooksNotReady());
    EXPECT_EQ(r.graphic->writes, 1);  // forced at creation; the first poll saw nothing new

    AdManager& m = SpawnManager();
    ASSERT_TRUE(StepUntil([&] { return m.IsRewardedReady(); }, 6.f));
    StepFor(0.25f);
    EXPECT_TRUE(LooksReady());
    // Twelve more intervals of 0.25 s pass with readiness unchanged, so the total stays at two
    // writes: the forced grey and the one change to white.
    StepFor(3.f);
    EXPECT_EQ(r.graphic->writes, 2);
}

TEST_F(RewardedButtonTest, AtTimeScaleZeroThePollStandsStill) {
    World().SetTimeScale(0);
    SpawnButton();
    AdManager& m = SpawnManager();
    // Six real seconds are zero scaled seconds, so the 0.25 s poll interval never elapses although
    // the ad becomes ready. After the scale returns to 1, a single interval is enough.
    StepFor(6.f);
    ASSERT_TRUE(m.IsRewardedReady());  // the manager's start-up is real time
    EXPECT_TRUE(LooksNotReady());
    World().SetTimeScale(1);
    StepFor(0.25f);
    EXPECT_TRUE(LooksReady());
}

TEST_F(RewardedButtonTest, AClickShowsWhenReadyAndOtherwiseRaisesNotReady) {
    enum class Make { Nothing, NoAd, AdsOff, NoManager };
    struct Row {
        const char* name;
        Make make;
        bool autoDisable;
        int shows;
        int notReady;
        bool interactableAfterClick;
        std::vector<bool> interactableAtNotReady;  // the order of event and look
        int rewards;
    };
    // In the last column, {true} means that the event came while the button was still enabled and
    // the greying followed. With no manager it is {false}: the click greys the button first and
    // raises the event afterwards. Without auto-disable the button stays enabled after the click,
    // until a poll greys it.
    const std::vector<Row> rows = {
        {"ready", Make::Nothing, true, 1, 0, false, {}, 1},
        {"ready, no auto-disable", Make::Nothing, false, 1, 0, true, {}, 1},
        {"no rewarded ad", Make::NoAd, true, 0, 1, false, {true}, 0},
        {"ads off", Make::AdsOff, true, 0, 1, false, {true}, 0},
        {"no manager", Make::NoManager, true, 0, 1, false, {false}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FreshWorld();
        Rig& r = SpawnButton(1.f, row.autoDisable);
        AdManager& m = ReadyManager();
        // Right after the poll that shows it ready, so the next poll is a second away.
        ASSERT_TRUE(StepUntil([&] { return r.button->LastReady(); }, 2.f));
        ASSERT_TRUE(LooksReady());
        // These changes happen between two polls, so the button still looks ready when it is
        // clicked and the click handler has to find out for itself.
        if (row.make == Make::NoAd) m.rewardedAd.reset();
        if (row.make == Make::AdsOff) m.DisableAds();
        if (row.make == Make::NoManager) {
            World().Destroy(m.Owner());
            Step();
        }
        // Taken after the start-up loads, so a later rise can only come from what follows the
        // click.
        const int loads = Calls("load");
        Click(*r.plain);
        EXPECT_EQ(r.plain->interactable, row.interactableAfterClick);
        EXPECT_EQ(r.notReady, row.notReady);
        EXPECT_EQ(r.interactableAtNotReady, row.interactableAtNotReady);
        StepFor(0.1f);
        EXPECT_EQ(Calls("show", "rewarded"), row.shows);
        // This brings the time since the click to 1.1 s, past the 1 s poll interval, so the row
        // without auto-disable has been greyed by now too.
        StepFor(1.f);
        EXPECT_FALSE(r.plain->interactable);  // the next poll sees the ad used or missing
        StepFor(1.f);
        EXPECT_EQ(r.rewards, row.rewards);
        if (row.shows == 0) {
            EXPECT_EQ(Calls("load"), loads);  // neither the poll nor a click asks for a load
        }
    }
}

TEST_F(RewardedButtonTest, AFailedLoadKeepsTheButtonGreyAndNothingAsksForAnother) {
    // Set before the manager is spawned, so that its start-up loads already fail.
    EditScript([](SimulatedAdsScript& s) { s.fill = false; });
    Rig& r = SpawnButton();
    SpawnManager();
    StepFor(6.f);
    EXPECT_TRUE(LooksNotReady());
    Click(*r.plain);  // not interactable: the button ignores it
    EXPECT_EQ(r.notReady, 0);
    r.plain->onClick.Invoke();  // a click that reached the handler all the same
    EXPECT_EQ(r.notReady, 1);
    // Two seconds cover eight poll intervals, enough for a load requested by a poll or by the
    // click above to show in the count.
    StepFor(2.f);
    EXPECT_EQ(Calls("load"), 2);  // only the start-up loads
}

TEST_F(RewardedButtonTest, ReEnablingChecksAtOnceAndAppliesOnlyAChange) {
    Rig& r = SpawnButton();
    AdManager& m = ReadyManager();
    StepFor(0.3f);
    ASSERT_TRUE(LooksReady());
    const int writes = r.graphic->writes;
    r.button->SetEnabled(false);
    r.button->SetEnabled(true);
    EXPECT_EQ(r.graphic->writes, writes);  // still ready: nothing written
    r.button->SetEnabled(false);
    // The ad is dropped while the component is disabled, so the look goes stale: four intervals
    // pass and the button stays white until it is enabled again.
    m.rewardedAd.reset();
    StepFor(1.f);
    EXPECT_TRUE(LooksReady());  // no poll while disabled
    r.button->SetEnabled(true);
    EXPECT_TRUE(LooksNotReady());  // the first check runs inside the enable step
}

TEST_F(RewardedButtonTest, ARewardForAButtonThatIsGoneDoesNothing) {
    Rig& r = SpawnButton();
    ReadyManager();
    StepFor(0.3f);
    Click(*r.plain);
    // The click has already asked for the show, so a reward can arrive after the button is gone.
    // The listener's object still exists, so a count of zero means that the event was not raised.
    World().Destroy(r.button->Owner());
    StepFor(2.f);
    EXPECT_EQ(Calls("show", "rewarded"), 1);
    EXPECT_EQ(rig_.rewards, 0);
}

TEST_F(RewardedButtonTest, AButtonAndGraphicSetInTheSceneAreKeptAndGetTheLook) {
    // LoadScene returns an error text, and an empty one means success. The Reward object has no
    // graphic of its own; both references point at Panel.
    ASSERT_EQ(LoadScene(R"({"objects": [
        {"name": "Panel", "components": [{"type": "Button"}, {"type": "Image"}]},
        {"name": "Reward", "components": [{"type": "RewardedAdUIButton", "fields": {
            "button": {"object": "Panel", "component": "Button"},
            "colorTarget": {"object": "Panel", "component": "Image"},
            "notReadyColor": [0.2, 0.2, 0.2, 1]}}]}]})"),
              "");
    auto* panel = World().FindAny("Panel");
    auto* own = World().FindAny("Reward")->GetComponent<engine::Button>();  // added as required
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(panel->GetComponent<engine::Button>()->interactable);
    EXPECT_EQ(panel->GetComponent<engine::Image>()->color, (engine::Color{0.2f, 0.2f, 0.2f, 1.f}));
    // References set in the scene win over the object's own Button: Panel's gets the look and the
    // click handler, while this one stays enabled and without a listener.
    EXPECT_TRUE(own->interactable);
    EXPECT_EQ(panel->GetComponent<engine::Button>()->onClick.ListenerCount(), 1u);
    EXPECT_EQ(own->onClick.ListenerCount(), 0u);
}

// ---------------------------------------------------------------- the region check

class AdRegionCheckerTest : public test::AdsTest {
protected:
    // The state machine waits in Wait for NO_ADS. Loading does not start a check, so each test
    // calls CheckRegion itself, after any time scale or script change it needs.
    AdRegionChecker& LoadChecker(float timeout, bool withTarget = true) {
        std::string target = withTarget ? R"({"object": "Story", "machine": "Main"})" : "null";
        const std::string scene = R"({"objects": [
            {"name": "Story", "components": [{"type": "StateMachine", "fields": {"name": "Main", "start": "Wait",
                "states": [{"name": "Wait", "actions": [], "transitions": {"NO_ADS": "NoAds"}}, {"name": "NoAds", "actions": []}]}}]},
            {"name": "Region", "components": [{"type": "AdRegionChecker", "fields": {"targetFsm": )" +
                                  target + R"(, "adLoadTimeout": )" + std::to_string(timeout) + "}}]}]}";
        EXPECT_EQ(LoadScene(scene), "");
        Step();
        return *World().FindAny("Region")->GetComponent<AdRegionChecker>();
    }
    // Writes to the device of the current world, so a call made before FreshWorld would be lost.
    void SetDevice(const std::string& region, const std::string& language) {
        engine::Device(World()).region = region;
        engine::Device(World()).language = language;
    }
};

TEST_F(AdRegionCheckerTest, ARussianRegionCodeOrSystemLanguageRestrictsAndOnlyTheExactCodeCounts) {
    struct Row {
        std::string region;
        std::string language;
        bool restricted;
    };
    // The region has to be RU exactly, so ru and RUS with English are not restricted, nor is an
    // empty region. The language is tested separately and more loosely: ru-RU restricts a device
    // in DE.
    const std::vector<Row> rows = {
        {"RU", "en", true}, {"US", "ru", true},    {"ru", "en", false}, {"US", "en", false},
        {"RU", "ru", true}, {"DE", "ru-RU", true}, {"", "en", false},   {"RUS", "en", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.region + " / " + row.language);
        FreshWorld();
        SetDevice(row.region, row.language);
        AdRegionChecker& c = LoadChecker(1.f);
        c.CheckRegion();
        EXPECT_EQ(c.detectedRegion, row.region);
        EXPECT_EQ(c.isRestrictedRegion, row.restricted);
        EXPECT_FALSE(c.adEverLoaded);
        EXPECT_EQ(CountLogs(LogLevel::Info,
                            "Region: " + row.region + " | Restricted: " + (row.restricted ? "True" : "False")),
                  1);
        EXPECT_EQ(CountLogs(LogLevel::Info, "Регион не RU — проверка не нужна"), row.restricted ? 0 : 1);
        StepFor(2.f);  // no manager: a restricted device times out
        EXPECT_EQ(CountLogs(LogLevel::Info, "Реклама не загрузилась за отведённое время"), row.restricted ? 1 : 0);
        EXPECT_EQ(CountEvents("NO_ADS"), row.restricted ? 1 : 0);
    }
}

TEST_F(AdRegionCheckerTest, TheLastCheckIsShownInItsDebugFieldsAfterTheSettings) {
    SetDevice("RU", "en");
    AdRegionChecker& c = LoadChecker(1.f);
    c.CheckRegion();
    std::vector<std::string> names;
    // The names are compared in order, so a debug field listed ahead of a setting fails the test.
    for (const auto& f : c.Type()->fields) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"targetFsm", "noAdEvent", "adLoadTimeout", "detectedRegion",
                                               "isRestrictedRegion", "adEverLoaded"}));
    auto shown = [&](const char* field) { return c.Type()->FindField(field)->Write(c); };
    EXPECT_EQ(shown("detectedRegion"), "RU");
    EXPECT_EQ(shown("isRestrictedRegion"), true);
    EXPECT_EQ(shown("adEverLoaded"), false);
}

TEST_F(AdRegionCheckerTest, OnceAnAdWasReadyTheCheckStopsAtItsFirstStepForGood) {
    SetDevice("RU", "ru");
    SpawnManager();
    AdRegionChecker& c = LoadChecker(10.f);
    c.CheckRegion();
    // Five seconds are enough for the manager to have an ad ready and well short of the 10 s
    // timeout, so the wait ends by success.
    StepFor(5.f);
    EXPECT_EQ(CountLogs(LogLevel::Info, "Реклама загрузилась — запомнили навсегда!"), 1);
    EXPECT_TRUE(c.adEverLoaded);
    // Dropping unsaved preferences first means that the value read next can only be one that was
    // really saved.
    ASSERT_EQ(World().Prefs().DiscardUnsaved(), "");
    EXPECT_EQ(World().Prefs().GetInt("AdEverLoaded"), 1);  // saved
    StepFor(10.f);
    EXPECT_EQ(CountEvents("NO_ADS"), 0);

    // A later run where ads no longer load.
    logs.clear();
    EditScript([](SimulatedAdsScript& s) { s.fill = false; });
    // The device is still restricted, but the saved flag ends the check before the region is even
    // logged. The 12 s that follow outlast the 10 s timeout, so a wait started by mistake would
    // raise NO_ADS.
    c.CheckRegion();
    StepFor(12.f);
    EXPECT_EQ(CountLogs(LogLevel::Info, "Реклама ранее загружалась — проверка не нужна"), 1);
    EXPECT_EQ(CountLogs(LogLevel::Info, "Region:"), 0);
    EXPECT_EQ(CountEvents("NO_ADS"), 0);
}

TEST_F(AdRegionCheckerTest, AtTimeScaleZeroTheWaitCannotTimeOutButStillEndsWhenAnAdIsReady) {
    for (float scale : {1.f, 0.f}) {
        SCOPED_TRACE(scale);
        FreshWorld();
        SetDevice("RU", "en");
        SpawnManager();  // ready a little after 3 s of real time
        AdRegionChecker& c = LoadChecker(1.f);
        World().SetTimeScale(scale);  // after the scene's own settings
        c.CheckRegion();
        StepFor(5.f);
        // At scale 1 the 1 s timeout passes before the ad is ready at about 3 s, so the event is
        // sent and the flag stays false. At scale 0 the wait has used up no time by then, so the
        // ad ends it and sets the flag.
        EXPECT_EQ(CountEvents("NO_ADS"), scale > 0 ? 1 : 0);
        EXPECT_EQ(c.adEverLoaded, scale == 0);
    }
}

TEST_F(AdRegionCheckerTest, ATimeOutWithoutATargetWarnsAndANonPositiveTimeoutFiresAtOnce) {
    SetDevice("RU", "en");
    {
        // With a timeout of zero the warning is there as soon as CheckRegion returns, with no step
        // in between. The block ends the reference's scope before FreshWorld replaces the world it
        // points into.
        AdRegionChecker& c = LoadChecker(0.f, false);
        c.CheckRegion();
        EXPECT_EQ(CountLogs(LogLevel::Warning, "AdRegionChecker: Target FSM не назначен!"), 1);
    }
    FreshWorld();
    SetDevice("RU", "en");
    AdRegionChecker& c = LoadChecker(-1.f);
    c.CheckRegion();  // the first step runs inside the call
    EXPECT_EQ(CountEvents("NO_ADS"), 1);
    // Two more seconds show that the event is sent once and not repeated on later frames.
    StepFor(2.f);
    EXPECT_EQ(CountEvents("NO_ADS"), 1);
}

}  // namespace
}  // namespace ads
