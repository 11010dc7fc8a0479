/*
 * Tests the banner and interstitial components with no manager spawned. The tests spawn a
 * component with its unit id set, then step the world while the simulated SDK initialises, loads
 * and shows as its script says. The outcome is read back as ordered lists of log lines and SDK
 * calls, so the order of the steps is checked as well as their number. Tests that look only at
 * what follows an action clear both records first.
 */
#include "ads/standalone_ads.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/ads/ads_fixture.h"

namespace ads {
namespace {

using engine::LogLevel;
using engine::SimulatedAdsScript;

class StandaloneAdsTest : public test::AdsTest {
protected:
    std::vector<std::string> Lines(LogLevel level) const {
        std::vector<std::string> out;
        for (auto& l : logs)
            if (l.level == level) out.push_back(l.text);
        return out;
    }
    std::vector<std::string> AllLines() const {
        std::vector<std::string> out;
        for (auto& l : logs) out.push_back((l.level == LogLevel::Error ? "E " : "I ") + l.text);
        return out;
    }
    // A call without a format keeps the joining space, which is why initialisation reads as
    // "initialize " in the expected lists.
    std::vector<std::string> CallNames() const {
        std::vector<std::string> out;
        for (auto& s : services) out.push_back(s.value("call", "") + " " + s.value("format", ""));
        return out;
    }
    // The id goes in while the object is inactive, before the component's start-up can use it.
    AdBanner& SpawnBanner() {
        auto& o = Spawn("Banner");
        o.SetActive(false);
        auto& b = o.AddComponent<AdBanner>();
        b.bannerID = "prod/banner";
        o.SetActive(true);
        return b;
    }
    AdInterstitial& SpawnInterstitial() {
        auto& o = Spawn("Interstitial");
        o.SetActive(false);
        auto& a = o.AddComponent<AdInterstitial>();
        a.interstitialID = "prod/inter";
        o.SetActive(true);
        return a;
    }
};

// ---------------------------------------------------------------- banner

TEST_F(StandaloneAdsTest, TheBannerAppearsOnceTheSdkIsInitialisedAlsoWithAdsOff) {
    // The preference is in place before the banner is spawned, and the banner has to appear
    // regardless.
    World().Prefs().SetInt("NOADS1", 1);
    EditScript([](SimulatedAdsScript& s) { s.initDelay = 0.5; });
    AdBanner& b = SpawnBanner();
    // Initialisation takes 0.5 s: at 0.4 s there must be no view yet, and at 0.6 s there must be
    // one.
    StepFor(0.4f);
    EXPECT_FALSE(b.BannerViewObject());
    StepFor(0.2f);
    ASSERT_TRUE(b.BannerViewObject());
    EXPECT_EQ(Lines(LogLevel::Info), (std::vector<std::string>{"Creating banner view", "Loading banner ad."}));
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(services.size(), 3u);
    EXPECT_EQ(services[0]["call"], "initialize");
    EXPECT_EQ(services[1], (engine::Json{{"service", "ads"},
                                         {"call", "create"},
                                         {"format", "banner"},
                                         {"unit", "prod/banner"},
                                         {"size", "full-width"},
                                         {"position", "bottom"}}));
    EXPECT_EQ(CallNames()[2], "load banner");
}

TEST_F(StandaloneAdsTest, LoadAfterDestroyMakesOneNewBannerAndSendsOneRequest) {
    AdBanner& b = SpawnBanner();
    StepFor(0.1f);
    ASSERT_TRUE(b.BannerViewObject());
    logs.clear();
    services.clear();
    b.DestroyAd();
    EXPECT_FALSE(b.BannerViewObject());
    b.DestroyAd();  // nothing left: nothing happens
    // Creating a view already requests an ad, as the next test shows. With no view left, LoadAd
    // has to create one and must not add a request of its own, or the banner would load twice.
    b.LoadAd();
    EXPECT_EQ(Lines(LogLevel::Info),
              (std::vector<std::string>{"Destroying banner view.", "Creating banner view", "Loading banner ad."}));
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"destroy banner", "create banner", "load banner"}));
    EXPECT_EQ(Sim().LiveBanners(), 1u);
}

TEST_F(StandaloneAdsTest, CreatingWhileABannerExistsDestroysItFirst) {
    AdBanner& b = SpawnBanner();
    StepFor(0.1f);
    logs.clear();
    services.clear();
    // The creating line is logged before the old view is taken down, so the log reads create,
    // destroy. The SDK sees destroy before create, so two banners are never alive together.
    b.CreateBannerView();
    EXPECT_EQ(Lines(LogLevel::Info),
              (std::vector<std::string>{"Creating banner view", "Destroying banner view.", "Loading banner ad."}));
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"destroy banner", "create banner", "load banner"}));
}

TEST_F(StandaloneAdsTest, TheBannerOutlivesItsComponentAndALateInitialisationDoesNothing) {
    {
        AdBanner& b = SpawnBanner();
        StepFor(0.1f);
        // Destroying the component does not destroy the view: the SDK keeps the banner until
        // DestroyAd or a new view removes it.
        World().Destroy(b.Owner());
        StepFor(0.1f);
        EXPECT_EQ(Sim().LiveBanners(), 1u);
    }
    FreshWorld();
    EditScript([](SimulatedAdsScript& s) { s.initDelay = 0.5; });
    AdBanner& b = SpawnBanner();
    // One step lets the component start, and it is destroyed long before the 0.5 s delay is over.
    // The initialisation then completes with the component gone and must not create a view.
    Step();
    World().Destroy(b.Owner());
    StepFor(1.f);
    EXPECT_EQ(Sim().LiveBanners(), 0u);
    EXPECT_EQ(CountLogs(LogLevel::Info, "Creating banner view"), 0);
}

// ---------------------------------------------------------------- interstitial

TEST_F(StandaloneAdsTest, AShowBeforeTheFirstLoadCompletesIsAnErrorAndRequestsNothing) {
    AdInterstitial& a = SpawnInterstitial();
    // Two steps are enough to send the first request but not to complete it.
    Step();
    Step();
    EXPECT_EQ(Calls("load", "interstitial", "prod/inter"), 1);
    a.ShowInterstitialAd();
    EXPECT_EQ(Lines(LogLevel::Error), (std::vector<std::string>{"Interstitial ad is not ready yet."}));
    // Gives a load or show wrongly started by the refused call time to appear in the record.
    StepFor(0.2f);
    EXPECT_EQ(Calls("load"), 1);
    EXPECT_EQ(Calls("show"), 0);
}

TEST_F(StandaloneAdsTest, AShownInterstitialLogsEachStepAndTheCloseRequestsTheNextAtOnce) {
    EditScript([](SimulatedAdsScript& s) {
        s.click = true;
        s.paid = {1500, "USD"};
        s.showTime = 1;
    });
    AdInterstitial& a = SpawnInterstitial();
    StepFor(1.f);
    ASSERT_TRUE(a.InterstitialAdObject());
    a.ShowInterstitialAd();
    // The ad stays open for 1 s, so at 0.5 s it is still showing. The next 1.5 s cover its close
    // and the load that follows.
    StepFor(0.5f);
    EXPECT_EQ(Calls("show", "interstitial", "prod/inter"), 1);
    StepFor(1.5f);
    EXPECT_EQ(AllLines(), (std::vector<std::string>{
                              "I Loading the interstitial ad.",
                              "I Interstitial ad loaded with response : ResponseId: sim-1, Adapter: simulated",
                              "I Showing interstitial ad.",
                              "I Interstitial ad full screen content opened.",
                              "I Interstitial ad recorded an impression.",
                              "I Interstitial ad paid 1500 USD.",
                              "I Interstitial ad was clicked.",
                              "I Interstitial ad full screen content closed.",
                              "I Loading the interstitial ad.",
                              "I Interstitial ad loaded with response : ResponseId: sim-2, Adapter: simulated",
                          }));
    // The used ad is destroyed before the next one is requested, and the change from sim-1 to
    // sim-2 in the log shows that the second load gave a new ad.
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"initialize ", "load interstitial", "show interstitial",
                                                     "destroy interstitial", "load interstitial"}));
}

TEST_F(StandaloneAdsTest, FailuresAreErrorsWithTheSdkTextAndOnlyAFailedShowLoadsAgain) {
    struct Row {
        const char* name;
        std::string unit;
        bool fill;
        bool failShow;
        std::vector<std::string> errors;
        int loads;
    };
    // A failed load is not retried, so its count stays at 1. A failed show uses up the loaded ad
    // and requests another, which makes 2.
    const std::vector<Row> rows = {
        {"no fill", "prod/inter", false, false, {"interstitial ad failed to load an ad with error : No fill"}, 1},
        {"empty unit",
         "",
         true,
         false,
         {"interstitial ad failed to load an ad with error : Invalid ad unit id: empty"},
         1},
        {"failed show",
         "prod/inter",
         true,
         true,
         {"Interstitial ad failed to open full screen content with error : Busy"},
         2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FreshWorld();
        EditScript([&](SimulatedAdsScript& s) {
            s.fill = row.fill;
            // The script has one error text for loads and shows. With fill on, it can only surface
            // when the show fails; the empty unit is refused with a text of the SDK's own.
            s.error = row.fill ? "Busy" : "No fill";
            s.show = row.failShow ? SimulatedAdsScript::Show::Fail : SimulatedAdsScript::Show::Close;
        });
        AdInterstitial& a = SpawnInterstitial();
        // Still in time although the object is already active, because the load is sent in a later
        // step and reads the id then.
        a.interstitialID = row.unit;
        StepFor(1.f);
        if (row.failShow) a.ShowInterstitialAd();
        StepFor(3.f);
        EXPECT_EQ(Lines(LogLevel::Error), row.errors);
        // Calls ignores an empty unit filter, so the empty-unit row counts interstitial loads for
        // any unit.
        EXPECT_EQ(Calls("load", "interstitial", row.unit.empty() ? std::string() : row.unit), row.loads);
    }
}

}  // namespace
}  // namespace ads
