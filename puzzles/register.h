#pragma once

namespace puzzles {

// Registers the puzzle components under their scene-file names.
void RegisterPuzzleTypes();

}  // namespace puzzles
