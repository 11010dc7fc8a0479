/*
 * Works out a UI rectangle's size by recursion: Size asks ParentSize, which asks the parent's
 * Size, up to the first object without a parent or rectangle.
 */
#include "engine/rect_transform.h"

#include "engine/registry.h"

namespace engine {

glm::vec2 RectTransform::ParentSize() const {
    const Transform* parent = GetTransform().Parent();
    if (!parent) return glm::vec2(0.f);
    const auto* rect = parent->Owner().GetComponent<RectTransform>();
    return rect ? rect->Size() : glm::vec2(0.f);
}

// Parent width 200, anchors 0.25 to 0.75, delta -20: 200 × 0.5 - 20 = 80.
glm::vec2 RectTransform::Size() const { return sizeDelta + ParentSize() * (anchorMax - anchorMin); }

// Solves Size for the delta, against the parent's size at this moment.
void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const int i = static_cast<int>(axis);
    sizeDelta[i] = size - ParentSize()[i] * (anchorMax[i] - anchorMin[i]);
}

void RectTransform::Reflect(Reflector<RectTransform>& r) {
    r.Field("anchorMin", &RectTransform::anchorMin)
        .Field("anchorMax", &RectTransform::anchorMax)
        .Field("pivot", &RectTransform::pivot)
        .Field("sizeDelta", &RectTransform::sizeDelta);
}

void RegisterRectTransformTypes() { Register<RectTransform>("RectTransform"); }

}  // namespace engine
