#pragma once

namespace input {

// Every component of the input devices and touch controls, and the look-delta processor's
// start-up registration.
void RegisterPlayerInputTypes();

}  // namespace input
