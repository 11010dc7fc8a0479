/*
 * Keeps a button's look in step with the ad manager's readiness and, separately, waits for a first
 * ad in a restricted region. The button polls while enabled, and each result passes through one
 * method that touches the widgets only on a change; a click checks readiness afresh before it asks
 * for the ad. The region check stops early when a stored flag or the region makes it needless,
 * else a per-frame routine ends by storing that flag or by sending an event to a state machine.
 * Both reach the manager through its static instance and cope with its absence.
 */
#include "ads/rewarded_button.h"

#include <algorithm>

#include "ads/ad_manager.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/services/device.h"

namespace ads {

namespace {

// The tests run left to right, so a missing manager or ad ends the chain before it is
// dereferenced. Disabled ads count as not ready even when one is loaded.
bool RewardedReady(const AdManager* m) { return m && !m->adsDisabled && m->rewardedAd && m->rewardedAd->CanShowAd(); }

}  // namespace

// ---------------------------------------------------------------- the rewarded button

void RewardedAdUIButton::Reflect(engine::Reflector<RewardedAdUIButton>& r) {
    r.Field("button", &RewardedAdUIButton::button)
        .Field("colorTarget", &RewardedAdUIButton::colorTarget)
        .Field("readyColor", &RewardedAdUIButton::readyColor)
        .Field("notReadyColor", &RewardedAdUIButton::notReadyColor)
        .Field("autoDisableOnClick", &RewardedAdUIButton::autoDisableOnClick)
        .Field("checkInterval", &RewardedAdUIButton::checkInterval)
        .Field("onRewardEarned", &RewardedAdUIButton::onRewardEarned)
        .Field("onNotReadyClick", &RewardedAdUIButton::onNotReadyClick);
}

void RewardedAdUIButton::Awake() {
    if (!button) button = Owner().GetComponent<engine::Button>();
    if (!colorTarget) colorTarget = Owner().GetComponent<engine::Graphic>();
    // Comes after the lookup above, so that a button found on the same object is wired too.
    if (button) button->onClick.AddListener(*this, [this] { OnClick(); });
    // Forced, because lastReady starts out false and an unforced call would return before painting
    // the not-ready look.
    ApplyLook(false, true);
}

// The handle is kept because the loop has no end of its own and OnDisable needs it to stop the
// routine.
void RewardedAdUIButton::OnEnable() { checkLoop = StartRoutine(Poll()); }

void RewardedAdUIButton::OnDisable() {
    if (checkLoop) StopRoutine(checkLoop);
    checkLoop = {};
}

engine::Routine RewardedAdUIButton::Poll() {
    for (;;) {
        // Only watches: ads are loaded by the manager's own paths.
        ApplyLook(RewardedReady(AdManager::Instance.get()), false);
        // Waiting comes after the check, so enabling the button does not cost an interval before
        // its look is right.
        co_await engine::WaitSeconds{checkInterval};
    }
}

void RewardedAdUIButton::ApplyLook(bool ready, bool forced) {
    // Repeats end here, so a colour set by other code stays until readiness changes.
    if (!forced && ready == lastReady) return;
    lastReady = ready;
    if (button) button->interactable = ready;
    if (colorTarget) colorTarget->SetColor(ready ? readyColor : notReadyColor);
}

void RewardedAdUIButton::OnClick() {
    AdManager* manager = AdManager::Instance.get();
    if (!manager) {
        ApplyLook(false, false);
        onNotReadyClick.Invoke();
        return;
    }
    // Readiness may have changed since the last poll, so it is asked for again instead of being
    // taken from lastReady.
    if (!RewardedReady(manager)) {
        onNotReadyClick.Invoke();
        ApplyLook(false, false);
        return;
    }
    // Greys the button before the ad is requested; a later poll lights it again once an ad is
    // ready.
    if (autoDisableOnClick) ApplyLook(false, false);
    // Runs on the main loop when the SDK grants the reward; nothing if this button is gone by then.
    manager->ShowRewarded([self = engine::Ref<RewardedAdUIButton>(this)](const engine::Reward&) {
        if (self) self->onRewardEarned.Invoke();
    });
}

// ---------------------------------------------------------------- the region check

const std::vector<std::string> AdRegionChecker::restrictedRegions = {"RU"};

void AdRegionChecker::Reflect(engine::Reflector<AdRegionChecker>& r) {
    r.Field("targetFsm", &AdRegionChecker::targetFsm)
        .Field("noAdEvent", &AdRegionChecker::noAdEvent)
        .Field("adLoadTimeout", &AdRegionChecker::adLoadTimeout)
        // Shown for debugging; each check writes them anew.
        .Field("detectedRegion", &AdRegionChecker::detectedRegion)
        .Field("isRestrictedRegion", &AdRegionChecker::isRestrictedRegion)
        .Field("adEverLoaded", &AdRegionChecker::adEverLoaded)
        .Entry("CheckRegion", &AdRegionChecker::CheckRegion);
}

void AdRegionChecker::CheckRegion() {
    // A missing key reads as 0. A stored 1 ends the check at once, in later runs as well.
    adEverLoaded = GetWorld().Prefs().GetInt(KEY_AD_EVER_LOADED, 0) == 1;
    if (adEverLoaded) {
        engine::LogInfo("Реклама ранее загружалась — проверка не нужна");
        return;
    }
    const engine::DeviceInfo& device = engine::Device(GetWorld());
    detectedRegion = device.region;
    const bool listed =
        std::find(restrictedRegions.begin(), restrictedRegions.end(), detectedRegion) != restrictedRegions.end();
    // Either sign is enough: a device in region "DE" whose system language is Russian counts as
    // restricted too.
    isRestrictedRegion = listed || device.SystemLanguageIs("ru");
    engine::LogInfo("Region: {} | Restricted: {}", detectedRegion, engine::FormatBool(isRestrictedRegion));
    if (!isRestrictedRegion) {
        engine::LogInfo("Регион не RU — проверка не нужна");
        return;
    }
    StartRoutine(WaitForAd());
}

engine::Routine AdRegionChecker::WaitForAd() {
    float timer = 0;
    for (;;) {
        // Tested before readiness, so an ad that turns up in the very pass where time runs out is
        // not counted. With a timeout of 0 the event goes out in the first pass.
        if (timer >= adLoadTimeout) {
            engine::LogInfo("Реклама не загрузилась за отведённое время");
            SendNoAdEvent();
            co_return;
        }
        // Fetched anew each frame, so a manager that appears during the wait is noticed.
        AdManager* manager = AdManager::Instance.get();
        const bool rewarded = manager && manager->IsRewardedReady();
        const bool interstitial = manager && manager->IsInterstitialReady();
        if (rewarded || interstitial) {
            engine::PrefsStore& prefs = GetWorld().Prefs();
            prefs.SetInt(KEY_AD_EVER_LOADED, 1);
            prefs.Save();  // a failed save is reported by the store
            adEverLoaded = true;
            engine::LogInfo("Реклама загрузилась — запомнили навсегда!");
            co_return;
        }
        timer += GetWorld().DeltaTime();  // scaled: the wait stands still at time scale 0
        co_await engine::NextFrame{};
    }
}

void AdRegionChecker::SendNoAdEvent() {
    HL_WARN_RETURN_IF(!targetFsm, "AdRegionChecker: Target FSM не назначен!");
    targetFsm->SendEvent(noAdEvent);
}

}  // namespace ads
