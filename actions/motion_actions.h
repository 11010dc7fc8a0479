#pragma once
// Motion and navigation actions: head bob, smooth character height, the camera-relative move
// vector, a local pose tween, and one step of a navigation agent backwards or forwards.
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "engine/state_machines/state_machine.h"

namespace actions {

// Category "Character". Bobs a camera object while a movement magnitude is above a threshold.
class HeadBobByMagnitude final : public engine::Action {
public:
    engine::Param<engine::Ref<engine::SceneObject>> cameraObject;
    engine::Param<float> movementMagnitude;
    engine::Param<float> bobSpeed;   // radians per second
    engine::Param<float> bobAmount;  // local units
    engine::Param<float> minMagnitude;
    engine::Param<bool> disableBob;
    engine::Param<glm::vec3> forcedLocalPosition;
    engine::Param<float> lerpSpeed;  // fraction per second
    engine::Param<float> bobMinY;
    engine::Param<float> bobMaxY;
    engine::Param<float> startDelay;  // seconds

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<HeadBobByMagnitude>& r);

private:
    void Capture();
    void EaseToward(engine::Transform& cam, glm::vec3 cur, glm::vec3 base, float dt);

    float timer = 0;  // bob phase, radians
    glm::vec3 originalLocalPos{0.f};
    bool hasOriginalPos = false;
    double startTime = 0;
    bool delayActive = false;
};

// Moves the character controller's height toward a target at a fixed rate, keeping its centre
// at half height. It has no reset: its defaults are the class's.
class CharacterControllerSmoothHeight final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<float> targetHeight;  // world units
    engine::Param<float> speed = 5.f;   // units per second
    engine::EventParam finishedEvent;

    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<CharacterControllerSmoothHeight>& r);

private:
    engine::Ref<engine::CharacterController> controller;
};

// Turns a 2D move input into a world move vector along the camera's yaw.
class CameraRelativeMoveDir final : public engine::Action {
public:
    engine::Param<bool> useMainCamera;
    engine::Param<engine::Ref<engine::SceneObject>> cameraObject;
    engine::Param<glm::vec2> input;  // x = strafe (right positive), y = forward
    engine::Param<bool> normalize;
    engine::Param<bool> ignorePitchAndRoll;
    engine::Param<bool> projectOnPlane;
    engine::Param<glm::vec3> upAxis;
    engine::Param<glm::vec3> storeMoveDir;
    engine::Param<glm::vec3> storeForward;
    engine::Param<glm::vec3> storeRight;
    bool everyFrame = true;
    bool lateUpdate = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnLateUpdate() override;
    static void Reflect(engine::Reflector<CameraRelativeMoveDir>& r);

private:
    void FindCamera();
    void Compute();

    engine::Ref<engine::Transform> _cam;
};

// Tweens a transform's local pose to a target over a duration with smoothstep easing.
class SmoothLocalMoveRotateTo final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<glm::vec3> targetLocalPosition;
    engine::Param<glm::vec3> targetLocalRotation;  // Euler degrees
    engine::Param<float> duration;                 // seconds
    engine::Param<bool> unscaledTime;
    engine::Param<bool> everyFrame;  // read on entry; it changes nothing
    engine::EventParam finishedEvent;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<SmoothLocalMoveRotateTo>& r);

private:
    void Apply(float s);

    engine::Ref<engine::Transform> _tr;
    glm::vec3 _startPos{0.f};
    glm::quat _startRot{1.f, 0.f, 0.f, 0.f};
    float _t = 0;
};

// One step backwards along the agent's facing, without turning.
class NavMeshAgentStepBack final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<float> distance;  // world units
    engine::Param<float> speed;     // units per second

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    static void Reflect(engine::Reflector<NavMeshAgentStepBack>& r);

private:
    engine::Ref<engine::NavMeshAgent> agent;
    glm::vec3 targetPos{0.f};
    bool moved = false;
};

// One step forwards along the agent's facing; it also ends when the player comes near.
class NavMeshAgentStepForward final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<engine::Ref<engine::SceneObject>> player;
    engine::Param<float> stepDistance;
    engine::Param<float> stopDistanceToPlayer;
    engine::Param<float> speed;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    static void Reflect(engine::Reflector<NavMeshAgentStepForward>& r);

private:
    engine::Ref<engine::NavMeshAgent> agent;
    engine::Ref<engine::Transform> playerTf;
    glm::vec3 targetPos{0.f};
    bool moving = false;
};

void RegisterMotionActions();

}  // namespace actions
