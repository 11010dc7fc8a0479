/*
 * Keeps a line renderer's points behind index checks and lists both renderers' fields for
 * reflection.
 */
#include "engine/render/line_skinned_renderers.h"

#include "engine/core/registry.h"

namespace engine {

// A negative count empties the list; cast directly to size_t, -1 would become a huge size.
void LineRenderer::SetPositionCount(int count) { positions.resize(static_cast<size_t>(std::max(count, 0))); }

void LineRenderer::SetPosition(int index, glm::vec3 p) {
    // A refused index leaves the points as they were and does not grow the list: with the two
    // default points, index 2 is already outside.
    HL_ERROR_RETURN_IF(index < 0 || index >= positionCount(),
                       "LineRenderer on \"{}\": point {} is outside its {} points", Owner().Path(), index,
                       positionCount());
    positions[static_cast<size_t>(index)] = p;
}

glm::vec3 LineRenderer::GetPosition(int index) const {
    // Unlike SetPosition, a bad index is not logged here, so the result cannot be told from a
    // point at the origin.
    if (index < 0 || index >= positionCount()) return glm::vec3(0.f);
    return positions[static_cast<size_t>(index)];
}

void LineRenderer::Reflect(Reflector<LineRenderer>& r) {
    r.Field("positions", &LineRenderer::positions)
        .Field("useWorldSpace", &LineRenderer::useWorldSpace)
        .Field("startWidth", &LineRenderer::startWidth)
        .Field("endWidth", &LineRenderer::endWidth)
        .Field("startColor", &LineRenderer::startColor)
        .Field("endColor", &LineRenderer::endColor);
}

void SkinnedMeshRenderer::Reflect(Reflector<SkinnedMeshRenderer>& r) {
    r.Field("bones", &SkinnedMeshRenderer::bones).Field("rootBone", &SkinnedMeshRenderer::rootBone);
}

void RegisterLineAndSkinnedRendererTypes() {
    Register<LineRenderer>("LineRenderer");
    Register<SkinnedMeshRenderer>("SkinnedMeshRenderer");
}

}  // namespace engine
