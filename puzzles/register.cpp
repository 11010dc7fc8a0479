#include "puzzles/register.h"

#include "engine/registry.h"
#include "puzzles/timing_challenges.h"
#include "puzzles/creatures.h"

namespace puzzles {

void RegisterPuzzleTypes() {
    engine::Register<LockMiniGame>("LockMiniGame");
    engine::Register<QuickTimeEvent>("QuickTimeEvent");
    RegisterCreatureTypes();
}

}  // namespace puzzles
