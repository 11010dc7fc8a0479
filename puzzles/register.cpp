/*
 * Enters the puzzle component classes into the engine's registry, each with the string by which
 * scene files refer to it. It has to run before a scene that uses one of these names is loaded.
 */
#include "puzzles/register.h"
#include "engine/core/registry.h"
#include "puzzles/code_widgets.h"
#include "puzzles/creatures.h"
#include "puzzles/memory_game.h"
#include "puzzles/scene_helpers.h"
#include "puzzles/timing_challenges.h"
#include "puzzles/wire_puzzle.h"

namespace puzzles {

// The string and the class name are independent: a class can be renamed freely, but a changed
// string no longer matches scenes saved with the old one.
void RegisterPuzzleTypes() {
    engine::Register<LockMiniGame>("LockMiniGame");
    engine::Register<QuickTimeEvent>("QuickTimeEvent");
    // The creature types are registered by their own function, so a new one belongs there and not
    // in this list.
    RegisterCreatureTypes();
    engine::Register<SimonSays>("SimonSays");
    engine::Register<UIDragReturn>("UIDragReturn");
    engine::Register<UIWireObstacle>("UIWireObstacle");
    engine::Register<CanvasDragBoundsController>("CanvasDragBoundsController");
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
