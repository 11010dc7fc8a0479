/*
 * Checks the simulated ads SDK, first on its own, then inside a world. Calls are answered on the
 * SDK's worker thread once the clock reaches their due time, with the outcome set by a script;
 * results meant for game objects are posted to a queue and run when the main thread drains it.
 * Tests on the bare SDK make their calls, move the clock and look at what arrived. The world tests
 * step frames or feed ads and device settings in through input events.
 */
#include "engine/services/ads_sdk.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/files/input_script.h"
#include "engine/services/device.h"
#include "tests/support/world_fixture.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// Being an Object lets it own a MainThreadCallback. The list is written only by callbacks run in
// Drain, on the test's own thread, so it needs no lock.
struct Owner final : Object {
    std::vector<std::string> ran;
};

// A simulated SDK on its own, driven by a clock the test sets.
struct SdkRig {
    MainThreadQueue queue;  // outlives the SDK, whose worker may still be posting
    SimulatedAdsSdk sdk;
    double now = 0;
    std::vector<Json> calls;

    SdkRig() {
        // Both lambdas hold this, so a rig must stay where it was built.
        sdk.SetClock([this] { return now; });
        sdk.SetTrace([this](const Json& j) { calls.push_back(j); });
    }
    // Lets the SDK answer up to `t` and waits until it has.
    void AdvanceTo(double t) {
        // The clock is set before Advance so that both agree on the time. Callbacks run on the
        // worker, and WaitIdle is what lets tests read the variables those callbacks wrote without
        // a lock.
        now = t;
        sdk.Advance(t);
        sdk.WaitIdle();
    }
};

// ---------------------------------------------------------------- the worker thread

TEST(AdsSdkThreads, CallbacksComeFromTheWorkerAndTouchNothingBeforeTheDrain) {
    SdkRig rig;
    auto owner = std::make_unique<Owner>();
    std::mutex m;
    std::vector<std::thread::id> callers;
    auto note = [&] {
        std::lock_guard lock(m);
        callers.push_back(std::this_thread::get_id());
    };

    // Two layers: note runs straight away on the worker, while cb only posts to the queue, so the
    // owner's list stays untouched until the drain. note comes first, so by the time a post is
    // seen its caller is on record.
    rig.sdk.Initialize([&, cb = MainThreadCallback<>(rig.queue, *owner, [](Owner& o) { o.ran.push_back("init"); })] {
        note();
        cb();
    });
    auto loaded = MainThreadCallback<std::shared_ptr<InterstitialAd>, std::optional<AdError>>(
        rig.queue, *owner, [](Owner& o, std::shared_ptr<InterstitialAd> ad, std::optional<AdError> e) {
            o.ran.push_back(ad && !e ? "interstitial" : "no interstitial");
        });
    rig.sdk.LoadInterstitial(rig.sdk.TestInterstitialUnit(), {}, [&, loaded](auto ad, auto e) {
        note();
        loaded(ad, e);
    });
    // Handed over without a wrapper that calls note, so three results are posted but only two
    // callers recorded.
    rig.sdk.LoadRewarded(
        rig.sdk.TestRewardedUnit(), {},
        MainThreadCallback<std::shared_ptr<RewardedAd>, std::optional<AdError>>(
            rig.queue, *owner, [](Owner& o, auto ad, auto) { o.ran.push_back(ad ? "rewarded" : "none"); }));

    rig.now = 1.0;
    rig.sdk.Advance(1.0);  // no wait: the worker answers on its own
    // The limit of 5 s turns a worker that never answers into a failure instead of a hang.
    ASSERT_TRUE(rig.queue.WaitForPosted(3, 5s));
    EXPECT_TRUE(owner->ran.empty());  // posted, not run

    rig.queue.Drain();
    EXPECT_EQ(owner->ran, (std::vector<std::string>{"init", "interstitial", "rewarded"}));
    std::lock_guard lock(m);
    ASSERT_EQ(callers.size(), 2u);
    for (auto id : callers) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(AdsSdkThreads, WorkForAnOwnerThatIsGoneDoesNothing) {
    SdkRig rig;
    auto owner = std::make_unique<Owner>();
    int ran = 0;
    rig.sdk.LoadInterstitial("unit", {},
                             MainThreadCallback<std::shared_ptr<InterstitialAd>, std::optional<AdError>>(
                                 rig.queue, *owner, [&ran](Owner&, auto, auto) { ++ran; }));
    rig.AdvanceTo(1.0);
    // The work must already be queued when the owner goes, otherwise the test would not show that
    // Drain itself drops it.
    ASSERT_EQ(rig.queue.Pending(), 1u);
    owner.reset();
    rig.queue.Drain();
    EXPECT_EQ(ran, 0);
}

// ---------------------------------------------------------------- scripted results

TEST(AdsSdk, LoadsAnswerAfterTheirDelayWithTheScriptedResult) {
    struct Row {
        const char* name;
        bool fill;
        std::string unit;
        bool loaded;
        std::string error;
    };
    // The third unit is refused although the script would fill it, and the refusal waits for the
    // delay like the other answers.
    const std::vector<Row> rows = {
        {"fill", true, "unit", true, ""},
        {"no fill", false, "unit", false, "No fill"},
        {"empty unit", true, "", false, "Invalid ad unit id: empty"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SdkRig rig;
        SimulatedAdsScript s;
        s.fill = row.fill;
        s.loadDelay = 0.5;
        rig.sdk.SetScript(s);
        std::shared_ptr<InterstitialAd> got;
        std::optional<AdError> error;
        bool answered = false;
        rig.sdk.LoadInterstitial(row.unit, {}, [&](auto ad, auto e) {
            got = ad;
            error = e;
            answered = true;
        });
        // The call is made at time 0 with a delay of 0.5, so nothing may arrive at 0.49, and 0.5
        // itself already counts as due.
        rig.AdvanceTo(0.49);
        EXPECT_FALSE(answered);
        rig.AdvanceTo(0.5);
        ASSERT_TRUE(answered);
        EXPECT_EQ(got != nullptr, row.loaded);
        EXPECT_EQ(error.has_value(), !row.loaded);
        if (error) {
            EXPECT_EQ(error->Text(), row.error);
        }
        if (got) {
            EXPECT_TRUE(got->CanShowAd());
            EXPECT_EQ(got->UnitId(), row.unit);
        }
    }
}

// Callbacks add to the log from the worker, hence the lock in Add. Tests read seen directly, but
// only after AdvanceTo has waited for the worker.
struct ShowLog {
    std::mutex m;
    std::vector<std::string> seen;
    void Add(std::string s) {
        std::lock_guard lock(m);
        seen.push_back(std::move(s));
    }
};

// Turns each callback into one line of text, so that a single comparison checks order as well as
// content. The log is held by reference and must outlive the last callback.
FullScreenCallbacks Recording(ShowLog& log) {
    FullScreenCallbacks cb;
    cb.onPaid = [&log](const AdValue& v) { log.Add("paid " + std::to_string(v.value) + " " + v.currencyCode); };
    cb.onImpression = [&log] { log.Add("impression"); };
    cb.onClicked = [&log] { log.Add("clicked"); };
    cb.onOpened = [&log] { log.Add("opened"); };
    cb.onClosed = [&log] { log.Add("closed"); };
    cb.onFailedToShow = [&log](const AdError& e) { log.Add("failed: " + e.Text()); };
    return cb;
}

TEST(AdsSdk, AShowOpensGrantsTheRewardAndClosesOrFails) {
    struct Row {
        const char* name;
        SimulatedAdsScript::Show show;
        bool click;
        std::vector<std::string> atOnce;
        std::vector<std::string> atEnd;
    };
    // atOnce is what arrives at the moment of the show, atEnd what follows when its time is up. A
    // reward comes before the close, a show scripted to close brings none, and a failed show
    // neither opens nor closes.
    const std::vector<Row> rows = {
        {"reward",
         SimulatedAdsScript::Show::Reward,
         false,
         {"opened", "impression", "paid 1500 EUR"},
         {"reward 1", "closed"}},
        {"close",
         SimulatedAdsScript::Show::Close,
         true,
         {"opened", "impression", "paid 1500 EUR", "clicked"},
         {"closed"}},
        {"fail", SimulatedAdsScript::Show::Fail, false, {"failed: Show broke"}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SdkRig rig;
        SimulatedAdsScript s;
        s.loadDelay = 0;
        s.show = row.show;
        s.click = row.click;
        s.showTime = 2.0;
        s.error = "Show broke";
        s.paid = {1500, "EUR"};
        rig.sdk.SetScript(s);
        std::shared_ptr<RewardedAd> ad;
        rig.sdk.LoadRewarded("unit", {}, [&](auto a, auto) { ad = a; });
        rig.AdvanceTo(0);
        ASSERT_TRUE(ad);
        ShowLog log;
        ad->SetCallbacks(Recording(log));
        // The clock is moved before Show, so the show's two seconds run from 1.0 and it ends at
        // 3.0.
        rig.now = 1.0;
        ad->Show([&log](const Reward& r) { log.Add(r.type + " " + std::to_string(static_cast<int>(r.amount))); });
        EXPECT_FALSE(ad->CanShowAd());  // an ad shows once
        rig.AdvanceTo(1.0);
        EXPECT_EQ(log.seen, row.atOnce);
        rig.AdvanceTo(3.0);
        std::vector<std::string> all = row.atOnce;
        all.insert(all.end(), row.atEnd.begin(), row.atEnd.end());
        EXPECT_EQ(log.seen, all);
    }
}

TEST(AdsSdk, ASecondShowOfOneAdFailsAndADestroyedAdCallsNothing) {
    SdkRig rig;
    SimulatedAdsScript s;
    s.loadDelay = 0;
    s.showTime = 0;
    rig.sdk.SetScript(s);
    std::vector<std::shared_ptr<InterstitialAd>> ads;
    rig.sdk.LoadInterstitial("a", {}, [&](auto a, auto) { ads.push_back(a); });
    rig.sdk.LoadInterstitial("b", {}, [&](auto a, auto) { ads.push_back(a); });
    rig.AdvanceTo(0);
    ASSERT_EQ(ads.size(), 2u);
    ShowLog first, second;
    ads[0]->SetCallbacks(Recording(first));
    ads[1]->SetCallbacks(Recording(second));
    ads[0]->Show();
    // The repeat is reported through the callbacks, and its failure arrives after the first show
    // has closed.
    ads[0]->Show();
    ads[1]->Show();
    // Destroyed after Show but before the clock moves: the events still owed to it are dropped,
    // even the opening.
    ads[1]->Destroy();
    rig.AdvanceTo(1);
    EXPECT_EQ(first.seen, (std::vector<std::string>{"opened", "impression", "paid 0 USD", "closed",
                                                    "failed: The ad has already been shown."}));
    EXPECT_TRUE(second.seen.empty());
    EXPECT_FALSE(ads[1]->CanShowAd());
}

TEST(AdsSdk, EveryCallIsTracedWithItsArguments) {
    SdkRig rig;
    SimulatedAdsScript s;
    s.loadDelay = 0;
    rig.sdk.SetScript(s);
    rig.sdk.Initialize({});
    std::shared_ptr<InterstitialAd> ad;
    rig.sdk.LoadInterstitial("inter", {}, [&](auto a, auto) { ad = a; });
    rig.AdvanceTo(0);
    ad->Show();
    // The banner is created, loaded and destroyed with no advance in between, so its count and its
    // trace must change during the calls themselves.
    auto banner = rig.sdk.CreateBanner("ban", AdSize::FullWidth, AdPosition::Bottom);
    banner->LoadAd({});
    EXPECT_EQ(rig.sdk.LiveBanners(), 1u);
    banner->Destroy();
    EXPECT_EQ(rig.sdk.LiveBanners(), 0u);
    const std::vector<Json> expected = {
        {{"service", "ads"}, {"call", "initialize"}},
        {{"service", "ads"}, {"call", "load"}, {"format", "interstitial"}, {"unit", "inter"}},
        {{"service", "ads"}, {"call", "show"}, {"format", "interstitial"}, {"unit", "inter"}},
        {{"service", "ads"},
         {"call", "create"},
         {"format", "banner"},
         {"unit", "ban"},
         {"size", "full-width"},
         {"position", "bottom"}},
        {{"service", "ads"}, {"call", "load"}, {"format", "banner"}, {"unit", "ban"}},
        {{"service", "ads"}, {"call", "destroy"}, {"format", "banner"}, {"unit", "ban"}},
    };
    EXPECT_EQ(rig.calls, expected);
}

TEST(AdsSdk, InitialisationThatNeverAnswersCallsNothing) {
    SdkRig rig;
    SimulatedAdsScript s;
    s.initAnswers = false;
    rig.sdk.SetScript(s);
    bool done = false;
    rig.sdk.Initialize([&] { done = true; });
    rig.AdvanceTo(100);
    EXPECT_FALSE(done);
    // Tells an answer that was never scheduled from one that is merely due after 100 s.
    EXPECT_FALSE(rig.sdk.HasScheduled());
}

// ---------------------------------------------------------------- in a world

class AdsWorldTest : public test::WorldTest {};

TEST_F(AdsWorldTest, ALoadAnsweredAtAFrameEndIsDrainedAtTheNextFrame) {
    struct Probe final : Component {
        int loads = 0;
    };
    auto& probe = Spawn("Probe").AddComponent<Probe>();
    SimulatedAdsSdk* sim = World().Module<AdsModule>().Simulated();
    ASSERT_NE(sim, nullptr);
    SimulatedAdsScript s;
    s.loadDelay = 0.1;
    sim->SetScript(s);
    Ads(World()).LoadRewarded("u", {},
                              MainThreadCallback<std::shared_ptr<RewardedAd>, std::optional<AdError>>(
                                  World().MainThread(), probe, [](Probe& p, auto, auto) { ++p.loads; }));
    // Due at 0.1 s of real time: answered at the end of the frame that reaches it (the second),
    // drained at the start of the next one.
    const float dt = 0.05f;
    Step(dt);
    EXPECT_EQ(probe.loads, 0);
    // Twice 0.05f is slightly above 0.1, so the second step reaches the due time instead of
    // stopping just short of it.
    Step(dt);
    EXPECT_EQ(probe.loads, 0);
    EXPECT_EQ(World().MainThread().Pending(), 1u);
    Step(dt);
    EXPECT_EQ(probe.loads, 1);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0]["call"], "load");
}

TEST_F(AdsWorldTest, TheAdsScriptKindChangesOnlyWhatItGives) {
    InputScript script;
    // The two events at time 0 set different fields. Those from the first must survive the second,
    // so an event that replaced the whole script would fail here.
    const Json j = Json::parse(R"({"events": [
        {"time": 0, "ads": {"fill": false, "error": "Region blocked", "loadDelay": 2}},
        {"time": 0, "ads": {"show": "fail", "showTime": 3, "initDelay": 1, "click": true,
                            "paid": {"value": 42, "currency": "JPY"}}}]})");
    ASSERT_EQ(script.LoadJson(j, "t.input.json", TempDir()), "");
    World().Module<ScriptPlayer>().Play(std::move(script));
    Step();
    const SimulatedAdsScript& s = World().Module<AdsModule>().Simulated()->Script();
    EXPECT_FALSE(s.fill);
    EXPECT_EQ(s.error, "Region blocked");
    EXPECT_EQ(s.loadDelay, 2);
    EXPECT_EQ(s.show, SimulatedAdsScript::Show::Fail);
    EXPECT_EQ(s.showTime, 3);
    EXPECT_EQ(s.initDelay, 1);
    EXPECT_TRUE(s.click);
    EXPECT_EQ(s.paid.value, 42);
    EXPECT_EQ(s.paid.currencyCode, "JPY");
}

TEST_F(AdsWorldTest, BadAdsAndDeviceEventsNameTheFileAndTheEvent) {
    struct Row {
        const char* event;
        const char* error;
    };
    // Each expected text is only the start of the message: file, event index, kind, then the field
    // at fault. A misspelt key is an error, not something to skip.
    const std::vector<Row> rows = {
        {R"({"time": 0, "ads": {"fill": 1}})", "t.input.json: event 0: ads: \"fill\": "},
        {R"({"time": 0, "ads": {"show": "later"}})", "t.input.json: event 0: ads: \"show\" needs"},
        {R"({"time": 0, "ads": {"loadDelay": -1}})", "t.input.json: event 0: ads: \"loadDelay\" needs"},
        {R"({"time": 0, "ads": {"filll": true}})", "t.input.json: event 0: ads: unknown key \"filll\""},
        {R"({"time": 0, "device-info": {"region": 7}})", "t.input.json: event 0: device-info: \"region\": "},
        {R"({"time": 0, "device-info": {"locale": "ru"}})",
         "t.input.json: event 0: device-info: unknown key \"locale\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        InputScript script;
        const Json j = Json::parse(std::string(R"({"events": [)") + row.event + "]}");
        const std::string e = script.LoadJson(j, "t.input.json", TempDir());
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(e.rfind(row.error, 0), 0u) << e;
    }
}

TEST_F(AdsWorldTest, DeviceInfoAtTimeZeroAppliesBeforeTheSceneStarts) {
    InputScript script;
    const Json j = Json::parse(R"({"events": [
        {"time": 0, "device-info": {"model": "Deck", "os": "SteamOS", "region": "RU", "language": "ru", "touch": false}},
        {"time": 1, "device-info": {"region": "DE"}}]})");
    ASSERT_EQ(script.LoadJson(j, "t.input.json", TempDir()), "");
    // Must come before Play, which takes the script by move. It applies the events at time 0
    // without a frame being stepped.
    script.ApplyBeforeStart(World());
    // Kept as a reference across the later event, so the check for DE also needs Device to return
    // the world's own object and not a copy.
    const DeviceInfo& d = Device(World());
    EXPECT_EQ(d.model, "Deck");
    EXPECT_EQ(d.operatingSystem, "SteamOS");
    EXPECT_EQ(d.region, "RU");
    EXPECT_EQ(d.language, "ru");
    EXPECT_FALSE(d.touch);
    World().Module<ScriptPlayer>().Play(std::move(script));
    StepFor(1.0f);
    EXPECT_EQ(d.region, "DE");
    EXPECT_EQ(d.language, "ru");  // not given: kept
}

TEST(Device, SystemLanguageIsItsCodeWhateverTheCaseAndVariant) {
    struct Row {
        const char* language;
        bool russian;
    };
    // Plain equality would miss ru-RU and ru_BY, and a plain prefix test would accept rus: the
    // code has to be followed by a separator or by the end of the string.
    const std::vector<Row> rows = {{"ru", true},  {"RU", true},   {"ru-RU", true}, {"ru_BY", true},
                                   {"en", false}, {"rus", false}, {"", false},     {"uk", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        DeviceInfo d;
        d.language = row.language;
        EXPECT_EQ(d.SystemLanguageIs("ru"), row.russian);
    }
}

}  // namespace
}  // namespace engine
