#include "apps/runner.h"
#include "engine/physics.h"
#include "engine/registry.h"
#include "player/register.h"

namespace runner {

void RegisterAllTypes() {
    engine::RegisterEngineTypes();
    engine::RegisterPhysicsTypes();
    player::RegisterPlayerTypes();
}

}  // namespace runner
