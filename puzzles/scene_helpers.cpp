/*
 * Scene components that poll the world and act on what they find. The two watchers and the gaze
 * trigger count time or check objects until a condition holds, act once and then stay quiet behind
 * a flag. The fridge item and the gaze trigger's switch-back run as routines, each with a handle
 * and a running flag that must be cleared by hand when the routine is stopped. The transform
 * helpers recompute a rotation or scale each frame, and those that scale or smooth start from a
 * value stored in Start.
 */
#include "puzzles/scene_helpers.h"

#include <cmath>

#include "engine/core/log.h"

namespace puzzles {

namespace {

// Clamps as the designers' tools do: a minimum above the maximum is not undefined, and NaN passes.
float Clamp(float value, float lo, float hi) {
    // The lower bound is tested first, so with the bounds swapped Clamp(5, 10, 2) gives 10 and
    // Clamp(20, 10, 2) gives 2.
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}
float Clamp01(float value) { return Clamp(value, 0.f, 1.f); }

}  // namespace

// ================================================================ the destroyed-objects watcher

void CheckAllDestroyed::Start() {
    // The engine refuses a repeating call without a positive period; the watcher would never check.
    if (!(checkInterval > 0.f)) {
        // The negated comparison also catches a NaN interval, which a plain "<= 0" test would let
        // through.
        engine::LogWarning("CheckAllDestroyed on \"{}\": checkInterval {} is not above 0; checking every frame",
                           Owner().Path(), checkInterval);
        everyFrame_ = true;
        return;
    }
    // The first check comes one interval after the start, not at once. The string is used again in
    // CancelInvoke and in Reflect, so all three must change together.
    InvokeRepeating("CheckTargets", checkInterval, checkInterval);
}

void CheckAllDestroyed::Update() {
    if (everyFrame_) CheckTargets();
}

// One living target ends the check early. An empty list has none, so the event goes out on the
// first check. Without a machine or an event name nothing is sent, yet the watcher still counts as
// done.
void CheckAllDestroyed::CheckTargets() {
    if (eventSent) return;
    // An inactive object is still alive; an empty slot counts as gone.
    for (const auto& t : targets)
        if (t) return;
    if (targetFsm && !eventName.empty()) targetFsm->SendEvent(eventName);
    eventSent = true;
    // Both ways of polling end here, whichever of them was in use.
    everyFrame_ = false;
    CancelInvoke("CheckTargets");
}

void CheckAllDestroyed::Reflect(engine::Reflector<CheckAllDestroyed>& r) {
    r.Field("targets", &CheckAllDestroyed::targets)
        .Field("targetFsm", &CheckAllDestroyed::targetFsm)
        .Field("eventName", &CheckAllDestroyed::eventName)
        .Field("checkInterval", &CheckAllDestroyed::checkInterval)
        .Entry("CheckTargets", &CheckAllDestroyed::CheckTargets);
}

// ================================================================ the two-inactive watcher

void SendEventIfTwoInactiveForTime::Update() {
    if (eventSent) return;
    if (!objectA || !objectB) return;  // the timer keeps its value
    // One active object is enough to restart the count, so the two must be inactive together
    // without a break.
    if (objectA->ActiveInHierarchy() || objectB->ActiveInHierarchy()) {
        timer = 0.f;
        return;
    }
    // The frame's time is added before the test: with frames of 0.25 s and a limit of 1 s the
    // event goes out on the fourth inactive frame, and with a limit of 0 on the first.
    timer += GetWorld().DeltaTime();
    if (timer >= inactiveTime) {
        // Without a machine the watcher is done all the same.
        if (targetFsm) targetFsm->SendEvent(eventName);
        eventSent = true;
    }
}

void SendEventIfTwoInactiveForTime::Reflect(engine::Reflector<SendEventIfTwoInactiveForTime>& r) {
    r.Field("objectA", &SendEventIfTwoInactiveForTime::objectA)
        .Field("objectB", &SendEventIfTwoInactiveForTime::objectB)
        .Field("targetFsm", &SendEventIfTwoInactiveForTime::targetFsm)
        .Field("eventName", &SendEventIfTwoInactiveForTime::eventName)
        .Field("inactiveTime", &SendEventIfTwoInactiveForTime::inactiveTime);
}

// ================================================================ the gaze trigger

void GazeTriggerOnce::Awake() { physics_ = &GetWorld().Module<engine::Physics>(); }

// A look begun before a disable does not carry over, but hasTriggered is left alone, so enabling
// the component again does not rearm it. If no camera is found here, Update does nothing.
void GazeTriggerOnce::OnEnable() {
    lookTimer = 0.f;
    if (!sourceCamera) sourceCamera = engine::Camera::Main(GetWorld());
}

void GazeTriggerOnce::OnDisable() {
    // A switch-back cut short is cancelled for good.
    if (reverting_) StopRoutine(revertRoutine_);
    // A stopped routine never reaches its own last lines, so its flag and handle are cleared here.
    // The objects stay as Trigger left them.
    reverting_ = false;
    revertRoutine_ = {};
    lookTimer = 0.f;
}

bool GazeTriggerOnce::Reverting() const { return reverting_; }

void GazeTriggerOnce::Update() {
    if (hasTriggered) return;
    if (!sourceCamera || !targetObject) return;

    const engine::Transform& cam = sourceCamera->GetTransform();
    glm::vec3 forward = cam.Forward();
    const float length = glm::length(forward);
    // A forward vector too short to divide by becomes zero instead of producing infinities or NaN.
    forward = length > 0.00001f ? forward / length : glm::vec3(0.f);

    engine::RaycastHit hit;
    const bool hitSomething = physics_->Raycast(cam.Position(), forward, hit, rayDistance, hitMask);
    const engine::Transform* hitTransform = hitSomething ? hit.GetTransform() : nullptr;
    // A hit on a part below the target in the hierarchy counts, so the collider need not sit on
    // the target itself.
    if (hitTransform && hitTransform->IsChildOf(*targetObject)) {
        lookTimer += GetWorld().DeltaTime();
        if (lookTimer >= lookDuration) Trigger();
    } else {
        lookTimer = 0.f;  // the look must be continuous
    }
}

void GazeTriggerOnce::Trigger() {
    // Set before anything is switched, since the SetActive calls below can disable this component
    // and Update must not trigger a second time when it comes back.
    hasTriggered = true;
    if (objectToEnable) objectToEnable->SetActive(true);
    if (objectToDisable) objectToDisable->SetActive(false);
    if (objectToPulse) objectToPulse->SetActive(true);
    if (audioSource && triggerSound) audioSource->PlayOneShot(triggerSound);
    // Switching the objects may have disabled this very component.
    if (!IsActiveAndEnabled()) return;
    // Set before the start, so that a routine which ends at once has the last word on the flag. An
    // empty handle means that no switch-back is pending.
    reverting_ = true;
    revertRoutine_ = StartRoutine(RevertAfterDelay());
    if (!revertRoutine_) reverting_ = false;
}

// Sets the opposite of what Trigger set, not the state from before it: an objectToEnable that was
// already active ends up inactive.
engine::Routine GazeTriggerOnce::RevertAfterDelay() {
    co_await engine::WaitSeconds{revertDelay};
    if (objectToEnable) objectToEnable->SetActive(false);
    if (objectToDisable) objectToDisable->SetActive(true);
    if (objectToPulse) objectToPulse->SetActive(false);
    reverting_ = false;
    revertRoutine_ = {};
}

void GazeTriggerOnce::Reflect(engine::Reflector<GazeTriggerOnce>& r) {
    r.Field("sourceCamera", &GazeTriggerOnce::sourceCamera)
        .Field("targetObject", &GazeTriggerOnce::targetObject)
        .Field("rayDistance", &GazeTriggerOnce::rayDistance)
        .Field("hitMask", &GazeTriggerOnce::hitMask)
        .Field("lookDuration", &GazeTriggerOnce::lookDuration)
        .Field("revertDelay", &GazeTriggerOnce::revertDelay)
        .Field("objectToEnable", &GazeTriggerOnce::objectToEnable)
        .Field("objectToDisable", &GazeTriggerOnce::objectToDisable)
        .Field("objectToPulse", &GazeTriggerOnce::objectToPulse)
        .Field("audioSource", &GazeTriggerOnce::audioSource)
        .Field("triggerSound", &GazeTriggerOnce::triggerSound);
}

// ================================================================ the sliding UI item

void FridgeItem::Awake() {
    FetchParts();
    if (button) button->onClick.AddListener(*this, [this] { MoveToSide(); });
}

// Only the RectTransform is required; the other parts are checked before each use. The flag is set
// even when some are missing, so MoveToSide does not search for them again.
void FridgeItem::FetchParts() {
    rect = Owner().GetComponent<engine::RectTransform>();
    button = Owner().GetComponent<engine::Button>();
    image = Owner().GetComponent<engine::Image>();
    canvasGroup = Owner().GetComponent<engine::CanvasGroup>();
    partsFetched_ = true;
}

void FridgeItem::MoveToSide() {
    // Called from the scene on an object inactive since it was loaded: no creation step yet.
    if (!partsFetched_) FetchParts();
    HL_WARN_RETURN_IF(!rect, "FridgeItem on \"{}\": no RectTransform on the object; it cannot slide", Owner().Path());
    engine::Random& random = GetWorld().GetRandom();
    const float x = rect->anchoredPosition.x;
    // Ties go right; the span of 5 is fixed.
    const bool left = std::fabs(x - leftRangeX) < std::fabs(x - rightRangeX);
    // With the default ranges, x = -10 is 15 from the left end and 35 from the right, so the
    // target falls between -25 and -20; x = 0 is a tie and goes to between 20 and 25.
    const float lo = left ? leftRangeX : rightRangeX - 5.f;
    const float hi = left ? leftRangeX + 5.f : rightRangeX;
    const float targetX = random.Range(lo, hi);

    if (audioSource && !clickSounds.empty()) {
        // The draw covers empty slots too, and hitting one makes this click silent. The pitch set
        // below stays on the audio source afterwards.
        const int slot = random.Range(0, static_cast<int>(clickSounds.size()));
        const engine::Ref<engine::AudioClip>& clip = clickSounds[static_cast<size_t>(slot)];
        if (clip) {
            audioSource->pitch = random.Range(minPitch, maxPitch);
            audioSource->PlayOneShot(clip);
        }
    }

    // Two slides at once would both write the position, so a running one is stopped first. This
    // happens when the scene calls again in mid-slide.
    if (sliding_) StopRoutine(slideRoutine_);
    sliding_ = false;
    slideRoutine_ = {};
    // Called from the scene it slides even with the component switched off. An inactive object
    // cannot run the slide: the item is put at its target at once instead.
    if (Owner().ActiveInHierarchy()) slideRoutine_ = StartRoutine(Slide(targetX));
    // The handle is also empty when the engine refuses the routine, so the item still reaches its
    // target.
    if (!slideRoutine_) rect->anchoredPosition.x = targetX;

    // From here on the item takes no more clicks, and nothing in this class turns them on again.
    // The scene can still call MoveToSide directly.
    if (button) {
        button->interactable = false;
        button->SetEnabled(false);
    }
    if (image) image->raycastTarget = false;
    if (canvasGroup) {
        canvasGroup->interactable = false;
        canvasGroup->blocksRaycasts = false;
    }
}

// Moves x by a limited step each frame and keeps the y read at the start, so a change to y during
// the slide is overwritten. At speed 500 and 0.02 s per frame a step is 10 units: from -10 to a
// target of -24 x goes to -20, then to -24. The loop tests rect again after each wait because it
// may have gone meanwhile.
engine::Routine FridgeItem::Slide(float targetX) {
    sliding_ = true;
    const float y = rect->anchoredPosition.y;
    while (rect) {
        const float x = rect->anchoredPosition.x;
        if (engine::Approximately(x, targetX)) {
            rect->anchoredPosition = {targetX, y};
            break;
        }
        rect->anchoredPosition = {engine::MoveTowards(x, targetX, speed * GetWorld().DeltaTime()), y};
        co_await engine::NextFrame{};
    }
    sliding_ = false;
}

void FridgeItem::Reflect(engine::Reflector<FridgeItem>& r) {
    r.Field("speed", &FridgeItem::speed)
        .Field("leftRangeX", &FridgeItem::leftRangeX)
        .Field("rightRangeX", &FridgeItem::rightRangeX)
        .Field("audioSource", &FridgeItem::audioSource)
        .Field("clickSounds", &FridgeItem::clickSounds)
        .Field("minPitch", &FridgeItem::minPitch)
        .Field("maxPitch", &FridgeItem::maxPitch)
        .Entry("MoveToSide", &FridgeItem::MoveToSide);
}

// ================================================================ transform helpers

void ObjectLooking::Update() {
    // The direction is not flattened, so the object also tilts up or down toward a player at
    // another height, and it turns at once without smoothing.
    if (!player) return;
    engine::Transform& t = GetTransform();
    const glm::vec3 d = player->GetTransform().Position() - t.Position();
    // Too short to normalise: no direction to look along, so the rotation stays.
    if (engine::Normalize(d) == glm::vec3(0.f)) return;
    t.SetRotation(engine::LookRotation(d, {0.f, 1.f, 0.f}));
}

void ObjectLooking::Reflect(engine::Reflector<ObjectLooking>& r) { r.Field("player", &ObjectLooking::player); }

void RotateObject::Update() {
    // Scaling by the frame time keeps the speed independent of the frame rate: 50 degrees per
    // second over 0.02 s is a turn of 1 degree.
    const float angle = rotationSpeed * GetWorld().DeltaTime() * (rotateClockwise ? 1.f : -1.f);
    GetTransform().RotateBy({0.f, angle, 0.f}, false);
}

void RotateObject::Reflect(engine::Reflector<RotateObject>& r) {
    r.Field("rotationSpeed", &RotateObject::rotationSpeed).Field("rotateClockwise", &RotateObject::rotateClockwise);
}

// Both start from the scene's rotation: one is the state being smoothed, the other the goal to
// return to when there is no target.
void SmoothLookAt::Start() {
    currentRotation = GetTransform().Rotation();
    defaultRotation = currentRotation;
}

// Covers a fraction of the remaining turn each frame, smoothSpeed 5 at 0.02 s being a tenth of it,
// so the motion is quick at first and slows near the goal. Switching isActive off eases back to
// the start rotation by the same path.
void SmoothLookAt::LateUpdate() {
    engine::Transform& t = GetTransform();
    glm::quat goal = defaultRotation;
    if (isActive && target) {
        const glm::vec3 d = target->Position() - t.Position();
        // The dot product is a squared distance, so this means closer than about 0.03 units. The
        // stored rotation is kept for the next frame.
        if (glm::dot(d, d) < 0.001f) return;
        goal = engine::LookRotation(d, {0.f, 1.f, 0.f}) * engine::Euler(rotationOffset);
    }
    // From the stored rotation, so that whatever the animation set this frame is overridden.
    currentRotation = engine::Slerp(currentRotation, goal, GetWorld().DeltaTime() * smoothSpeed);
    t.SetRotation(currentRotation);
}

void SmoothLookAt::Reflect(engine::Reflector<SmoothLookAt>& r) {
    r.Field("target", &SmoothLookAt::target)
        .Field("smoothSpeed", &SmoothLookAt::smoothSpeed)
        .Field("rotationOffset", &SmoothLookAt::rotationOffset)
        .Field("isActive", &SmoothLookAt::isActive);
}

// Update multiplies this stored scale, not the current one, or the shrink would build up frame
// after frame.
void ScaleBasedOnDistance::Start() { initialScale = GetTransform().LocalScale(); }

void ScaleBasedOnDistance::Update() {
    if (!player) return;
    const float d = glm::distance(player->Position(), GetTransform().Position());
    // With the defaults this is 2.5 / d: at distance 10 the object has 0.75 of its initial scale,
    // at 5 half of it, and at 2.5 or nearer it shrinks to nothing.
    float f = scaleSmoothness * (maxScale - minScale) / d;
    // 0 / 0 (no range, the player on the spot): no shrink, as at every other distance.
    if (std::isnan(f)) f = 0.f;
    GetTransform().SetLocalScale(initialScale * (1.f - Clamp01(f)));
}

void ScaleBasedOnDistance::Reflect(engine::Reflector<ScaleBasedOnDistance>& r) {
    r.Field("player", &ScaleBasedOnDistance::player)
        .Field("minScale", &ScaleBasedOnDistance::minScale)
        .Field("maxScale", &ScaleBasedOnDistance::maxScale)
        .Field("scaleSmoothness", &ScaleBasedOnDistance::scaleSmoothness);
}

void ScaleWithPlayerDistance::Start() { initialScale = GetTransform().LocalScale(); }

void ScaleWithPlayerDistance::Update() {
    if (!player) return;
    const float d =
        Clamp(glm::distance(player->Position(), GetTransform().Position()), minScaleDistance, maxScaleDistance);
    // The span is negative in the usual order, so t is 1 at the near distance and 0 at the far
    // one. With the defaults, d = 6 gives (6 - 10) / -8 = 0.5 and a factor of 0.2 + 0.5 * 0.8 =
    // 0.6. Equal distances leave t at 0, the smallest scale.
    const float span = minScaleDistance - maxScaleDistance;
    const float t = span != 0.f ? Clamp01((d - maxScaleDistance) / span) : 0.f;
    GetTransform().SetLocalScale(initialScale * (minObjectScale + t * (maxObjectScale - minObjectScale)));
}

void ScaleWithPlayerDistance::Reflect(engine::Reflector<ScaleWithPlayerDistance>& r) {
    r.Field("player", &ScaleWithPlayerDistance::player)
        .Field("maxScaleDistance", &ScaleWithPlayerDistance::maxScaleDistance)
        .Field("minScaleDistance", &ScaleWithPlayerDistance::minScaleDistance)
        .Field("maxObjectScale", &ScaleWithPlayerDistance::maxObjectScale)
        .Field("minObjectScale", &ScaleWithPlayerDistance::minObjectScale);
}

}  // namespace puzzles
