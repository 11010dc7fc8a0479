/*
 * Moves cameras, character controllers and navigation agents frame by frame, and turns player
 * input into a camera-relative direction. Most actions fetch their component or transform on entry
 * and advance in OnUpdate, by elapsed time for the head bob, height and local move. The two agent
 * steps instead set a destination on entry and then only watch for arrival, with OnExit handing
 * the agent back stopped and turning by itself. The direction action can work in OnLateUpdate
 * instead. The registration function at the end makes all six known to the engine by name.
 */
#include "actions/motion_actions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/registry.h"
#include "engine/render/camera.h"

namespace actions {

using engine::Ref;
using engine::SceneObject;

namespace {

// The step actions count an agent as arrived this close to the end of its path.
constexpr float ArrivedDistance = 0.05f;

}  // namespace

// ---------------------------------------------------------------- HeadBobByMagnitude

void HeadBobByMagnitude::Reset() {
    cameraObject = Ref<SceneObject>();
    // While this is unbound OnUpdate returns at once and leaves the camera alone.
    movementMagnitude = engine::Param<float>::None();
    bobSpeed = 6.f;
    bobAmount = 0.05f;
    minMagnitude = 0.1f;
    disableBob = false;
    forcedLocalPosition = engine::Param<glm::vec3>::None();
    lerpSpeed = 10.f;
    bobMinY = -0.05f;
    bobMaxY = 0.05f;
    startDelay = 0.5f;
    timer = 0;
    originalLocalPos = glm::vec3(0.f);
    hasOriginalPos = false;
    delayActive = false;
}

// Takes the rest position once and keeps it over later entries, so entering again in the middle of
// a bob does not record a displaced camera as the rest. Without a camera the flag stays clear, and
// OnUpdate tries again. Reset clears it.
void HeadBobByMagnitude::Capture() {
    if (hasOriginalPos) return;
    SceneObject* cam = cameraObject.Get().get();
    if (!cam) return;
    originalLocalPos = cam->GetTransform().LocalPosition();
    hasOriginalPos = true;
}

void HeadBobByMagnitude::OnEnter() {
    Capture();
    // Each entry starts the delay afresh, measured on the world's clock.
    startTime = GetWorld().GetTime().time;
    delayActive = true;
}

// Covers a share of the remaining way in each call. With lerpSpeed 10 and a frame of 0.02 s, k is
// 0.2, so a height 0.05 above the base drops to 0.04.
void HeadBobByMagnitude::EaseToward(engine::Transform& cam, glm::vec3 cur, glm::vec3 base, float dt) {
    const float rate = std::max(lerpSpeed.Get(), 0.f);
    // A rate of zero would never bring the camera back, so zero or less means jump to the base.
    if (rate <= 0) {
        cam.SetLocalPosition(base);
        return;
    }
    // The upper bound prevents overshoot in long frames: a rate of 10 over 0.2 s gives 2, which is
    // cut to 1 and lands on the base.
    const float k = engine::Clamp(rate * dt, 0.f, 1.f);
    cam.SetLocalPosition(cur + (base - cur) * k);
}

void HeadBobByMagnitude::OnUpdate() {
    SceneObject* camObject = cameraObject.Get().get();
    if (!camObject || movementMagnitude.IsNone()) return;
    Capture();
    if (!hasOriginalPos) return;
    engine::Transform& cam = camObject->GetTransform();
    const glm::vec3 cur = cam.LocalPosition();
    const float m = movementMagnitude.Get();
    // A bound forcedLocalPosition replaces the captured rest position and is read again in each
    // frame, so the base can move during the bob.
    const glm::vec3 base = forcedLocalPosition.IsNone() ? originalLocalPos : forcedLocalPosition.Get();
    const float dt = GetWorld().DeltaTime();

    if (delayActive) {
        // The comparison is strict, so a startDelay of 0 never waits.
        const bool waiting = GetWorld().GetTime().time - startTime < startDelay.Get();
        // With the bob disabled the camera stays put during the delay; after it, it eases back
        // like any disabled bob.
        if (disableBob.Get()) {
            if (waiting) return;
            delayActive = false;
        } else if (waiting) {
            // The sine then starts from phase 0 after the delay, with an offset of 0, and the bob
            // begins at base height without a jump.
            timer = 0;
            EaseToward(cam, cur, base, dt);
            return;
        } else {
            delayActive = false;
        }
    }

    // A magnitude exactly at the minimum still counts as standing. The phase is reset so that the
    // next movement starts the wave from the base again.
    if (disableBob.Get() || m <= minMagnitude.Get()) {
        timer = 0;
        EaseToward(cam, cur, base, dt);
        return;
    }
    // timer is a phase in radians, not seconds. At bobSpeed 6 a full cycle of 2π takes about 1.05
    // s.
    timer += dt * bobSpeed.Get();
    float offset = std::sin(timer) * bobAmount.Get();
    // The limits cut the wave instead of scaling it: an amount of 0.1 with a maximum of 0.05 stays
    // flat at 0.05 around the peak. The maximum is applied last and wins if the limits are
    // crossed.
    if (offset < bobMinY.Get()) offset = bobMinY.Get();
    if (offset > bobMaxY.Get()) offset = bobMaxY.Get();
    // Only the height waves; x and z go straight to the base, which ends any easing still under
    // way on them.
    cam.SetLocalPosition({base.x, base.y + offset, base.z});
}

void HeadBobByMagnitude::Reflect(engine::Reflector<HeadBobByMagnitude>& r) {
    r.Field("cameraObject", &HeadBobByMagnitude::cameraObject)
        .Field("movementMagnitude", &HeadBobByMagnitude::movementMagnitude)
        .Field("bobSpeed", &HeadBobByMagnitude::bobSpeed)
        .Field("bobAmount", &HeadBobByMagnitude::bobAmount)
        .Field("minMagnitude", &HeadBobByMagnitude::minMagnitude)
        .Field("disableBob", &HeadBobByMagnitude::disableBob)
        .Field("forcedLocalPosition", &HeadBobByMagnitude::forcedLocalPosition)
        .Field("lerpSpeed", &HeadBobByMagnitude::lerpSpeed)
        .Field("bobMinY", &HeadBobByMagnitude::bobMinY)
        .Field("bobMaxY", &HeadBobByMagnitude::bobMaxY)
        .Field("startDelay", &HeadBobByMagnitude::startDelay);
}

// ---------------------------------------------------------------- CharacterControllerSmoothHeight

void CharacterControllerSmoothHeight::OnEnter() {
    controller.reset();  // the controller of an earlier entry is not this entry's
    // When the object or its component is missing, controller stays null and OnUpdate does
    // nothing.
    if (SceneObject* o = Resolve(gameObject))
        controller = Ref<engine::CharacterController>(o->GetComponent<engine::CharacterController>());
}

void CharacterControllerSmoothHeight::OnUpdate() {
    if (!controller) return;
    const float h = controller->height;
    const float t = targetHeight.Get();
    const float step = speed.Get() * GetWorld().DeltaTime();
    // Moves at constant speed and takes the target itself once it is within one step. From 2 to 1
    // at speed 4 and 0.1 s a frame, the heights are 1.6, 1.2 and then exactly 1, with no swing
    // around the target.
    const float next = std::abs(t - h) <= step ? t : h + (t > h ? step : -step);
    controller->height = next;
    // Half the height keeps the bottom of the capsule at local height 0 while its top moves: a
    // height of 1.2 gives a centre at 0.6.
    controller->center = glm::vec3(0.f, controller->height / 2.f, 0.f);
    if (engine::Approximately(t, controller->height)) {
        SendEvent(finishedEvent);
        Finish();
    }
}

void CharacterControllerSmoothHeight::Reflect(engine::Reflector<CharacterControllerSmoothHeight>& r) {
    r.Field("gameObject", &CharacterControllerSmoothHeight::gameObject)
        .Field("targetHeight", &CharacterControllerSmoothHeight::targetHeight)
        .Field("speed", &CharacterControllerSmoothHeight::speed)
        .Field("finishedEvent", &CharacterControllerSmoothHeight::finishedEvent);
}

// ---------------------------------------------------------------- CameraRelativeMoveDir

void CameraRelativeMoveDir::Reset() {
    useMainCamera = true;
    cameraObject = Ref<SceneObject>();
    input = glm::vec2(0.f);
    normalize = true;
    ignorePitchAndRoll = true;
    projectOnPlane = true;
    upAxis = glm::vec3(0.f, 1.f, 0.f);
    storeMoveDir = engine::Param<glm::vec3>::None();
    storeForward = engine::Param<glm::vec3>::None();
    storeRight = engine::Param<glm::vec3>::None();
    everyFrame = true;
    lateUpdate = false;
}

// Drops the old transform first, so a failed search leaves null and not an earlier camera. With
// useMainCamera on, cameraObject is not consulted.
void CameraRelativeMoveDir::FindCamera() {
    _cam.reset();
    if (useMainCamera.Get()) {
        if (engine::Camera* main = engine::Camera::Main(GetWorld()))
            _cam = Ref<engine::Transform>(main->GetTransform());
    } else if (!cameraObject.IsNone()) {
        if (SceneObject* o = cameraObject.Get().get()) _cam = Ref<engine::Transform>(o->GetTransform());
    }
    if (!_cam) ActionLogWarning("CameraRelativeMoveDir: не найдена камера. Проверь Use Main Camera и Camera Object.");
}

void CameraRelativeMoveDir::OnEnter() {
    FindCamera();
    RequestLateUpdate(lateUpdate);
    // Only the one-shot mode without late update completes here. A late one-shot waits for
    // OnLateUpdate, and the everyFrame modes go on computing in the update that lateUpdate
    // selects.
    if (!everyFrame && !lateUpdate) {
        Compute();
        Finish();
    }
}

void CameraRelativeMoveDir::OnUpdate() {
    if (!lateUpdate) Compute();
}

void CameraRelativeMoveDir::OnLateUpdate() {
    if (!lateUpdate) return;
    Compute();
    // The late one-shot can finish only now, after its single computation.
    if (!everyFrame) Finish();
}

void CameraRelativeMoveDir::Compute() {
    // The search is repeated while no camera is held, so one that appears after entry is picked
    // up.
    if (!_cam) FindCamera();
    if (!_cam) {
        // A zero direction replaces the last one, so whatever reads the variable does not keep
        // moving on an old value.
        storeMoveDir.Set(glm::vec3(0.f));
        return;
    }
    const glm::vec3 up = upAxis.IsNone() ? glm::vec3(0.f, 1.f, 0.f) : upAxis.Get();
    glm::vec3 forward, right;
    if (ignorePitchAndRoll.Get()) {
        // Rebuilding the rotation from the yaw alone keeps both axes level, however far the camera
        // looks up or down.
        const glm::quat yaw = engine::Euler({0.f, _cam->GetEulerAngles().y, 0.f});
        forward = engine::Rotate(yaw, {0.f, 0.f, 1.f});
        right = engine::Rotate(yaw, {1.f, 0.f, 0.f});
    } else {
        forward = _cam->Forward();
        right = _cam->Right();
    }
    if (projectOnPlane.Get()) {
        const float upSq = glm::dot(up, up);
        // No positive float lies below denorm_min, so this skips the projection just for a squared
        // length of 0, which would divide by zero.
        if (!(upSq < std::numeric_limits<float>::denorm_min())) {
            // Dividing by the squared length lets upAxis have any length. With up (0, 2, 0) and
            // forward (0, 0.6, 0.8) the factor is 1.2 / 4 = 0.3, which removes 0.6 from y and
            // leaves (0, 0, 0.8).
            forward -= up * (glm::dot(forward, up) / upSq);
            right -= up * (glm::dot(right, up) / upSq);
        }
    }
    // The projection shortens the axes, so they are brought back to unit length before the input
    // scales them.
    forward = engine::Normalize(forward);
    right = engine::Normalize(right);
    const glm::vec2 in = input.Get();
    glm::vec3 move = right * in.x + forward * in.y;
    // Only lengths above 1 are cut: a diagonal input of (1, 1) has length 1.41 and becomes 1,
    // while a half-pressed stick of (0.5, 0) keeps its slower 0.5.
    if (normalize.Get() && glm::dot(move, move) > 1.f) move = engine::Normalize(move);
    storeMoveDir.Set(move);
    if (!storeForward.IsNone()) storeForward.Set(forward);
    if (!storeRight.IsNone()) storeRight.Set(right);
}

void CameraRelativeMoveDir::Reflect(engine::Reflector<CameraRelativeMoveDir>& r) {
    r.Field("useMainCamera", &CameraRelativeMoveDir::useMainCamera)
        .Field("cameraObject", &CameraRelativeMoveDir::cameraObject)
        .Field("input", &CameraRelativeMoveDir::input)
        .Field("normalize", &CameraRelativeMoveDir::normalize)
        .Field("ignorePitchAndRoll", &CameraRelativeMoveDir::ignorePitchAndRoll)
        .Field("projectOnPlane", &CameraRelativeMoveDir::projectOnPlane)
        .Field("upAxis", &CameraRelativeMoveDir::upAxis)
        .Field("storeMoveDir", &CameraRelativeMoveDir::storeMoveDir)
        .Field("storeForward", &CameraRelativeMoveDir::storeForward)
        .Field("storeRight", &CameraRelativeMoveDir::storeRight)
        .Field("everyFrame", &CameraRelativeMoveDir::everyFrame)
        .Field("lateUpdate", &CameraRelativeMoveDir::lateUpdate);
}

// ---------------------------------------------------------------- SmoothLocalMoveRotateTo

void SmoothLocalMoveRotateTo::Reset() {
    gameObject = engine::OwnerDefault{};
    targetLocalPosition = engine::Param<glm::vec3>::None();
    targetLocalRotation = engine::Param<glm::vec3>::None();
    duration = 0.12f;
    unscaledTime = false;
    everyFrame = false;
    finishedEvent = engine::EventParam{};
}

void SmoothLocalMoveRotateTo::OnEnter() {
    _tr.reset();
    if (SceneObject* o = Resolve(gameObject)) _tr = Ref<engine::Transform>(o->GetTransform());
    if (!_tr) {
        Finish();
        return;
    }
    (void)everyFrame.Get();
    // The start pose is fixed here and each later step blends from it, not from the current pose,
    // so the easing curve is not applied on top of itself.
    _startPos = _tr->LocalPosition();
    _startRot = _tr->LocalRotation();
    _t = 0;
    // Too short to animate: the target pose is set and the event sent within the entry.
    if (duration.Get() <= 0.0001f) {
        Apply(1.f);
        SendEvent(finishedEvent);
        Finish();
        return;
    }
    Apply(0.f);
}

void SmoothLocalMoveRotateTo::OnUpdate() {
    const engine::Time& time = GetWorld().GetTime();
    _t += unscaledTime.Get() ? time.unscaledDeltaTime : time.deltaTime;
    // duration is read again in each frame, so the lower bound is needed here too, in case it has
    // dropped to 0 since entry.
    const float u = engine::Clamp01(_t / std::max(duration.Get(), 0.0001f));
    // Eases in and out, with no speed at either end. A quarter of the time gives 0.0625 * 2.5 =
    // 0.156 of the way, half the time gives 0.5, and u = 1 gives exactly 1, so the last step lands
    // on the target.
    const float s = u * u * (3.f - 2.f * u);
    Apply(s);
    if (s >= 1.f) {
        SendEvent(finishedEvent);
        Finish();
    }
}

// Both targets are read on each call, so a target that changes during the move is followed. s
// stays within 0 to 1 for all callers, which is why the unclamped slerp does not overshoot.
void SmoothLocalMoveRotateTo::Apply(float s) {
    if (!_tr) return;
    const glm::vec3 targetPos = targetLocalPosition.Get();
    const glm::quat targetRot = engine::Euler(targetLocalRotation.Get());
    _tr->SetLocalPosition(_startPos + (targetPos - _startPos) * s);
    _tr->SetLocalRotation(engine::SlerpUnclamped(_startRot, targetRot, s));
}

void SmoothLocalMoveRotateTo::Reflect(engine::Reflector<SmoothLocalMoveRotateTo>& r) {
    r.Field("gameObject", &SmoothLocalMoveRotateTo::gameObject)
        .Field("targetLocalPosition", &SmoothLocalMoveRotateTo::targetLocalPosition)
        .Field("targetLocalRotation", &SmoothLocalMoveRotateTo::targetLocalRotation)
        .Field("duration", &SmoothLocalMoveRotateTo::duration)
        .Field("unscaledTime", &SmoothLocalMoveRotateTo::unscaledTime)
        .Field("everyFrame", &SmoothLocalMoveRotateTo::everyFrame)
        .Field("finishedEvent", &SmoothLocalMoveRotateTo::finishedEvent);
}

// ---------------------------------------------------------------- NavMeshAgentStepBack

void NavMeshAgentStepBack::Reset() {
    gameObject = engine::OwnerDefault{};
    distance = 1.f;
    speed = 3.f;
}

void NavMeshAgentStepBack::OnEnter() {
    agent.reset();  // an agent of an earlier entry is not this step's
    SceneObject* o = Resolve(gameObject);
    if (o) agent = Ref<engine::NavMeshAgent>(o->GetComponent<engine::NavMeshAgent>());
    if (!agent) {
        Finish();
        return;
    }
    const engine::Transform& t = agent->GetTransform();
    // A point straight behind the agent: at (0, 0, 5), facing along +z with distance 1, the target
    // is (0, 0, 4).
    targetPos = t.Position() - t.Forward() * distance.Get();
    // With its own turning off the agent walks backwards instead of facing the way it goes.
    agent->updateRotation = false;
    // An earlier step leaves the agent stopped on exit, so it has to be released before it can
    // walk.
    agent->SetIsStopped(false);
    agent->SetDestination(targetPos);
    agent->speed = speed.Get();
    moved = true;
}

void NavMeshAgentStepBack::OnUpdate() {
    if (!agent) return;
    // The remaining distance is read only once the path is ready; before that it need not describe
    // the new destination, and the step could end before it began.
    if (moved && !agent->pathPending() && agent->remainingDistance() <= ArrivedDistance) {
        agent->SetIsStopped(true);
        Finish();
    }
}

// Runs on an early leave as well as after arrival, so an interrupted step also stops and gets its
// turning back.
void NavMeshAgentStepBack::OnExit() {
    if (!agent) return;
    agent->SetIsStopped(true);
    agent->updateRotation = true;
}

void NavMeshAgentStepBack::Reflect(engine::Reflector<NavMeshAgentStepBack>& r) {
    r.Field("gameObject", &NavMeshAgentStepBack::gameObject)
        .Field("distance", &NavMeshAgentStepBack::distance)
        .Field("speed", &NavMeshAgentStepBack::speed);
}

// ---------------------------------------------------------------- NavMeshAgentStepForward

void NavMeshAgentStepForward::Reset() {
    gameObject = engine::OwnerDefault{};
    player = Ref<SceneObject>();
    stepDistance = 1.f;
    stopDistanceToPlayer = 1.5f;
    speed = 3.f;
}

void NavMeshAgentStepForward::OnEnter() {
    agent.reset();  // an agent of an earlier entry is not this step's
    playerTf.reset();
    SceneObject* o = Resolve(gameObject);
    if (o) agent = Ref<engine::NavMeshAgent>(o->GetComponent<engine::NavMeshAgent>());
    SceneObject* p = player.Get().get();
    // The step needs a player to measure against, so without one it ends before the agent is given
    // a destination.
    if (!agent || !p) {
        Finish();
        return;
    }
    playerTf = Ref<engine::Transform>(p->GetTransform());
    const engine::Transform& t = agent->GetTransform();
    targetPos = t.Position() + t.Forward() * stepDistance.Get();
    agent->updateRotation = false;
    agent->SetIsStopped(false);
    agent->speed = speed.Get();
    agent->SetDestination(targetPos);
    moving = true;
}

void NavMeshAgentStepForward::OnUpdate() {
    if (!moving || !agent || !playerTf) return;
    // A straight line in three dimensions, not the length of the path, so a difference in height
    // counts too.
    const float d = glm::length(agent->GetTransform().Position() - playerTf->Position());
    // Whichever comes first ends the step. With the defaults and a player 2 units ahead, it stops
    // after 0.5 at distance 1.5, not after the full step of 1. The player test does not wait for
    // the path, so an agent already close enough stops on the first update.
    if (d <= stopDistanceToPlayer.Get() || (!agent->pathPending() && agent->remainingDistance() <= ArrivedDistance)) {
        agent->SetIsStopped(true);
        // Clears the speed left over from walking, so the agent does not glide on toward the
        // player.
        agent->SetVelocity(glm::vec3(0.f));
        Finish();
    }
}

void NavMeshAgentStepForward::OnExit() {
    if (!agent) return;
    agent->SetIsStopped(true);
    agent->updateRotation = true;
}

void NavMeshAgentStepForward::Reflect(engine::Reflector<NavMeshAgentStepForward>& r) {
    r.Field("gameObject", &NavMeshAgentStepForward::gameObject)
        .Field("player", &NavMeshAgentStepForward::player)
        .Field("stepDistance", &NavMeshAgentStepForward::stepDistance)
        .Field("stopDistanceToPlayer", &NavMeshAgentStepForward::stopDistanceToPlayer)
        .Field("speed", &NavMeshAgentStepForward::speed);
}

// Each type is paired with its name as text. A new action of this group needs its own line here.
void RegisterMotionActions() {
    engine::Register<HeadBobByMagnitude>("HeadBobByMagnitude");
    engine::Register<CharacterControllerSmoothHeight>("CharacterControllerSmoothHeight");
    engine::Register<CameraRelativeMoveDir>("CameraRelativeMoveDir");
    engine::Register<SmoothLocalMoveRotateTo>("SmoothLocalMoveRotateTo");
    engine::Register<NavMeshAgentStepBack>("NavMeshAgentStepBack");
    engine::Register<NavMeshAgentStepForward>("NavMeshAgentStepForward");
}

}  // namespace actions
