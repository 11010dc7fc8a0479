#include "actions/register.h"
#include "apps/runner.h"
#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/navigation.h"
#include "engine/registry.h"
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
}

}  // namespace runner
