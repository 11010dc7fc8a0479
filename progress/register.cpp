/*
 * Hands the module's component types to the engine under text names, together with the settings
 * file and the function that reads it.
 */
#include "progress/register.h"

#include "engine/core/registry.h"
#include "engine/services/settings.h"
#include "progress/achievements.h"
#include "progress/badge_panel.h"
#include "progress/play_timer.h"

namespace progress {

void RegisterProgressTypes() {
    // The name is a string of its own: renaming the class does not change it.
    engine::Register<AchievementManager>("AchievementManager");
    engine::Register<GameTimer>("GameTimer");
    engine::Register<EndingTimeDisplay>("EndingTimeDisplay");
    engine::Register<SaveAchievementsState>("SaveAchievementsState");
    engine::Register<AchievementAutoSave>("AchievementAutoSave");
    engine::RegisterSettingsFile(GPGSIds::SettingsFile, &GPGSIds::Read);
}

}  // namespace progress
