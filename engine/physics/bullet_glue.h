#pragma once
// What the physics files share in speaking to Bullet (conversions, the box margin, checks of what
// goes in); not part of the engine's interface.
#include <cmath>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/core/transform.h"
#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

namespace engine::bullet {

// Boxes get a thin rounded shell for Bullet's convex algorithms; their extents stay exact.
inline constexpr float kBoxMargin = 0.004f;

inline btVector3 ToBt(glm::vec3 v) { return {v.x, v.y, v.z}; }
inline glm::vec3 ToGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(glm::quat q) { return {q.x, q.y, q.z, q.w}; }
inline glm::quat ToGlm(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }
inline btTransform MakeTransform(glm::vec3 p, glm::quat q) { return btTransform(ToBt(q), ToBt(p)); }

inline bool Finite(float v) { return std::isfinite(v); }
inline bool Finite(glm::vec3 v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// A transform's world scale with each axis made positive, as shapes are sized.
inline glm::vec3 AbsScale(const Transform& t) {
    const glm::vec3 s = t.LossyScale();
    return {std::abs(s.x), std::abs(s.y), std::abs(s.z)};
}

}  // namespace engine::bullet
