/*
 * Copies a source's yaw, plus an offset in degrees, onto the owner, and divides look deltas by the
 * unscaled frame time.
 */
#include "input/look.h"

#include <cmath>

namespace input {

void CameraYawFollower::Awake() {
    if (source) return;
    if (engine::Camera* main = engine::Camera::Main(GetWorld()))
        source = engine::Ref<engine::Transform>(&main->GetTransform());
}

void CameraYawFollower::Update() {
    if (!useLateUpdate) Follow();
}

void CameraYawFollower::LateUpdate() {
    if (useLateUpdate) Follow();
}

void CameraYawFollower::Follow() {
    if (!source) return;
    const float yaw = source->GetEulerAngles().y + additionalYawOffset;
    // Pitch and roll are written as zero, so a camera looking up or down does not tilt the object.
    GetTransform().SetRotation(engine::Euler({0.f, yaw, 0.f}));
}

void CameraYawFollower::Reflect(engine::Reflector<CameraYawFollower>& r) {
    r.Field("source", &CameraYawFollower::source)
        .Field("useLateUpdate", &CameraYawFollower::useLateUpdate)
        .Field("additionalYawOffset", &CameraYawFollower::additionalYawOffset);
}

glm::vec2 scrip::DeltaTimeScaleProcessor::Process(glm::vec2 value, const engine::InputControl&) {
    const float t = GetWorld().GetTime().unscaledDeltaTime;
    if (t == 0.f) return glm::vec2(0.f);
    // A delta of 4 in a 0.02 s frame gives 200 per second. A tiny t can overflow the division to
    // infinity, which the next test catches.
    const glm::vec2 rate = value / t;
    if (!std::isfinite(rate.x) || !std::isfinite(rate.y)) return glm::vec2(0.f);
    return rate;
}

void scrip::DeltaTimeScaleProcessor::Initialize() { engine::RegisterProcessor<DeltaTimeScaleProcessor>(); }

}  // namespace input
