#pragma once
// The rectangle of a UI element, kept minimal: anchors, pivot, size delta and the size setter
// that keeps the current anchors. Its size along an axis is the size delta plus the stretch
// that the anchors take from the parent rectangle.
#include <glm/glm.hpp>

#include "engine/scene.h"

namespace engine {

class RectTransform final : public Component {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };

    glm::vec2 anchorMin{0.5f, 0.5f};  // fractions of the parent rectangle
    glm::vec2 anchorMax{0.5f, 0.5f};
    glm::vec2 pivot{0.5f, 0.5f};
    glm::vec2 sizeDelta{100.f, 100.f};  // UI units beyond what the anchors span

    // Width and height in UI units.
    glm::vec2 Size() const;
    // The parent rectangle's size; zero when the parent has no rectangle.
    glm::vec2 ParentSize() const;
    // Makes the size along `axis` equal to `size` without moving the anchors: only the size delta changes.
    void SetSizeWithCurrentAnchors(Axis axis, float size);

    static void Reflect(Reflector<RectTransform>& r);
};

void RegisterRectTransformTypes();

}  // namespace engine
