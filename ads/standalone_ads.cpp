/*
 * Runs a banner and an interstitial directly on the ads SDK. Each asks for SDK initialisation in
 * Start and makes its first request from the completion callback, which is bound to the component
 * and the main-thread queue. The banner holds one view and rebuilds it on demand. The interstitial
 * holds one ad, hooks its events once it has loaded, and requests the next when that ad closes or
 * fails to open. A failed load ends this chain until LoadInterstitialAd is called again.
 */
#include "ads/standalone_ads.h"

#include "engine/core/log.h"

namespace ads {

using engine::AdError;
using engine::MainThreadCallback;

// ---------------------------------------------------------------- banner

void AdBanner::Reflect(engine::Reflector<AdBanner>& r) {
    r.Field("bannerID", &AdBanner::bannerID)
        .Entry("CreateBannerView", &AdBanner::CreateBannerView)
        .Entry("LoadAd", &AdBanner::LoadAd)
        .Entry("DestroyAd", &AdBanner::DestroyAd);
}

void AdBanner::Start() {
    engine::Ads(GetWorld()).Initialize(MainThreadCallback<>(GetWorld().MainThread(), *this, [](AdBanner& b) {
        b.CreateBannerView();
    }));
}

void AdBanner::CreateBannerView() {
    engine::LogInfo("Creating banner view");
    // The old view goes first, so a second call replaces the banner instead of stacking another on
    // it.
    if (_bannerView) DestroyAd();
    _bannerView = engine::Ads(GetWorld()).CreateBanner(bannerID, engine::AdSize::FullWidth, engine::AdPosition::Bottom);
    LoadAd();
}

void AdBanner::LoadAd() {
    if (!_bannerView) {
        // Hence the return below: falling through would send a second request for the same view.
        CreateBannerView();  // creates and loads it
        return;
    }
    engine::AdRequest request;
    engine::LogInfo("Loading banner ad.");
    _bannerView->LoadAd(request);
}

void AdBanner::DestroyAd() {
    if (!_bannerView) return;
    engine::LogInfo("Destroying banner view.");
    // The pointer is shared, so resetting it would not by itself end a view that someone else
    // still holds.
    _bannerView->Destroy();
    // An empty pointer is what makes a later LoadAd build a new view and a later DestroyAd do
    // nothing.
    _bannerView.reset();
}

// ---------------------------------------------------------------- interstitial

void AdInterstitial::Reflect(engine::Reflector<AdInterstitial>& r) {
    r.Field("interstitialID", &AdInterstitial::interstitialID)
        .Entry("LoadInterstitialAd", &AdInterstitial::LoadInterstitialAd)
        .Entry("ShowInterstitialAd", &AdInterstitial::ShowInterstitialAd);
}

void AdInterstitial::Start() {
    engine::Ads(GetWorld()).Initialize(MainThreadCallback<>(GetWorld().MainThread(), *this, [](AdInterstitial& a) {
        a.LoadInterstitialAd();
    }));
}

void AdInterstitial::LoadInterstitialAd() {
    // The old ad is given up before the request is sent, so ShowInterstitialAd finds none to show
    // until OnLoaded stores the next.
    if (_interstitialAd) {
        _interstitialAd->Destroy();
        _interstitialAd.reset();
    }
    engine::LogInfo("Loading the interstitial ad.");
    engine::AdRequest request;
    engine::Ads(GetWorld())
        .LoadInterstitial(interstitialID, request,
                          MainThreadCallback<std::shared_ptr<engine::InterstitialAd>, std::optional<AdError>>(
                              GetWorld().MainThread(), *this,
                              [](AdInterstitial& a, std::shared_ptr<engine::InterstitialAd> ad,
                                 std::optional<AdError> error) { a.OnLoaded(std::move(ad), std::move(error)); }));
}

void AdInterstitial::OnLoaded(std::shared_ptr<engine::InterstitialAd> ad, std::optional<AdError> error) {
    // On failure the method leaves before storing anything and starts no retry.
    HL_ERROR_RETURN_IF(error || !ad, "interstitial ad failed to load an ad with error : {}",
                       error ? error->Text() : std::string());
    // Has to precede the move below, which leaves ad empty.
    engine::LogInfo("Interstitial ad loaded with response : {}", ad->ResponseInfo());
    _interstitialAd = std::move(ad);
    engine::MainThreadQueue& queue = GetWorld().MainThread();
    engine::FullScreenCallbacks cb;
    cb.onPaid = MainThreadCallback<const engine::AdValue&>(queue, *this, [](AdInterstitial&, const engine::AdValue& v) {
        engine::LogInfo("Interstitial ad paid {} {}.", v.value, v.currencyCode);
    });
    cb.onImpression = MainThreadCallback<>(
        queue, *this, [](AdInterstitial&) { engine::LogInfo("Interstitial ad recorded an impression."); });
    cb.onClicked =
        MainThreadCallback<>(queue, *this, [](AdInterstitial&) { engine::LogInfo("Interstitial ad was clicked."); });
    cb.onOpened = MainThreadCallback<>(
        queue, *this, [](AdInterstitial&) { engine::LogInfo("Interstitial ad full screen content opened."); });
    cb.onClosed = MainThreadCallback<>(queue, *this, [](AdInterstitial& a) {
        engine::LogInfo("Interstitial ad full screen content closed.");
        // An interstitial can be shown once, so its successor is requested as soon as it closes.
        a.LoadInterstitialAd();
    });
    cb.onFailedToShow = MainThreadCallback<const AdError&>(queue, *this, [](AdInterstitial& a, const AdError& e) {
        engine::LogError("Interstitial ad failed to open full screen content with error : {}", e.Text());
        // The ad that would not open is replaced too, so one failed show does not stop the chain
        // of loads.
        a.LoadInterstitialAd();
    });
    _interstitialAd->SetCallbacks(std::move(cb));
}

void AdInterstitial::ShowInterstitialAd() {
    // Holding an ad is not enough, since a loaded one can expire; CanShowAd has the last word.
    if (_interstitialAd && _interstitialAd->CanShowAd()) {
        engine::LogInfo("Showing interstitial ad.");
        _interstitialAd->Show();
        return;
    }
    engine::LogError("Interstitial ad is not ready yet.");
}

}  // namespace ads
