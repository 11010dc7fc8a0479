#pragma once

namespace progress {

// The achievement manager, the play timer, the ending-time display and the badge panel, and the
// settings file of the games service's identifiers.
void RegisterProgressTypes();

}  // namespace progress
