#include "puzzles/register.h"

#include "puzzles/creatures.h"

namespace puzzles {

void RegisterPuzzleTypes() {
    RegisterCreatureTypes();
}

}  // namespace puzzles
