#pragma once
// The achievement badge panel: its child objects are badges, and a shown badge is earned. The
// panel remembers earned badges in the preference store, shows them again at start and shows the
// final badge once every other badge is shown. Each badge's companion saves as soon as it is shown.
#include <string>
#include <string_view>

#include "engine/core/scene.h"

namespace progress {

class SaveAchievementsState final : public engine::Component {
public:
    std::string saveKeyPrefix = "Achievement_";
    std::string finalAchievementName = "QUORVANE";

    void SaveState();
    void ActivateChild(const std::string& childName);

    static void Reflect(engine::Reflector<SaveAchievementsState>& r);

protected:
    void Start() override;

private:
    void LoadState();
    void CheckFinalAchievement();
    std::string KeyOf(const engine::SceneObject& badge) const { return saveKeyPrefix + badge.name; }
};

class AchievementAutoSave final : public engine::Component {
public:
    engine::Ref<SaveAchievementsState> manager;  // found at run time

    static void Reflect(engine::Reflector<AchievementAutoSave>& r);

protected:
    void OnEnable() override;
    void Start() override;
};

}  // namespace progress
