#include "driving/minimap.h"

#include <cmath>

namespace driving {

namespace {
constexpr float kPi = 3.14159265358979f;
}

void MinimapController::Reflect(engine::Reflector<MinimapController>& r) {
    r.Field("player", &MinimapController::player)
        .Field("minimapCamera", &MinimapController::minimapCamera)
        .Field("mainCamera", &MinimapController::mainCamera)
        .Field("height", &MinimapController::height)
        .Field("rotateWithCamera", &MinimapController::rotateWithCamera);
}

void MinimapController::LateUpdate() {
    if (!player || !minimapCamera) return;
    const glm::vec3 p = player->Position();
    engine::Transform& cam = minimapCamera->GetTransform();
    cam.SetPosition({p.x, p.y + height, p.z});
    const float yaw = rotateWithCamera && mainCamera ? mainCamera->GetTransform().GetEulerAngles().y : 0.f;
    cam.SetEulerAngles({90.f, yaw, 0.f});
}

void MinimapMarker::Reflect(engine::Reflector<MinimapMarker>& r) {
    r.Field("player", &MinimapMarker::player)
        .Field("mainCamera", &MinimapMarker::mainCamera)
        .Field("markerUI", &MinimapMarker::markerUI)
        .Field("mapRect", &MinimapMarker::mapRect)
        .Field("mapRadius", &MinimapMarker::mapRadius)
        .Field("mapUIRadius", &MinimapMarker::mapUIRadius);
}

void MinimapMarker::LateUpdate() {
    if (!player || !markerUI || !mapRect || !mainCamera) return;
    // No world distance maps to the rim, or the map has a negative size: there is no place on
    // the map to put the marker.
    if (!(mapRadius > 0.f) || !(mapUIRadius >= 0.f)) return;
    const glm::vec3 self = GetTransform().Position();
    const glm::vec3 centre = player->Position();
    const float dx = self.x - centre.x;
    const float dz = self.z - centre.z;  // heights are ignored
    // A yaw turns +z into (sin yaw, 0, cos yaw), and the map camera's image-up is the view's
    // forward: turning the offset by +yaw brings what lies ahead of the view to the top.
    const float a = mainCamera->GetTransform().GetEulerAngles().y * kPi / 180.f;
    const glm::vec2 turned{dx * std::cos(a) - dz * std::sin(a), dx * std::sin(a) + dz * std::cos(a)};
    glm::vec2 p = turned / mapRadius * mapUIRadius;
    // A tiny mapRadius can overflow the scale; the marker then belongs on the rim all the same.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        p = engine::Normalize(turned) * mapUIRadius;
    else if (glm::length(p) > mapUIRadius)
        p = engine::Normalize(p) * mapUIRadius;  // stuck to the rim
    markerUI->anchoredPosition = p;
    // In double: 1.2f is a hair above 1.2, which would still show a marker at exactly 1.2 radii.
    const double ground = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dz) * dz);
    markerUI->Owner().SetActive(ground < static_cast<double>(mapRadius) * 1.2);
}

void MinimapPlayerMarker::Reflect(engine::Reflector<MinimapPlayerMarker>& r) {
    r.Field("player", &MinimapPlayerMarker::player).Field("arrowUI", &MinimapPlayerMarker::arrowUI);
}

void MinimapPlayerMarker::LateUpdate() {
    if (!player || !arrowUI) return;
    arrowUI->anchoredPosition = {0.f, 0.f};
    arrowUI->GetTransform().SetLocalEulerAngles({0.f, 0.f, 0.f});
}

}  // namespace driving
