#pragma once

namespace ads {

// AdManager, InterstitialHandler, RewardedHandler, RewardedAdUIButton, AdRegionChecker,
// AdBanner and AdInterstitial, by their class names.
void RegisterAdsTypes();

}  // namespace ads
