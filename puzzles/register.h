#pragma once

namespace puzzles {

// The mini-games, creature behaviours and scene utilities.
void RegisterPuzzleTypes();

}  // namespace puzzles
