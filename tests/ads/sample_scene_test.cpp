
/*
 * Runs the sample scene through the runner and searches its text output for what the ads code
 * logged and asked of the SDK. The preferences left by the first run are then fed to a second one,
 * which has to skip the region check.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ads/ad_manager.h"
#include "apps/runner.h"
#include "tests/ads/ads_fixture.h"
#include "tests/support/sample_run.h"

namespace ads {
namespace {

class SampleSceneAdsTest : public test::AdsTest {
protected:
    // Resets the manager's statics first, since runs in one process would otherwise share them.
    std::string RunSample(const std::filesystem::path& prefs) {
        AdManager::ResetStatics();
        runner::Options o = SampleOptions();
        o.prefs = prefs.string();
        return RunScene(o);
    }
};

TEST_F(SampleSceneAdsTest, ShowsAnInterstitialAtAnEndingAndARewardedAdFromAButton) {
    AdManager::ResetStatics();
    const std::string& first = PlayedSample().output;
    // Each line is searched for on its own, so their order is not checked.
    for (const char* line :
         {"info: Interstitial showing...",
          R"(service {"call":"show","format":"interstitial","service":"ads","unit":"sim-test/interstitial"})",
          R"(service {"call":"show","format":"rewarded","service":"ads","unit":"sim-test/rewarded"})",
          "event AdsFlow [Ads] REWARD", "info: Ads: the player earned a reward", "info: Region: RU | Restricted: True",
          "info: Реклама загрузилась — запомнили навсегда!", "info: Loading banner ad.",
          "info: Interstitial ad full screen content closed."}) {
        EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
    }
    // The device remembers that an ad was ready.
    const auto prefs = TempDir() / "prefs.json";
    // The second run gets a copy, so the first run's file stays as it was.
    std::filesystem::copy_file(PlayedSample().prefsFile, prefs);
    const std::string second = RunSample(prefs);
    EXPECT_NE(second.find("info: Реклама ранее загружалась — проверка не нужна"), std::string::npos) << second;
}

}  // namespace
}  // namespace ads
