#pragma once
// The world fixture with what the ad tests share: the simulated SDK, its script, the manager
// and the SDK calls that the trace recorded.
#include <functional>
#include <string>

#include "ads/ad_manager.h"
#include "engine/services/ads_sdk.h"
#include "tests/support/world_fixture.h"

namespace test {

class AdsTest : public WorldTest {
protected:
    AdsTest() { ads::AdManager::ResetStatics(); }
    ~AdsTest() override { ads::AdManager::ResetStatics(); }

    // A new world (its records emptied) and process-wide state, for table rows.
    void FreshWorld() {
        ResetWorld();
        ads::AdManager::ResetStatics();
    }

    engine::SimulatedAdsSdk& Sim() { return *World().Module<engine::AdsModule>().Simulated(); }
    void EditScript(const std::function<void(engine::SimulatedAdsScript&)>& edit) {
        engine::SimulatedAdsScript s = Sim().Script();
        edit(s);
        Sim().SetScript(s);
    }

    ads::AdManager& SpawnManager(const std::string& name = "AdManager") {
        return Spawn(name).AddComponent<ads::AdManager>();
    }
    // A manager past its start-up with both kinds loaded.
    ads::AdManager& ReadyManager(float dt = 1.f / 60.f) {
        EditScript([](engine::SimulatedAdsScript& s) { s.loadDelay = 0.1; });
        ads::AdManager& m = SpawnManager();
        const bool ready = StepUntil([&] { return m.IsInterstitialReady() && m.IsRewardedReady(); }, 6.f, dt);
        EXPECT_TRUE(ready) << "the manager never had both ads ready";
        return m;
    }

    // Calls that the ads SDK received, by call and optionally format and unit.
    int Calls(const std::string& call, const std::string& format = {}, const std::string& unit = {}) const {
        int n = 0;
        for (const auto& s : services) {
            if (s.value("service", "") != "ads" || s.value("call", "") != call) continue;
            if (!format.empty() && s.value("format", "") != format) continue;
            if (!unit.empty() && s.value("unit", "") != unit) continue;
            ++n;
        }
        return n;
    }
};

}  // namespace test
