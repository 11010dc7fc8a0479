/*
 * Makes the settings components known to the engine's registry, each under a string equal to its
 * class name. The function only fills that registry and creates no component itself.
 */
#include "settings/register.h"

#include "engine/core/registry.h"
#include "engine/services/settings.h"
#include "settings/display_dropdowns.h"
#include "settings/display_helpers.h"
#include "settings/menu_widgets.h"

namespace settings {

void RegisterSettingsTypes() {
    engine::Register<FPSDropdown>("FPSDropdown");
    engine::Register<ResolutionDropdown>("ResolutionDropdown");
    engine::Register<ApplySavedFPS>("ApplySavedFPS");
    engine::Register<FPSManager>("FPSManager");
    engine::Register<SteamDeckDetector>("SteamDeckDetector");
    engine::Register<FPS1>("FPS1");
    engine::Register<RemoveRenderDebugUpdater>("RemoveRenderDebugUpdater");
    engine::Register<OpenURLButton>("OpenURLButton");
    engine::Register<Resolution>("Resolution");
    engine::Register<FOVSlider>("FOVSlider");
    engine::Register<SliderValueDisplay>("SliderValueDisplay");
    engine::Register<TogglePreference>("TogglePreference");
    // This entry pairs a settings file with the function that reads it, so it uses a different
    // call from the component types above.
    engine::RegisterSettingsFile(CommunityLinks::SettingsFile, &CommunityLinks::Read);
}

}  // namespace settings
