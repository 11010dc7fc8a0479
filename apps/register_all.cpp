#include "apps/runner.h"
#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/input.h"
#include "engine/registry.h"
#include "engine/touch_pad.h"
#include "engine/ui.h"
#include "input/register.h"
#include "puzzles/register.h"

namespace runner {

void RegisterAllTypes() {
    engine::RegisterEngineTypes();
    engine::RegisterAnimatorTypes();
    engine::RegisterCameraTypes();
    engine::RegisterAudioTypes();
    engine::RegisterUiTypes();
    engine::RegisterInputTypes();
    engine::RegisterTouchPadTypes();
    input::RegisterInputTypes();
    puzzles::RegisterPuzzleTypes();
}

}  // namespace runner
