#pragma once
// The top-down minimap: the camera that follows the player looking straight down, markers of
// scene objects on a round map, and the player's arrow at its centre. All three work late in
// the frame and skip their step silently while a reference they need is unset.
#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"

namespace driving {

class MinimapController final : public engine::Component {
public:
    engine::Ref<engine::Transform> player;
    engine::Ref<engine::Camera> minimapCamera;
    engine::Ref<engine::Camera> mainCamera;
    float height = 50.f;  // world units above the player
    bool rotateWithCamera = true;

    static void Reflect(engine::Reflector<MinimapController>& r);

private:
    void LateUpdate() override;
};

class MinimapMarker final : public engine::Component {
public:
    engine::Ref<engine::Transform> player;
    engine::Ref<engine::Camera> mainCamera;
    engine::Ref<engine::RectTransform> markerUI;
    engine::Ref<engine::RectTransform> mapRect;  // required, not read
    float mapRadius = 50.f;                      // world units at the rim
    float mapUIRadius = 75.f;                    // UI units

    static void Reflect(engine::Reflector<MinimapMarker>& r);

private:
    void LateUpdate() override;
};

class MinimapPlayerMarker final : public engine::Component {
public:
    engine::Ref<engine::Transform> player;  // required, not read
    engine::Ref<engine::RectTransform> arrowUI;

    static void Reflect(engine::Reflector<MinimapPlayerMarker>& r);

private:
    void LateUpdate() override;
};

}  // namespace driving
