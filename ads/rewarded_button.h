#pragma once
// Two watchers of the ad manager's readiness: a UI button that offers a rewarded ad only while
// one is ready, and a check that tells the story when ads never load in a restricted region.
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/state_machines/state_machine.h"
#include "engine/ui/ui.h"

namespace ads {

class RewardedAdUIButton final : public engine::Component {
public:
    using Requires = std::tuple<engine::Button>;

    // UI
    engine::Ref<engine::Button> button;        // empty: the same object's button
    engine::Ref<engine::Graphic> colorTarget;  // empty: the same object's graphic
    // Colors
    engine::Color readyColor{1.f, 1.f, 1.f, 1.f};
    engine::Color notReadyColor{0.5f, 0.5f, 0.5f, 1.f};
    // Behavior: "Выключать кнопку сразу после клика, чтобы избежать дабл-клика."
    bool autoDisableOnClick = true;
    // "Как часто проверять готовность рекламы." Scaled seconds, 0.05 to 1 in the inspector.
    float checkInterval = 0.25f;
    // Events
    engine::SceneEvent onRewardEarned;
    engine::SceneEvent onNotReadyClick;

    bool LastReady() const { return lastReady; }

    static void Reflect(engine::Reflector<RewardedAdUIButton>& r);

private:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    engine::Routine Poll();
    void ApplyLook(bool ready, bool forced);
    void OnClick();

    engine::RoutineHandle checkLoop;
    bool lastReady = false;
};

class AdRegionChecker final : public engine::Component {
public:
    engine::Ref<engine::StateMachine> targetFsm;
    std::string noAdEvent = "NO_ADS";
    float adLoadTimeout = 10.f;  // scaled seconds
    // Debug (только для просмотра)
    std::string detectedRegion;
    bool isRestrictedRegion = false;
    bool adEverLoaded = false;

    static constexpr const char* KEY_AD_EVER_LOADED = "AdEverLoaded";
    static const std::vector<std::string> restrictedRegions;

    void CheckRegion();

    static void Reflect(engine::Reflector<AdRegionChecker>& r);

private:
    engine::Routine WaitForAd();
    void SendNoAdEvent();
};

}  // namespace ads
