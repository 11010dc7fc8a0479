#include "puzzles/register.h"

#include "engine/registry.h"
#include "puzzles/code_widgets.h"
#include "puzzles/scene_helpers.h"
#include "puzzles/timing_challenges.h"

namespace puzzles {

void RegisterPuzzleTypes() {
    engine::Register<LockMiniGame>("LockMiniGame");
    engine::Register<QuickTimeEvent>("QuickTimeEvent");
    engine::Register<Keypad>("Keypad");
    engine::Register<RandomCodeGenerator>("RandomCodeGenerator");
    engine::Register<MathPuzzleGenerator>("MathPuzzleGenerator");
    engine::Register<PreferenceToOnes>("PreferenceToOnes");
    engine::Register<RandomAnswers>("RandomAnswers");
    engine::Register<CheckAllDestroyed>("CheckAllDestroyed");
    engine::Register<SendEventIfTwoInactiveForTime>("SendEventIfTwoInactiveForTime");
    engine::Register<GazeTriggerOnce>("GazeTriggerOnce");
    engine::Register<FridgeItem>("FridgeItem");
    engine::Register<ObjectLooking>("ObjectLooking");
    engine::Register<RotateObject>("RotateObject");
    engine::Register<SmoothLookAt>("SmoothLookAt");
    engine::Register<ScaleBasedOnDistance>("ScaleBasedOnDistance");
    engine::Register<ScaleWithPlayerDistance>("ScaleWithPlayerDistance");
}

}  // namespace puzzles
