#pragma once
// Copies of a template object: a new object tree with the template's tag, layer, active flags
// and components, whose designer fields are copied by name through their declared fields.
#include "engine/core/scene.h"

namespace engine {

// The copy is named like the template plus " (Clone)", placed at the template's world pose
// (position, rotation and local scale) without a parent. References held by the copied fields
// keep pointing where the template's do. Components whose type is not registered, or whose
// scene-file face is not a list of fields, are added with their defaults (logged once per copy).
// The copy's creation and enable steps run inside the call when it is active.
SceneObject& Instantiate(const SceneObject& original);

}  // namespace engine
