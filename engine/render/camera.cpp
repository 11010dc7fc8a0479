/*
 * Turns points and rays between world, viewport and screen space, and finds the world's main
 * camera. A camera enters the module's list when it is attached, and Main later scans that list in
 * the same order. The projection maths sits in the world and viewport pair, while the screen
 * versions scale by the pixel size and chain through that pair.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/registry.h"

namespace engine {

// Dropping dead references here keeps the list from growing as cameras come and go. A camera added
// twice keeps its first place, which matters because Main returns the first match.
void CameraModule::Add(Camera& c) {
    std::erase_if(cameras_, [](const Ref<Camera>& r) { return !r; });
    for (auto& r : cameras_)
        if (r.get() == &c) return;
    cameras_.emplace_back(c);
}

Camera* CameraModule::Main() {
    for (auto& r : cameras_) {
        Camera* c = r.get();
        if (c && c->main && c->IsActiveAndEnabled() && !c->DestroyPendingFlag()) return c;
    }
    return nullptr;
}

void Camera::Attached() { GetWorld().Module<CameraModule>().Add(*this); }

Camera* Camera::Main(World& world) {
    auto* m = world.FindModule<CameraModule>();
    return m ? m->Main() : nullptr;
}

float Camera::Aspect() const {
    // Without a height the ratio falls back to 1 instead of dividing by zero.
    return pixelHeight > 0 ? static_cast<float>(pixelWidth) / static_cast<float>(pixelHeight) : 1.f;
}

glm::vec3 Camera::ViewportToWorldPoint(glm::vec3 v) const {
    // Half the view's height at depth z: 60 degrees and z = 10 give tan(30°) × 10 ≈ 5.77, so
    // viewport y = 1 lies 5.77 above the axis.
    const float h = std::tan(glm::radians(fieldOfView) * 0.5f) * v.z;
    const glm::vec3 view{(2.f * v.x - 1.f) * h * Aspect(), (2.f * v.y - 1.f) * h, v.z};
    const Transform& t = GetTransform();
    return t.Position() + Rotate(t.Rotation(), view);
}

glm::vec3 Camera::WorldToViewportPoint(glm::vec3 w) const {
    const Transform& t = GetTransform();
    const glm::vec3 view = Rotate(glm::inverse(t.Rotation()), w - t.Position());
    // A point in the camera's own plane has no projection; keep the sign and stay finite.
    float z = view.z;
    if (std::abs(z) < 1e-6f) z = z < 0 ? -1e-6f : 1e-6f;
    const float h = std::tan(glm::radians(fieldOfView) * 0.5f) * z;
    // Behind the camera h is negative, so x and y come out mirrored; callers must check the sign
    // of z, which is returned unadjusted.
    return {0.5f + view.x / (2.f * h * Aspect()), 0.5f + view.y / (2.f * h), view.z};
}

Ray Camera::ViewportPointToRay(glm::vec3 v) const {
    const glm::vec3 origin = ViewportToWorldPoint({v.x, v.y, nearClip});
    const glm::vec3 eye = GetTransform().Position();
    glm::vec3 d = origin - eye;
    const float len = glm::length(d);
    // A near plane at 0 puts the origin on the eye, leaving no direction to normalise, so the
    // forward axis stands in.
    d = len > 0 ? d / len : GetTransform().Forward();
    return {origin, d};
}

glm::vec3 Camera::ViewportToScreenPoint(glm::vec3 v) const {
    return {v.x * static_cast<float>(pixelWidth), v.y * static_cast<float>(pixelHeight), v.z};
}

glm::vec3 Camera::ScreenToViewportPoint(glm::vec3 s) const {
    const float w = pixelWidth > 0 ? static_cast<float>(pixelWidth) : 1.f;
    const float h = pixelHeight > 0 ? static_cast<float>(pixelHeight) : 1.f;
    return {s.x / w, s.y / h, s.z};
}

Ray Camera::ScreenPointToRay(glm::vec3 s) const { return ViewportPointToRay(ScreenToViewportPoint(s)); }
glm::vec3 Camera::WorldToScreenPoint(glm::vec3 w) const { return ViewportToScreenPoint(WorldToViewportPoint(w)); }
glm::vec3 Camera::ScreenToWorldPoint(glm::vec3 s) const { return ViewportToWorldPoint(ScreenToViewportPoint(s)); }

void Camera::Reflect(Reflector<Camera>& r) {
    r.Field("main", &Camera::main)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClip", &Camera::nearClip)
        .Field("farClip", &Camera::farClip)
        .Field("pixelWidth", &Camera::pixelWidth)
        .Field("pixelHeight", &Camera::pixelHeight);
}

void RegisterCameraTypes() { Register<Camera>("Camera"); }

}  // namespace engine
