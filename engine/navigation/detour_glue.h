#pragma once
// What the navigation mesh and its agents share in speaking to Detour; not part of the engine's
// interface.
#include <DetourCrowd.h>
#include <glm/vec3.hpp>

namespace engine::detour {

// How far from the mesh a point may be to be mapped onto it (destinations, path ends, edges).
inline constexpr float PointHalfExtents[3] = {2.f, 4.f, 2.f};

inline const float* F(const glm::vec3& v) { return &v.x; }
inline glm::vec3 V(const float* p) { return {p[0], p[1], p[2]}; }

inline bool Pending(unsigned char state) {
    return state == DT_CROWDAGENT_TARGET_REQUESTING || state == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           state == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

}  // namespace engine::detour
