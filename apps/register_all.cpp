#include "actions/register.h"
#include "apps/runner.h"
#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/navigation.h"
#include "engine/physics.h"
#include "engine/registry.h"
#include "player/register.h"
#include "puzzles/register.h"

namespace runner {

void RegisterAllTypes() {
    engine::RegisterEngineTypes();
    engine::RegisterAnimatorTypes();
    engine::RegisterCameraTypes();
    engine::RegisterAudioTypes();
    engine::RegisterNavigationTypes();
    actions::RegisterActionTypes();
    puzzles::RegisterPuzzleTypes();
    engine::RegisterPhysicsTypes();
    player::RegisterPlayerTypes();
}

}  // namespace runner
