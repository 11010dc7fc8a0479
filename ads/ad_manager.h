#pragma once
// The persistent ad manager: initialises the ads SDK a fixed real time after start, keeps one
// interstitial and one rewarded ad loaded, shows them only at a safe moment, and honours the
// stored no-ads flag. Two field-less hooks let buttons and state machines ask for an ad.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/scene.h"
#include "engine/services/ads_sdk.h"

namespace ads {

class AdManager final : public engine::Component {
public:
    // Test Mode: the SDK's published test units; otherwise the production units below.
    bool useTestAds = true;
    std::string interstitialIdAndroid;
    std::string rewardedIdAndroid;

    // State, read by the rewarded button; only DisableAds turns adsDisabled on.
    bool adsDisabled = false;
    std::shared_ptr<engine::InterstitialAd> interstitialAd;
    std::shared_ptr<engine::RewardedAd> rewardedAd;

    // Shared by the whole process.
    static inline engine::Ref<AdManager> Instance;
    static inline bool isAdShowing = false;
    static inline bool hasFocus = true;
    static inline bool isPaused = false;
    // Real seconds, in the clock's own precision: rounded to float they drift by up to a frame
    // from the grace times measured against the clock.
    static inline double lastFocusTime = 0;
    static inline double lastPauseOffTime = 0;
    // Puts the shared state back to how the process starts (tests run many worlds in one process).
    static void ResetStatics();

    static constexpr double FocusGrace = 0.75;   // real seconds
    static constexpr double ResumeGrace = 0.75;  // real seconds
    static constexpr double StartupDelay = 3.0;  // real seconds
    static constexpr double ShowDeadline = 2.5;  // real seconds
    static constexpr const char* NoAdsKey = "NOADS1";

    using RewardAction = std::function<void(const engine::Reward&)>;

    void CheckAdsDisabled();
    void DisableAds();
    void LoadInterstitial();
    void LoadRewarded();
    bool IsInterstitialReady() const;
    bool IsRewardedReady() const;
    void ShowInterstitial();
    void ShowRewarded(RewardAction onReward);
    static bool SafeToShow(double now);

    static void Reflect(engine::Reflector<AdManager>& r);

private:
    void Awake() override;
    void Start() override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationPause(bool paused) override;

    engine::Routine DelayedInit();
    engine::Routine SafeShow(std::function<bool()> canShow, std::function<void()> doShow);
    void OnInterstitialLoaded(std::shared_ptr<engine::InterstitialAd> ad, std::optional<engine::AdError> error);
    void OnRewardedLoaded(std::shared_ptr<engine::RewardedAd> ad, std::optional<engine::AdError> error);
    engine::FullScreenCallbacks ShowingCallbacks(void (AdManager::*reload)());
    std::function<void(const engine::Reward&)> RewardCallback(RewardAction onReward);
    const std::string& UnitId(bool interstitial) const;
    double RealTime() const { return GetWorld().GetTime().realtimeSinceStartup; }
};

// Field-less scene hooks, bound to buttons and state machines.
class InterstitialHandler final : public engine::Component {
public:
    void ShowInterstitial();
    static void Reflect(engine::Reflector<InterstitialHandler>& r);
};

class RewardedHandler final : public engine::Component {
public:
    void ShowRewarded();
    static void Reflect(engine::Reflector<RewardedHandler>& r);
};

}  // namespace ads
