#pragma once
// Cameras: the main camera and the conversions between the world, the viewport and the screen.
// Left-handed, y up, z forward: a camera looks along its transform's forward axis.
#include <vector>

#include "engine/core/scene.h"
#include "engine/physics/ray.h"

namespace engine {

class Camera final : public Component {
public:
    bool main = false;
    float fieldOfView = 60.f;  // vertical, degrees
    float nearClip = 0.3f;
    float farClip = 1000.f;
    int pixelWidth = 1920;
    int pixelHeight = 1080;

    // The first enabled camera marked main on an active object, or null.
    static Camera* Main(World& world);

    float Aspect() const;  // width / height

    // Viewport: (0, 0) bottom left to (1, 1) top right; z is the distance along the view axis.
    // Screen: pixels from the bottom left, z as in the viewport.
    Ray ViewportPointToRay(glm::vec3 viewport) const;  // starts on the near plane
    Ray ScreenPointToRay(glm::vec3 screen) const;
    glm::vec3 WorldToViewportPoint(glm::vec3 world) const;
    glm::vec3 WorldToScreenPoint(glm::vec3 world) const;
    glm::vec3 ViewportToWorldPoint(glm::vec3 viewport) const;
    glm::vec3 ScreenToWorldPoint(glm::vec3 screen) const;
    glm::vec3 ViewportToScreenPoint(glm::vec3 viewport) const;
    glm::vec3 ScreenToViewportPoint(glm::vec3 screen) const;

    static void Reflect(Reflector<Camera>& r);

private:
    void Attached() override;
};

// Keeps the cameras in the order they joined their objects, from before their scene's first creation
// step, so that Main needs no search of the scene and answers alike from any creation step.
class CameraModule final : public WorldModule {
public:
    explicit CameraModule(World&) {}
    void Add(Camera& c);
    Camera* Main();

private:
    std::vector<Ref<Camera>> cameras_;
};

void RegisterCameraTypes();

}  // namespace engine
