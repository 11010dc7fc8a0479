/*
 * Ties the active state of a panel's child objects to integer flags in the preference store. Start
 * turns stored flags back into shown children, and showing a child writes its flag. Activation
 * re-enters the panel: AchievementAutoSave::OnEnable calls SaveState, which checks the final badge
 * and may activate it in turn.
 */
#include "progress/badge_panel.h"

namespace progress {

// ================================================================ SaveAchievementsState

void SaveAchievementsState::Start() {
    LoadState();
    CheckFinalAchievement();
}

void SaveAchievementsState::LoadState() {
    // Activating a badge runs its companion, which may show the final badge: count anew each time.
    auto& prefs = GetWorld().Prefs();
    for (int i = 0; i < GetTransform().ChildCount(); ++i) {
        engine::SceneObject& badge = GetTransform().Child(i)->Owner();
        if (prefs.GetInt(KeyOf(badge), 0) == 1) badge.SetActive(true);
    }
}

void SaveAchievementsState::SaveState() {
    auto& prefs = GetWorld().Prefs();
    // Writes 1 for shown badges and leaves the keys of hidden ones alone, so hiding a badge later
    // does not erase what was earned.
    for (int i = 0; i < GetTransform().ChildCount(); ++i) {
        engine::SceneObject& badge = GetTransform().Child(i)->Owner();
        if (badge.ActiveSelf()) prefs.SetInt(KeyOf(badge), 1);
    }
    prefs.Save();
    CheckFinalAchievement();
}

void SaveAchievementsState::ActivateChild(const std::string& childName) {
    engine::SceneObject* badge = nullptr;
    for (engine::Transform* child : GetTransform().Children())
        if (child->Owner().name == childName) {
            badge = &child->Owner();
            break;
        }
    if (!badge) return;
    // Activation runs other components' code, which may destroy the badge; the handle tells
    // whether it can still be used for its key.
    engine::Ref<engine::SceneObject> alive(badge);
    badge->SetActive(true);
    if (!alive) return;
    auto& prefs = GetWorld().Prefs();
    // Written here too, so a badge without the companion is also remembered.
    prefs.SetInt(KeyOf(*badge), 1);
    prefs.Save();
    CheckFinalAchievement();
}

void SaveAchievementsState::CheckFinalAchievement() {
    engine::SceneObject* finalBadge = nullptr;
    for (engine::Transform* child : GetTransform().Children())
        if (child->Owner().name == finalAchievementName) {
            finalBadge = &child->Owner();
            break;
        }
    if (!finalBadge) return;
    // With no other child the loop passes, and a lone final badge is shown at once.
    for (engine::Transform* child : GetTransform().Children())
        if (&child->Owner() != finalBadge && !child->Owner().ActiveSelf()) return;
    // Ends the recursion: the nested SaveState comes back here and must not activate the badge
    // again.
    if (finalBadge->ActiveSelf()) return;
    // The final badge's companion saves inside this call and finds the badge already shown.
    finalBadge->SetActive(true);
    auto& prefs = GetWorld().Prefs();
    prefs.SetInt(KeyOf(*finalBadge), 1);
    prefs.Save();
    engine::LogInfo("Final achievement unlocked!");
}

void SaveAchievementsState::Reflect(engine::Reflector<SaveAchievementsState>& r) {
    r.Field("saveKeyPrefix", &SaveAchievementsState::saveKeyPrefix)
        .Field("finalAchievementName", &SaveAchievementsState::finalAchievementName)
        .Entry("SaveState", &SaveAchievementsState::SaveState)
        .Entry("ActivateChild", &SaveAchievementsState::ActivateChild);
}

// ================================================================ AchievementAutoSave

void AchievementAutoSave::OnEnable() {
    // Looked up here as well as in Start, so saving does not depend on Start having run.
    if (!manager) manager = Owner().GetComponentInParent<SaveAchievementsState>();
    if (!manager) {
        engine::LogWarning(
            "AchievementAutoSave on \"{}\": no SaveAchievementsState on it or its parents; the badge is not saved",
            Owner().name);
        return;
    }
    manager->SaveState();
}

void AchievementAutoSave::Start() { manager = Owner().GetComponentInParent<SaveAchievementsState>(); }

void AchievementAutoSave::Reflect(engine::Reflector<AchievementAutoSave>& r) {
    (void)r;  // no designer fields: the panel is found at run time
}

}  // namespace progress
