/*
 * Ties each driving component to the name it is registered under; a new component needs its own
 * line here.
 */
#include "driving/register.h"

#include "driving/car_controller.h"
#include "driving/minimap.h"
#include "engine/core/registry.h"

namespace driving {

void RegisterDrivingTypes() {
    engine::Register<VantorCarController>("VantorCarController");
    engine::Register<MinimapController>("MinimapController");
    engine::Register<MinimapMarker>("MinimapMarker");
    engine::Register<MinimapPlayerMarker>("MinimapPlayerMarker");
}

}  // namespace driving
