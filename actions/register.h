#pragma once

namespace actions {

// The state-machine actions of the action library.
void RegisterActionTypes();

}  // namespace actions
