#include "engine/registry.h"
#include "puzzles/creatures.h"
#include "puzzles/memory_game.h"
#include "puzzles/register.h"
#include "puzzles/timing_challenges.h"
#include "puzzles/wire_puzzle.h"

namespace puzzles {

void RegisterPuzzleTypes() {
    engine::Register<LockMiniGame>("LockMiniGame");
    engine::Register<QuickTimeEvent>("QuickTimeEvent");
    RegisterCreatureTypes();
    engine::Register<SimonSays>("SimonSays");
    engine::Register<UIDragReturn>("UIDragReturn");
    engine::Register<UIWireObstacle>("UIWireObstacle");
    engine::Register<CanvasDragBoundsController>("CanvasDragBoundsController");
}

}  // namespace puzzles
