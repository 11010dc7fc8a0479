/*
 * Makes the ad components known to the engine's registry in one call, so that lookups by name find
 * both the manager-driven ads and those that talk to the SDK themselves.
 */
#include "ads/register.h"

#include "ads/ad_manager.h"
#include "ads/rewarded_button.h"
#include "ads/standalone_ads.h"
#include "engine/core/registry.h"

namespace ads {

void RegisterAdsTypes() {
    engine::Register<AdManager>("AdManager");
    engine::Register<InterstitialHandler>("InterstitialHandler");
    engine::Register<RewardedHandler>("RewardedHandler");
    engine::Register<RewardedAdUIButton>("RewardedAdUIButton");
    engine::Register<AdRegionChecker>("AdRegionChecker");
    engine::Register<AdBanner>("AdBanner");
    engine::Register<AdInterstitial>("AdInterstitial");
}

}  // namespace ads
