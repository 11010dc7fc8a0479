#pragma once
// The player's component types, by their scene-file names.

namespace player {

void RegisterPlayerTypes();

}  // namespace player
