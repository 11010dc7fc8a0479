/*
 * Runs the ad cycle for both kinds: load an ad, hold it, show it, and load the next once it closes
 * or fails to show. SDK results come back through callbacks bound to the main-thread queue, which
 * store the ad and attach the handlers that start the next load. A show request becomes a routine
 * that polls once per frame until the shared focus, pause and showing flags allow it, or a
 * deadline passes. Those flags are static, so one ad on screen blocks both kinds. The hooks at the
 * end reach the manager through Instance, which is set in Awake.
 */
#include "ads/ad_manager.h"

#include "engine/core/log.h"
#include "engine/core/math.h"

namespace ads {

using engine::AdError;
using engine::InterstitialAd;
using engine::MainThreadCallback;
using engine::RewardedAd;

void AdManager::ResetStatics() {
    Instance.reset();
    isAdShowing = false;
    hasFocus = true;
    isPaused = false;
    lastFocusTime = 0;
    lastPauseOffTime = 0;
}

// ShowRewarded is not among the entries because it takes a callback; RewardedHandler::ShowRewarded
// is the entry without arguments.
void AdManager::Reflect(engine::Reflector<AdManager>& r) {
    r.Field("useTestAds", &AdManager::useTestAds)
        .Field("interstitialIdAndroid", &AdManager::interstitialIdAndroid)
        .Field("rewardedIdAndroid", &AdManager::rewardedIdAndroid)
        .Field("adsDisabled", &AdManager::adsDisabled)  // shown for debugging; set from the stored flag
        .Entry("CheckAdsDisabled", &AdManager::CheckAdsDisabled)
        .Entry("DisableAds", &AdManager::DisableAds)
        .Entry("LoadInterstitial", &AdManager::LoadInterstitial)
        .Entry("LoadRewarded", &AdManager::LoadRewarded)
        .Entry("ShowInterstitial", &AdManager::ShowInterstitial);
}

// ---------------------------------------------------------------- lifecycle

void AdManager::Awake() {
    if (Instance && Instance.get() != this) {
        // Only the first manager of the run initialises the SDK; a later copy removes itself.
        GetWorld().Destroy(Owner());
        // Returning here keeps the copy from replacing Instance or being marked to outlive its
        // scene.
        return;
    }
    Instance = engine::Ref<AdManager>(this);
    GetWorld().DontDestroyOnLoad(Owner());
}

void AdManager::Start() {
    CheckAdsDisabled();
    StartRoutine(DelayedInit());
}

engine::Routine AdManager::DelayedInit() {
    co_await engine::WaitRealSeconds{StartupDelay};
    // Tested after the wait, so a DisableAds call made during those seconds still prevents the
    // initialisation and both loads.
    if (adsDisabled) co_return;
    // Nothing waits for the completion: the loads below are the first requests.
    engine::Ads(GetWorld()).Initialize([] {});
    LoadInterstitial();
    LoadRewarded();
}

void AdManager::OnApplicationFocus(bool focused) {
    hasFocus = focused;
    // Only the gain of focus is stamped. While focus is lost, hasFocus alone blocks showing; the
    // stamp then starts the grace period.
    if (focused) lastFocusTime = RealTime();
}

void AdManager::OnApplicationPause(bool paused) {
    isPaused = paused;
    if (!paused) lastPauseOffTime = RealTime();
}

// ---------------------------------------------------------------- the no-ads flag

void AdManager::CheckAdsDisabled() {
    // Only a stored 1 disables ads; a missing key reads as 0. The field is overwritten either way,
    // so a value set in the editor does not survive Start.
    adsDisabled = GetWorld().Prefs().GetInt(NoAdsKey, 0) == 1;
    engine::LogInfo("Реклама отключена: {}", engine::FormatBool(adsDisabled));
}

void AdManager::DisableAds() {
    engine::PrefsStore& prefs = GetWorld().Prefs();
    prefs.SetInt(NoAdsKey, 1);
    prefs.Save();  // a failed save is reported by the store
    // Set whatever the outcome of the save, so ads stay off for this run at least. Ads already
    // loaded are kept, but the readiness checks now refuse them.
    adsDisabled = true;
    engine::LogInfo("Реклама отключена!");
}

// ---------------------------------------------------------------- loading

const std::string& AdManager::UnitId(bool interstitial) const {
    engine::AdsSdk& sdk = engine::Ads(GetWorld());
    if (useTestAds) return interstitial ? sdk.TestInterstitialUnit() : sdk.TestRewardedUnit();
    return interstitial ? interstitialIdAndroid : rewardedIdAndroid;
}

void AdManager::LoadInterstitial() {
    if (adsDisabled) return;
    engine::AdRequest request;
    engine::Ads(GetWorld())
        .LoadInterstitial(UnitId(true), request,
                          MainThreadCallback<std::shared_ptr<InterstitialAd>, std::optional<AdError>>(
                              GetWorld().MainThread(), *this,
                              [](AdManager& m, std::shared_ptr<InterstitialAd> ad, std::optional<AdError> error) {
                                  m.OnInterstitialLoaded(std::move(ad), std::move(error));
                              }));
}

void AdManager::LoadRewarded() {
    if (adsDisabled) return;
    engine::AdRequest request;
    engine::Ads(GetWorld())
        .LoadRewarded(UnitId(false), request,
                      MainThreadCallback<std::shared_ptr<RewardedAd>, std::optional<AdError>>(
                          GetWorld().MainThread(), *this,
                          [](AdManager& m, std::shared_ptr<RewardedAd> ad, std::optional<AdError> error) {
                              m.OnRewardedLoaded(std::move(ad), std::move(error));
                          }));
}

void AdManager::OnInterstitialLoaded(std::shared_ptr<InterstitialAd> ad, std::optional<AdError> error) {
    // A failed load leaves any earlier ad in place and is not retried here; a later show request
    // that finds no usable ad loads again.
    HL_WARN_RETURN_IF(error || !ad, "Interstitial load failed: {}", error ? error->Text() : std::string());
    interstitialAd = std::move(ad);
    // The handlers belong to one ad object, so each newly loaded ad needs its own set.
    interstitialAd->SetCallbacks(ShowingCallbacks(&AdManager::LoadInterstitial));
}

void AdManager::OnRewardedLoaded(std::shared_ptr<RewardedAd> ad, std::optional<AdError> error) {
    HL_WARN_RETURN_IF(error || !ad, "Rewarded load failed: {}", error ? error->Text() : std::string());
    rewardedAd = std::move(ad);
    rewardedAd->SetCallbacks(ShowingCallbacks(&AdManager::LoadRewarded));
}

// Builds the handlers shared by both kinds; reload is the member function that requests the next
// ad of the same kind.
engine::FullScreenCallbacks AdManager::ShowingCallbacks(void (AdManager::*reload)()) {
    engine::MainThreadQueue& queue = GetWorld().MainThread();
    engine::FullScreenCallbacks cb;
    cb.onOpened = MainThreadCallback<>(queue, *this, [](AdManager&) { isAdShowing = true; });
    cb.onClosed = MainThreadCallback<>(queue, *this, [reload](AdManager& m) {
        isAdShowing = false;
        (m.*reload)();
    });
    // SafeShow raises isAdShowing before the ad opens, so a failed showing must lower it too, or
    // SafeToShow would refuse every later ad.
    cb.onFailedToShow = MainThreadCallback<const AdError&>(queue, *this, [reload](AdManager& m, const AdError&) {
        isAdShowing = false;
        (m.*reload)();
    });
    return cb;
}

// ---------------------------------------------------------------- readiness and showing

bool AdManager::IsInterstitialReady() const { return !adsDisabled && interstitialAd && interstitialAd->CanShowAd(); }
bool AdManager::IsRewardedReady() const { return !adsDisabled && rewardedAd && rewardedAd->CanShowAd(); }

void AdManager::ShowInterstitial() {
    if (adsDisabled) return;
    // Without a usable ad the call only starts a load. The request is not remembered, so the
    // caller must ask again once the ad has arrived.
    if (!interstitialAd || !interstitialAd->CanShowAd()) {
        LoadInterstitial();
        return;
    }
    StartRoutine(SafeShow([this] { return IsInterstitialReady(); },
                          [this] {
                              if (interstitialAd) interstitialAd->Show();
                          }));
}

void AdManager::ShowRewarded(RewardAction onReward) {
    if (adsDisabled) return;
    if (!rewardedAd || !rewardedAd->CanShowAd()) {
        LoadRewarded();
        return;
    }
    StartRoutine(SafeShow([this] { return IsRewardedReady(); },
                          [this, onReward = std::move(onReward)] {
                              if (rewardedAd) rewardedAd->Show(RewardCallback(onReward));
                          }));
}

std::function<void(const engine::Reward&)> AdManager::RewardCallback(RewardAction onReward) {
    // One grant per shown ad, even from an SDK that reports the reward twice.
    auto granted = std::make_shared<bool>(false);
    // The flag is held by shared pointer because std::function may be copied, and all copies must
    // see the same grant. Each showing gets a fresh flag.
    return MainThreadCallback<const engine::Reward&>(
        GetWorld().MainThread(), *this,
        [onReward = std::move(onReward), granted](AdManager&, const engine::Reward& reward) {
            if (*granted) return;
            *granted = true;
            if (onReward) onReward(reward);
        });
}

// Waits for a safe moment, then shows at most once. With polling starting at 10.0 the deadline is
// 12.5: focus regained at 11.0 allows the ad from about 11.75, while focus regained at 12.0 would
// need 12.75, so the request is dropped.
engine::Routine AdManager::SafeShow(std::function<bool()> canShow, std::function<void()> doShow) {
    co_await engine::NextFrame{};
    co_await engine::EndOfFrame{};
    const double deadline = RealTime() + ShowDeadline;
    for (;;) {
        const double now = RealTime();
        // Checked before the safety test, so a frame that lands on or after the deadline never
        // shows an ad, even if the moment is safe.
        if (now >= deadline) {
            // Both kinds, whichever this routine was for.
            if (!canShow()) {
                LoadInterstitial();
                LoadRewarded();
            }
            co_return;
        }
        if (SafeToShow(now) && canShow()) {
            // Raised before the call because onOpened arrives through the queue; until then a
            // second waiting routine could pass SafeToShow and show another ad.
            isAdShowing = true;
            doShow();
            co_return;
        }
        co_await engine::NextFrame{};
    }
}

bool AdManager::SafeToShow(double now) {
    if (isAdShowing || !hasFocus || isPaused) return false;
    // Both grace periods must have run out, so the later stamp decides. With focus at 10.0 and
    // resume at 10.2, a call at 10.8 is refused, since only 0.6 s have passed since the resume.
    if (now - lastFocusTime < FocusGrace || now - lastPauseOffTime < ResumeGrace) return false;
    return true;
}

// ---------------------------------------------------------------- hooks

void InterstitialHandler::ShowInterstitial() {
    AdManager* manager = AdManager::Instance.get();
    HL_WARN_RETURN_IF(!manager, "AdManager not found → skip");
    // Returns before reaching the manager, so unlike AdManager::ShowInterstitial an unready ad
    // starts no load here.
    if (!manager->IsInterstitialReady()) {
        engine::LogInfo("Interstitial skipped (not ready)");
        return;
    }
    engine::LogInfo("Interstitial showing...");
    manager->ShowInterstitial();
}

void InterstitialHandler::Reflect(engine::Reflector<InterstitialHandler>& r) {
    r.Entry("ShowInterstitial", &InterstitialHandler::ShowInterstitial);
}

void RewardedHandler::ShowRewarded() {
    AdManager* manager = AdManager::Instance.get();
    HL_WARN_RETURN_IF(!manager, "AdManager not found → skip");
    if (manager->IsRewardedReady()) {
        engine::LogInfo("Rewarded showing...");
        // A null action is allowed: RewardCallback tests it before calling.
        manager->ShowRewarded(nullptr);  // the hook grants the game nothing
    } else {
        engine::LogInfo("Rewarded skipped (not ready)");
    }
}

void RewardedHandler::Reflect(engine::Reflector<RewardedHandler>& r) {
    r.Entry("ShowRewarded", &RewardedHandler::ShowRewarded);
}

}  // namespace ads
