#pragma once
// Typed values of state-machine variables, action parameters and entry arguments.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class SceneObject;

enum class VarType { None, Bool, Int, Float, String, Vector2, Vector3, Color, Object, Asset, Material, Array };

const char* VarTypeName(VarType t);  // the scene-file names: "bool", "int", ...
bool ParseVarType(std::string_view s, VarType& out);

// Asset and material variables both hold an asset reference.
using Value = std::variant<std::monostate, bool, int, float, std::string, glm::vec2, glm::vec3, Color, Ref<SceneObject>,
                           Ref<Asset>>;

Value DefaultValue(VarType t);
bool ValueHasType(const Value& v, VarType t);

}  // namespace engine
