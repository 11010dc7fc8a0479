#include "actions/register.h"
#include "apps/runner.h"
#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/games_service.h"
#include "engine/localization.h"
#include "engine/registry.h"
#include "engine/text.h"
#include "progress/register.h"

namespace runner {

void RegisterAllTypes() {
    engine::RegisterEngineTypes();
    engine::RegisterGamesServiceTypes();
    progress::RegisterProgressTypes();
    engine::RegisterAnimatorTypes();
    engine::RegisterCameraTypes();
    engine::RegisterAudioTypes();
    engine::RegisterTextTypes();
    engine::RegisterLocalizationTypes();
    actions::RegisterActionTypes();
}

}  // namespace runner
