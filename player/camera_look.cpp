/*
 * Works on the camera's look axes after the player's input has moved them: one component freezes
 * them while a lock is on, the other adds weapon kick and takes it back. The lock runs inside the
 * camera's own update, saving axis values and speeds on the call that starts it and giving the
 * speeds back when a countdown ends. The recoil keeps a target, a smoothed current value that
 * follows it and a record of what has already reached the axes. Shots only raise the target; the
 * late update moves the axes by the difference, so input and recoil share the same axis values.
 */
#include "player/camera_look.h"

#include <algorithm>

#include "engine/core/registry.h"

namespace player {

// ---------------------------------------------------------------- hard lock

void CameraRigHardRotationLock::Awake() {
    engine::CameraRigExtension::Awake();
    engine::SceneObject& o = Owner();
    // A component that is missing leaves its reference empty and every use tests for that, so the
    // same lock serves an orbit camera, a first-person aim or both.
    virtualCamera = engine::Ref<engine::VirtualCamera>(o.GetComponent<engine::VirtualCamera>());
    freeLook = engine::Ref<engine::OrbitCamera>(o.GetComponent<engine::OrbitCamera>());
    pov = engine::Ref<engine::FirstPersonAim>(o.GetComponent<engine::FirstPersonAim>());
    if (!inputProvider)
        inputProvider = engine::Ref<engine::CameraInputProvider>(o.GetComponent<engine::CameraInputProvider>());
}

// Writes values and input but leaves maxSpeed alone, so the end of the countdown can pin one last
// time and then hand the speeds back. Zeroing the input drops what was gathered during the lock,
// which would otherwise turn the look on release.
void CameraRigHardRotationLock::PinAxes() {
    if (auto* p = pov.get()) {
        p->horizontalAxis.inputAxisValue = 0;
        p->verticalAxis.inputAxisValue = 0;
        p->horizontalAxis.value = lockedPovHorizontal;
        p->verticalAxis.value = lockedPovVertical;
    }
    if (auto* f = freeLook.get()) {
        f->xAxis.inputAxisValue = 0;
        f->yAxis.inputAxisValue = 0;
        f->xAxis.value = lockedFreeLookX;
        f->yAxis.value = lockedFreeLookY;
    }
}

void CameraRigHardRotationLock::PostPipelineStageCallback(engine::VirtualCamera&, engine::CameraStage stage,
                                                          engine::CameraState& state, float) {
    // The orientation is captured and overwritten after the aim stage; acting on other stages too
    // would also run the countdown several times per camera update.
    if (stage != engine::CameraStage::Aim) return;

    // 1. Lock start.
    if (lockRotation && !wasLockedLastFrame) {
        // A lock during the unlock countdown finds the speeds still at 0: keep the ones saved by
        // the earlier lock and end the countdown, or the look would stay frozen after this lock.
        const bool countdownRunning = unlockFramesLeft > 0;
        unlockFramesLeft = 0;
        // Taken before anything is pinned, so it is the view this very update produced.
        lockedRotation = state.FinalOrientation();
        if (auto* ip = inputProvider.get()) ip->SetEnabled(false);
        if (auto* p = pov.get()) {
            lockedPovHorizontal = p->horizontalAxis.value;
            lockedPovVertical = p->verticalAxis.value;
            if (!countdownRunning) {
                savedPovHorizontalSpeed = p->horizontalAxis.maxSpeed;
                savedPovVerticalSpeed = p->verticalAxis.maxSpeed;
            }
            p->horizontalAxis.maxSpeed = 0;
            p->verticalAxis.maxSpeed = 0;
            p->horizontalAxis.inputAxisValue = 0;
            p->verticalAxis.inputAxisValue = 0;
        }
        if (auto* f = freeLook.get()) {
            lockedFreeLookX = f->xAxis.value;
            lockedFreeLookY = f->yAxis.value;
            if (!countdownRunning) {
                savedFreeLookXSpeed = f->xAxis.maxSpeed;
                savedFreeLookYSpeed = f->yAxis.maxSpeed;
            }
            f->xAxis.maxSpeed = 0;
            f->yAxis.maxSpeed = 0;
            f->xAxis.inputAxisValue = 0;
            f->yAxis.inputAxisValue = 0;
        }
    }

    // 2. Decided before the release below starts the countdown.
    const bool hold = lockRotation || unlockFramesLeft > 0;

    // 3. Release.
    if (!lockRotation && wasLockedLastFrame) unlockFramesLeft = std::max(unlockDelayFrames, 1);

    // 4. Pin.
    if (hold) {
        // Repeated on every held call, so an axis value or speed written elsewhere since the last
        // one does not survive.
        PinAxes();
        if (auto* p = pov.get()) {
            p->horizontalAxis.maxSpeed = 0;
            p->verticalAxis.maxSpeed = 0;
        }
        if (auto* f = freeLook.get()) {
            f->xAxis.maxSpeed = 0;
            f->yAxis.maxSpeed = 0;
        }
        // lockedRotation was read as the final orientation, so the correction becomes the
        // identity; a remaining one would turn the view further.
        state.rawOrientation = lockedRotation;
        state.orientationCorrection = glm::quat(1.f, 0.f, 0.f, 0.f);
    }

    // 5. Countdown.
    if (!lockRotation && unlockFramesLeft > 0) {
        // With a delay of 2, the releasing call counts 2 to 1 without overriding the orientation,
        // since hold was still false; the next call holds the view, counts 1 to 0 and restores
        // speeds and input. With a delay of 1 the releasing call does the restoring itself.
        --unlockFramesLeft;
        if (unlockFramesLeft == 0) {
            PinAxes();
            if (auto* p = pov.get()) {
                p->horizontalAxis.maxSpeed = savedPovHorizontalSpeed;
                p->verticalAxis.maxSpeed = savedPovVerticalSpeed;
            }
            if (auto* f = freeLook.get()) {
                f->xAxis.maxSpeed = savedFreeLookXSpeed;
                f->yAxis.maxSpeed = savedFreeLookYSpeed;
            }
            if (auto* ip = inputProvider.get()) ip->SetEnabled(true);
        }
    }

    // 6.
    wasLockedLastFrame = lockRotation;
}

void CameraRigHardRotationLock::Reflect(engine::Reflector<CameraRigHardRotationLock>& r) {
    using C = CameraRigHardRotationLock;
    r.Field("lockRotation", &C::lockRotation)
        .Field("inputProvider", &C::inputProvider)
        .Field("unlockDelayFrames", &C::unlockDelayFrames)
        // State, shown to tools; the references are found again at creation.
        .Field("wasLockedLastFrame", &C::wasLockedLastFrame)
        .Field("lockedRotation", &C::lockedRotation)
        .Field("virtualCamera", &C::virtualCamera)
        .Field("freeLook", &C::freeLook)
        .Field("pov", &C::pov)
        .Field("lockedFreeLookX", &C::lockedFreeLookX)
        .Field("lockedFreeLookY", &C::lockedFreeLookY)
        .Field("lockedPovHorizontal", &C::lockedPovHorizontal)
        .Field("lockedPovVertical", &C::lockedPovVertical)
        .Field("savedPovHorizontalSpeed", &C::savedPovHorizontalSpeed)
        .Field("savedPovVerticalSpeed", &C::savedPovVerticalSpeed)
        .Field("savedFreeLookXSpeed", &C::savedFreeLookXSpeed)
        .Field("savedFreeLookYSpeed", &C::savedFreeLookYSpeed)
        .Field("unlockFramesLeft", &C::unlockFramesLeft);
}

// ---------------------------------------------------------------- recoil

glm::vec2 CameraRigRecoil::SmoothDamp(glm::vec2 v, glm::vec2 goal, glm::vec2& velocity, float smoothTime, float dt) {
    // The lower bound keeps omega finite for a smooth time of zero or less.
    const float T = std::max(0.0001f, smoothTime);
    const float omega = 2.f / T;
    const float x = omega * dt;
    const float e = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);
    const glm::vec2 c = v - goal;
    const glm::vec2 t = (velocity + omega * c) * dt;
    velocity = (velocity - omega * t) * e;
    glm::vec2 out = goal + (c + t) * e;
    // A positive product means the step went past the goal as seen from the start, so it stops
    // there instead of swinging back.
    if (glm::dot(goal - v, out - goal) > 0) {
        out = goal;
        velocity = glm::vec2(0.f);
    }
    return out;
}

void CameraRigRecoil::Awake() {
    if (!virtualCamera)
        virtualCamera = engine::Ref<engine::VirtualCamera>(Owner().GetComponent<engine::VirtualCamera>());
    if (virtualCamera)
        pov = engine::Ref<engine::FirstPersonAim>(virtualCamera->Owner().GetComponent<engine::FirstPersonAim>());
    // Without a first-person aim, AddRecoil and LateUpdate return early as well, so the component
    // stays idle.
    if (!pov) return;
    prevVertAxis = pov->verticalAxis.value;
    // Recentering moves the axes by itself, and LateUpdate would read a vertical drift as the
    // player's pull.
    if (disablePOVRecentering) {
        pov->horizontalAxis.recentering.enabled = false;
        pov->verticalAxis.recentering.enabled = false;
    }
}

void CameraRigRecoil::AddRecoil(float vertical, float horizontal) {
    if (!pov) return;
    // Only the first shot of a burst sets the anchor; later shots keep it, so the return is
    // measured from where the burst began.
    if (useVerticalAnchor && !anchorActive) {
        anchorActive = true;
        anchorVertAxis = pov->verticalAxis.value;
    }
    // Each shot restarts the delay, so the target does not start back while shots come faster than
    // returnDelayAfterShot.
    returnDelayTimer = returnDelayAfterShot;
    targetRecoil += glm::vec2(vertical, horizontal) * recoilMultiplier;
}

// Forgets the recoil without moving the axes: the look stays where the kick left it. prevVertAxis
// is brought up to date so earlier movement is not taken for a pull.
void CameraRigRecoil::ClearRecoil() {
    targetRecoil = currentRecoil = appliedOffset = targetVel = currentVel = glm::vec2(0.f);
    anchorActive = false;
    returnDelayTimer = 0;
    if (pov) prevVertAxis = pov->verticalAxis.value;
}

void CameraRigRecoil::LateUpdate() {
    // 1.
    engine::FirstPersonAim* p = pov.get();
    if (!p) return;
    engine::LookAxis& vert = p->verticalAxis;
    engine::LookAxis& horiz = p->horizontalAxis;

    // 2. The pull holds the recoil's own last change as well as the player's input.
    const float dt = GetWorld().DeltaTime();
    const float V0 = vert.value;
    const float pull = V0 - prevVertAxis;
    prevVertAxis = V0;

    // 3. Delay, then the target returns.
    if (returnDelayTimer > 0) {
        // A delay of 0.09 s at 0.02 s steps leaves 0.07, 0.05, 0.03, 0.01 and then 0, so the
        // return begins within the fifth step, from rest because targetVel was held at zero.
        returnDelayTimer -= dt;
        if (returnDelayTimer < 0) returnDelayTimer = 0;
    }
    if (returnDelayTimer > 0)
        targetVel = glm::vec2(0.f);
    else
        targetRecoil = SmoothDamp(targetRecoil, glm::vec2(0.f), targetVel, std::max(returnSmoothTime, 0.0001f), dt);

    // 4.
    currentRecoil = SmoothDamp(currentRecoil, targetRecoil, currentVel, std::max(recoilSmoothTime, 0.0001f), dt);

    // 5. Snap.
    if (glm::dot(currentRecoil, currentRecoil) < snapEpsilon && glm::dot(targetRecoil, targetRecoil) < snapEpsilon)
        currentRecoil = targetRecoil = targetVel = currentVel = glm::vec2(0.f);

    // 6.
    const bool settled =
        glm::dot(currentRecoil, currentRecoil) <= snapEpsilon && glm::dot(targetRecoil, targetRecoil) <= snapEpsilon;

    // 7.
    float dV = currentRecoil.x - appliedOffset.x;
    // A pull towards larger values weakens the recoil's step: with resistance 0.55, a pull of 0.2
    // takes 0.11 off dV.
    if (pull > inputEpsilon && !settled && compensationResistance > 0) dV -= pull * compensationResistance;

    // 8.
    float dH = 0;
    // When this is off, dH stays 0 and the horizontal axis gets neither kick nor return.
    if (horizontalReturnEnabled) {
        dH = currentRecoil.y - appliedOffset.y;
        if (maxHorizontalReturnPerFrame > 0)
            dH = std::clamp(dH, -maxHorizontalReturnPerFrame, maxHorizontalReturnPerFrame);
    }

    // 9.
    const float H0 = horiz.value;
    const float H1 = H0 + dH;
    horiz.value = H1;
    const float V1 = std::clamp(V0 + dV, vert.minValue, vert.maxValue);
    vert.value = V1;

    // 10. Anchor.
    if (useVerticalAnchor && anchorActive && V1 > std::max(anchorVertAxis, V0)) {
        // The return may not carry the look past the burst's start, or past the player's own
        // position if that is already beyond it. With the anchor at 10, V0 9.98 and V1 10.05 the
        // axis stops at 10; with V0 12 it stays at 12. The vertical recoil is then dropped, or it
        // would push again on the next step.
        vert.value = std::max(anchorVertAxis, V0);
        targetRecoil.x = currentRecoil.x = appliedOffset.x = targetVel.x = currentVel.x = 0;
        appliedOffset.y += H1 - H0;
    } else {
        // Counts the movement left after the range clamp, so a kick stopped at the axis limit is
        // not returned as if it had happened.
        appliedOffset.x += V1 - V0;
        appliedOffset.y += H1 - H0;
    }

    // 11.
    if (settled) {
        // The next shot then takes a new anchor and starts from a zero offset.
        anchorActive = false;
        appliedOffset = glm::vec2(0.f);
    }
}

void CameraRigRecoil::Reflect(engine::Reflector<CameraRigRecoil>& r) {
    using C = CameraRigRecoil;
    r.Field("virtualCamera", &C::virtualCamera)
        .Field("recoilMultiplier", &C::recoilMultiplier)
        .Field("returnSmoothTime", &C::returnSmoothTime)
        .Field("recoilSmoothTime", &C::recoilSmoothTime)
        .Field("returnDelayAfterShot", &C::returnDelayAfterShot)
        .Field("compensationResistance", &C::compensationResistance)
        .Field("inputEpsilon", &C::inputEpsilon)
        .Field("useVerticalAnchor", &C::useVerticalAnchor)
        .Field("horizontalReturnEnabled", &C::horizontalReturnEnabled)
        .Field("maxHorizontalReturnPerFrame", &C::maxHorizontalReturnPerFrame)
        .Field("snapEpsilon", &C::snapEpsilon)
        .Field("disablePOVRecentering", &C::disablePOVRecentering)
        .Entry("AddRecoil", &C::AddRecoil)
        .Entry("ClearRecoil", &C::ClearRecoil);
}

}  // namespace player
