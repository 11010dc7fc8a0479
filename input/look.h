#pragma once
// Look helpers: a model that faces where the camera looks, and the look-delta processor that
// turns a per-frame delta into a rate per second of real time.
#include "engine/input/input.h"
#include "engine/render/camera.h"

namespace input {

// Turns this object to the yaw of `source` (the main camera's transform when empty at creation).
class CameraYawFollower final : public engine::Component {
public:
    engine::Ref<engine::Transform> source;
    bool useLateUpdate = true;        // after animation rather than in the ordinary step
    float additionalYawOffset = 0.f;  // degrees, e.g. 90, -90 or 180 to align a model's forward

    static void Reflect(engine::Reflector<CameraYawFollower>& r);

private:
    void Awake() override;
    void Update() override;
    void LateUpdate() override;
    void Follow();
};

// An empty component that holds the look-delta processor.
class scrip final : public engine::Component {
public:
    // Bindings name it "DeltaTimeScale": registered without a name, it is named after the class.
    class DeltaTimeScaleProcessor final : public engine::InputProcessor {
    public:
        // (x / t, y / t) with t the real duration of this frame; (0, 0) when t is 0 or the result
        // is not finite (a paused or first frame would otherwise fling the camera).
        glm::vec2 Process(glm::vec2 value, const engine::InputControl& control) override;
        // Run once when the game starts, after the first scene has loaded.
        static void Initialize();
    };

    static void Reflect(engine::Reflector<scrip>&) {}
};

}  // namespace input
