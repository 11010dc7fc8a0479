#pragma once
// The player's look: the hard rotation lock that pins the virtual camera's look while the game
// is paused, and the weapon recoil applied to the look axes.
#include "engine/render/camera_rig.h"

namespace player {

// A virtual-camera extension: after each aim stage, while `lockRotation` is on (and for a few
// camera updates after it is released) it pins the camera orientation and the look axes where
// they were when the lock began, with the input provider off.
class CameraRigHardRotationLock final : public engine::CameraRigExtension {
public:
    bool lockRotation = false;
    engine::Ref<engine::CameraInputProvider> inputProvider;
    int unlockDelayFrames = 2;  // camera updates; below 1 acts as 1

    bool WasLockedLastFrame() const { return wasLockedLastFrame; }
    int UnlockFramesLeft() const { return unlockFramesLeft; }
    glm::quat LockedRotation() const { return lockedRotation; }

    static void Reflect(engine::Reflector<CameraRigHardRotationLock>& r);

    void PostPipelineStageCallback(engine::VirtualCamera& vcam, engine::CameraStage stage, engine::CameraState& state,
                                   float deltaTime) override;

protected:
    void Awake() override;

private:
    void PinAxes();

    bool wasLockedLastFrame = false;
    glm::quat lockedRotation{1.f, 0.f, 0.f, 0.f};
    engine::Ref<engine::VirtualCamera> virtualCamera;
    engine::Ref<engine::OrbitCamera> freeLook;
    engine::Ref<engine::FirstPersonAim> pov;
    float lockedFreeLookX = 0, lockedFreeLookY = 0;
    float lockedPovHorizontal = 0, lockedPovVertical = 0;
    float savedPovHorizontalSpeed = 0, savedPovVerticalSpeed = 0;
    float savedFreeLookXSpeed = 0, savedFreeLookYSpeed = 0;
    int unlockFramesLeft = 0;
};

// Weapon recoil on the look axes: a kick raises a target that a smoothed current value follows;
// after a short delay the target returns to zero. Each step moves the axes only by the part of
// the recoil not applied yet, so the player's own turning stays in the axes.
class CameraRigRecoil final : public engine::Component {
public:
    engine::Ref<engine::VirtualCamera> virtualCamera;
    float recoilMultiplier = 1.f;
    float returnSmoothTime = 0.1f;         // s
    float recoilSmoothTime = 0.045f;       // s
    float returnDelayAfterShot = 0.09f;    // s
    float compensationResistance = 0.55f;  // 0 to 1
    float inputEpsilon = 0.00005f;         // degrees per step
    bool useVerticalAnchor = true;
    bool horizontalReturnEnabled = false;
    float maxHorizontalReturnPerFrame = 0.03f;  // degrees; 0 or less: unlimited
    float snapEpsilon = 0.00001f;               // squared size
    bool disablePOVRecentering = true;

    // Runs after the late steps of the default order.
    int ExecutionOrder() const override { return 10000; }

    void AddRecoil(float vertical, float horizontal);
    void ClearRecoil();

    // x: the vertical axis, y: the horizontal axis.
    glm::vec2 CurrentRecoil() const { return currentRecoil; }
    glm::vec2 TargetRecoil() const { return targetRecoil; }
    glm::vec2 AppliedOffset() const { return appliedOffset; }
    bool AnchorActive() const { return anchorActive; }
    float AnchorVertAxis() const { return anchorVertAxis; }
    float ReturnDelayTimer() const { return returnDelayTimer; }

    // The engine's critically damped follower, without a speed limit.
    static glm::vec2 SmoothDamp(glm::vec2 v, glm::vec2 goal, glm::vec2& velocity, float smoothTime, float dt);

    static void Reflect(engine::Reflector<CameraRigRecoil>& r);

private:
    void Awake() override;
    void LateUpdate() override;

    engine::Ref<engine::FirstPersonAim> pov;
    float returnDelayTimer = 0;
    glm::vec2 currentRecoil{0.f}, targetRecoil{0.f}, targetVel{0.f}, currentVel{0.f}, appliedOffset{0.f};
    bool anchorActive = false;
    float anchorVertAxis = 0;
    float prevVertAxis = 0;
};

}  // namespace player
