#pragma once
// Small helpers that make the level react: watchers that tell the story when objects are gone or
// inactive, the gaze trigger, the fridge item that slides aside when clicked, and transform
// helpers that turn or scale an object by time or by the player's distance.
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/audio.h"
#include "engine/render/camera.h"
#include "engine/state_machines/state_machine.h"
#include "engine/ui/ui.h"

namespace puzzles {

// ---------------------------------------------------------------- watchers

class CheckAllDestroyed final : public engine::Component {
public:
    std::vector<engine::Ref<engine::SceneObject>> targets;
    engine::Ref<engine::StateMachine> targetFsm;
    std::string eventName = "ALL_DESTROYED";
    float checkInterval = 0.5f;  // seconds, scaled time

    bool EventSent() const { return eventSent; }

    static void Reflect(engine::Reflector<CheckAllDestroyed>& r);

private:
    void Start() override;
    void Update() override;
    void CheckTargets();  // the repeating delayed call

    bool eventSent = false;
    bool everyFrame_ = false;  // no positive interval: a check in each frame instead
};

class SendEventIfTwoInactiveForTime final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> objectA;
    engine::Ref<engine::SceneObject> objectB;
    engine::Ref<engine::StateMachine> targetFsm;
    std::string eventName = "BOTH_INACTIVE";
    float inactiveTime = 1.f;  // seconds, scaled time

    float Timer() const { return timer; }
    bool EventSent() const { return eventSent; }

    static void Reflect(engine::Reflector<SendEventIfTwoInactiveForTime>& r);

private:
    void Update() override;

    float timer = 0.f;
    bool eventSent = false;
};

// ---------------------------------------------------------------- the gaze trigger

class GazeTriggerOnce final : public engine::Component {
public:
    engine::Ref<engine::Camera> sourceCamera;  // the main camera when unset
    engine::Ref<engine::Transform> targetObject;
    float rayDistance = 5.f;
    engine::LayerMask hitMask = engine::LayerMask::Everything();
    float lookDuration = 5.f;  // seconds of continuous looking
    float revertDelay = 2.f;   // seconds from the trigger to the switch back
    engine::Ref<engine::SceneObject> objectToEnable;
    engine::Ref<engine::SceneObject> objectToDisable;
    engine::Ref<engine::SceneObject> objectToPulse;
    engine::Ref<engine::AudioSource> audioSource;
    engine::Ref<engine::AudioClip> triggerSound;

    float LookTimer() const { return lookTimer; }
    bool HasTriggered() const { return hasTriggered; }
    bool Reverting() const;

    static void Reflect(engine::Reflector<GazeTriggerOnce>& r);

private:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void Trigger();
    engine::Routine RevertAfterDelay();

    engine::Physics* physics_ = nullptr;
    float lookTimer = 0.f;
    bool hasTriggered = false;
    engine::RoutineHandle revertRoutine_;
    bool reverting_ = false;
};

// ---------------------------------------------------------------- the sliding UI item

class FridgeItem final : public engine::Component {
public:
    float speed = 500.f;  // UI units per second
    float leftRangeX = -25.f;
    float rightRangeX = 25.f;
    engine::Ref<engine::AudioSource> audioSource;
    std::vector<engine::Ref<engine::AudioClip>> clickSounds = std::vector<engine::Ref<engine::AudioClip>>(4);
    float minPitch = 0.9f;
    float maxPitch = 1.1f;

    void MoveToSide();

    bool Sliding() const { return sliding_; }

    static void Reflect(engine::Reflector<FridgeItem>& r);

private:
    void Awake() override;
    void FetchParts();
    engine::Routine Slide(float targetX);

    engine::Ref<engine::RectTransform> rect;
    engine::Ref<engine::Button> button;
    engine::Ref<engine::Image> image;
    engine::Ref<engine::CanvasGroup> canvasGroup;
    engine::RoutineHandle slideRoutine_;
    bool sliding_ = false;
    bool partsFetched_ = false;
};

// ---------------------------------------------------------------- transform helpers

class ObjectLooking final : public engine::Component {
public:
    engine::Ref<engine::SceneObject> player;

    static void Reflect(engine::Reflector<ObjectLooking>& r);

private:
    void Update() override;
};

class RotateObject final : public engine::Component {
public:
    float rotationSpeed = 50.f;  // degrees per second
    bool rotateClockwise = true;

    static void Reflect(engine::Reflector<RotateObject>& r);

private:
    void Update() override;
};

class SmoothLookAt final : public engine::Component {
public:
    engine::Ref<engine::Transform> target;
    float smoothSpeed = 5.f;        // interpolation fraction per second
    glm::vec3 rotationOffset{0.f};  // Euler degrees, in the look rotation's own frame
    bool isActive = true;           // false: back to the start rotation

    static void Reflect(engine::Reflector<SmoothLookAt>& r);

private:
    void Start() override;
    void LateUpdate() override;

    glm::quat currentRotation{1.f, 0.f, 0.f, 0.f};
    glm::quat defaultRotation{1.f, 0.f, 0.f, 0.f};
};

class ScaleBasedOnDistance final : public engine::Component {
public:
    engine::Ref<engine::Transform> player;
    float minScale = 0.5f;
    float maxScale = 1.f;
    float scaleSmoothness = 5.f;

    static void Reflect(engine::Reflector<ScaleBasedOnDistance>& r);

private:
    void Start() override;
    void Update() override;

    glm::vec3 initialScale{1.f};
};

class ScaleWithPlayerDistance final : public engine::Component {
public:
    engine::Ref<engine::Transform> player;
    float maxScaleDistance = 10.f;
    float minScaleDistance = 2.f;
    float maxObjectScale = 1.f;
    float minObjectScale = 0.2f;

    static void Reflect(engine::Reflector<ScaleWithPlayerDistance>& r);

private:
    void Start() override;
    void Update() override;

    glm::vec3 initialScale{1.f};
};

}  // namespace puzzles
