#pragma once

namespace driving {

// The car and the minimap components, under their class names.
void RegisterDrivingTypes();

}  // namespace driving
