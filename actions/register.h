#pragma once
// The state-machine actions of the action library, by their class names.
namespace actions {

void RegisterActionTypes();

}  // namespace actions
