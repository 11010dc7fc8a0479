#pragma once
// Cameras: for now the main camera and its lens facts.
#include "engine/scene.h"

namespace engine {

// Scene type "Camera".
class Camera final : public Component {
public:
    bool main = false;
    float fieldOfView = 60.f;
    float nearClip = 0.3f;
    float farClip = 1000.f;
    int pixelWidth = 1920;
    int pixelHeight = 1080;

    // The first active and enabled camera marked main, or null.
    static Camera* Main(World& w);

    static void Reflect(Reflector<Camera>& r);
};

void RegisterCameraTypes();

}  // namespace engine
