#include "settings/register.h"

#include "engine/registry.h"
#include "settings/display_dropdowns.h"

namespace settings {

void RegisterSettingsTypes() {
    engine::Register<FPSDropdown>("FPSDropdown");
    engine::Register<ResolutionDropdown>("ResolutionDropdown");
    engine::Register<ApplySavedFPS>("ApplySavedFPS");
    engine::Register<FPSManager>("FPSManager");
}

}  // namespace settings
