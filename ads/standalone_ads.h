#pragma once
// A banner and an interstitial that work without the ad manager: each initialises the ads SDK
// itself, uses the one unit that designers enter, ignores the no-ads flag and shows at once.
#include <memory>
#include <string>

#include "engine/core/scene.h"
#include "engine/services/ads_sdk.h"

namespace ads {

class AdBanner final : public engine::Component {
public:
    std::string bannerID;

    void CreateBannerView();
    void LoadAd();
    void DestroyAd();
    const std::shared_ptr<engine::BannerView>& BannerViewObject() const { return _bannerView; }

    static void Reflect(engine::Reflector<AdBanner>& r);

private:
    void Start() override;

    std::shared_ptr<engine::BannerView> _bannerView;
};

class AdInterstitial final : public engine::Component {
public:
    std::string interstitialID;

    void LoadInterstitialAd();
    void ShowInterstitialAd();
    const std::shared_ptr<engine::InterstitialAd>& InterstitialAdObject() const { return _interstitialAd; }

    static void Reflect(engine::Reflector<AdInterstitial>& r);

private:
    void Start() override;
    void OnLoaded(std::shared_ptr<engine::InterstitialAd> ad, std::optional<engine::AdError> error);

    std::shared_ptr<engine::InterstitialAd> _interstitialAd;
};

}  // namespace ads
