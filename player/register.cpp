#include "player/register.h"

#include "engine/registry.h"
#include "player/character_motor.h"

namespace player {

void RegisterPlayerTypes() {
    engine::Register<CCSlopeSlide>("CCSlopeSlide");
    engine::Register<StandUpCharacterControllerCheck>("StandUpCharacterControllerCheck");
    engine::Register<KeepBetweenScenes>("KeepBetweenScenes");
}

}  // namespace player
