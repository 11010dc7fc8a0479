#pragma once

namespace settings {

// Every component of the settings menu and the display options.
void RegisterSettingsTypes();

}  // namespace settings
