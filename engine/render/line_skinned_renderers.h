#pragma once
// Renderers as data: line renderers with their points, and skinned mesh renderers with their
// bone slots and root bone. Nothing is drawn.
#include <vector>

#include "engine/core/scene.h"

namespace engine {

// Scene type "LineRenderer": a polyline through its points, in world space unless told otherwise.
class LineRenderer final : public Component {
public:
    std::vector<glm::vec3> positions{glm::vec3(0.f), glm::vec3(0.f, 0.f, 1.f)};
    bool useWorldSpace = true;
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    Color startColor = white;
    Color endColor = white;

    int positionCount() const { return static_cast<int>(positions.size()); }
    // Grows or shrinks the list; new points are at the origin.
    void SetPositionCount(int count);
    // An index outside the list is refused with an error in the log.
    void SetPosition(int index, glm::vec3 p);
    glm::vec3 GetPosition(int index) const;  // outside the list: the origin

    static void Reflect(Reflector<LineRenderer>& r);
};

// Scene type "SkinnedMeshRenderer": which transforms drive the mesh. A bone slot may be empty.
class SkinnedMeshRenderer final : public Component {
public:
    std::vector<Ref<Transform>> bones;
    Ref<Transform> rootBone;

    static void Reflect(Reflector<SkinnedMeshRenderer>& r);
};

void RegisterLineAndSkinnedRendererTypes();

}  // namespace engine
