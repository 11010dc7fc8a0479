/*
 * Moves a wire's handle by pointer or stick and, after every such move, redraws the wire and then
 * either fails it for leaving its bounds or tries to snap it to its socket. Nothing jumps home:
 * the methods that let go only set isReturning, and Update eases the handle back to wireStartPos
 * over later frames. Obstacles and the bounds controller poll the wires that are being dragged and
 * end the drag through the same flags. A wire that has locked ignores all of this, and nothing
 * here unlocks it.
 */
#include "puzzles/wire_puzzle.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"

namespace puzzles {

namespace {
float Clamp01(float x) { return std::clamp(x, 0.f, 1.f); }
}  // namespace

// ================================================================ the wire

void UIDragReturn::Awake() {
    if (!wireHandle) wireHandle = engine::Ref<engine::RectTransform>(Owner().GetComponent<engine::RectTransform>());
    parentRect.reset();
    if (wireHandle)
        if (engine::Transform* parent = wireHandle->GetTransform().Parent())
            parentRect = engine::Ref<engine::RectTransform>(parent->Owner().GetComponent<engine::RectTransform>());
    // Pointer positions and snap points are measured in the handle's parent rectangle.
    if (wireHandle && !parentRect)
        engine::LogWarning(
            "UIDragReturn on \"{}\": the handle's parent is not a UI rectangle; the pointer cannot move it and it "
            "never snaps",
            Owner().Path());
    wireStartPos = wireHandle ? wireHandle->anchoredPosition : glm::vec2(0.f);
    // Seeded with the current value so that the first Update sees no switch-off and starts no
    // return.
    lastCanControlWithGamepad = canControlWithGamepad;
    UpdateWireVisual();
}

// The action is enabled even while canControlWithGamepad is off, so turning that flag on later is
// enough for the stick to be read.
void UIDragReturn::OnEnable() {
    if (!moveAction.IsSet()) return;
    if (engine::InputAction* action = moveAction.Get(GetWorld())) action->Enable();
}

// With unscaled time the cooldown, the stick and the spring-back keep running while game time is
// slowed or stopped.
float UIDragReturn::FrameTime() const {
    const engine::Time& t = GetWorld().GetTime();
    return useUnscaledTime ? t.unscaledDeltaTime : t.deltaTime;
}

// Sets no cooldown, so the wire can be grabbed again while it is still on its way back.
void UIDragReturn::ReleaseAndReturn() {
    if (isLocked) return;
    isDragging = false;
    isReturning = true;
}

// As ReleaseAndReturn, but pointer and stick are also ignored for boundsFailCooldown seconds. A
// pointer still held down after that does not resume the drag, since OnDrag needs isDragging and a
// new press sets it.
void UIDragReturn::ForceFailAndReturn() {
    if (isLocked) return;
    isDragging = false;
    isReturning = true;
    interactCooldownTimer = boundsFailCooldown;
}

void UIDragReturn::TriggerBoundsFail() { ForceFailAndReturn(); }

// Makes the present position the new home. A return in progress then has no distance left and ends
// at the next Update.
void UIDragReturn::SetStartPositionToCurrent() {
    if (wireHandle) wireStartPos = wireHandle->anchoredPosition;
    UpdateWireVisual();
}

// ---------------------------------------------------------------- pointer

bool UIDragReturn::PointerInParent(const engine::PointerEventData& e, glm::vec2& p) const {
    // The UI model lays every canvas out in screen pixels, so no camera takes part.
    if (!parentRect) return false;
    p = parentRect->ScreenPointToLocal(e.position);
    return true;
}

void UIDragReturn::OnPointerDown(engine::PointerEventData& e) {
    if (!canInteract || isLocked || canControlWithGamepad || interactCooldownTimer > 0.f) return;
    isDragging = true;
    isReturning = false;
    glm::vec2 p{0.f};
    PointerInParent(e, p);
    // Keeps the grip point, so the handle does not jump to the pointer. With the handle at (100,
    // 40) and the press at (90, 35) the offset is (10, 5), and a drag to (200, 100) puts the
    // handle at (210, 105). Without a parent rectangle p stays zero in both methods, and the
    // handle stays where it is.
    if (wireHandle) pointerOffset = wireHandle->anchoredPosition - p;
}

void UIDragReturn::OnDrag(engine::PointerEventData& e) {
    if (!canInteract || isLocked || !isDragging || canControlWithGamepad || interactCooldownTimer > 0.f) return;
    glm::vec2 p{0.f};
    PointerInParent(e, p);
    if (wireHandle) wireHandle->anchoredPosition = p + pointerOffset;
    UpdateWireVisual();
    // Must follow the move, as both tests read the handle's new place. A snap or a bounds failure
    // clears isDragging, so later drag events of the same press do nothing.
    BoundsCheckOrSnap();
}

void UIDragReturn::OnPointerUp(engine::PointerEventData&) {
    // Also after a snap that did not lock: the handle springs back.
    if (!canInteract || isLocked || canControlWithGamepad || interactCooldownTimer > 0.f) return;
    isDragging = false;
    isReturning = true;
}

// ---------------------------------------------------------------- each frame

void UIDragReturn::Update() {
    const float dt = FrameTime();
    if (interactCooldownTimer > 0.f) interactCooldownTimer -= dt;

    // Gamepad control was just switched off, so a wire left in mid-air springs back. TrySnap
    // switches it off too when it locks a wire; the isLocked test keeps that wire in its socket.
    if (lastCanControlWithGamepad && !canControlWithGamepad && !isLocked) {
        isDragging = false;
        isReturning = true;
    }
    lastCanControlWithGamepad = canControlWithGamepad;

    // Runs before the return step: a stick push cancels a return before it can pull the handle
    // back, and a bounds failure starts its return in this same frame.
    HandleGamepadControl(dt);

    if (isReturning && wireHandle) {
        glm::vec2 pos = wireHandle->anchoredPosition;
        // Covers a share of the remaining distance per frame: at speed 10 and dt 0.02 the share is
        // 0.2, so 100 units become 80, then 64. The clamp stops a long frame from overshooting the
        // start.
        pos += (wireStartPos - pos) * Clamp01(dt * returnSpeed);
        // Easing by shares only creeps towards the start, so the last 0.1 unit is closed outright
        // and the return ends.
        if (glm::length(wireStartPos - pos) < 0.1f) {
            pos = wireStartPos;
            isReturning = false;
        }
        wireHandle->anchoredPosition = pos;
        UpdateWireVisual();
    }
}

void UIDragReturn::HandleGamepadControl(float dt) {
    if (!canControlWithGamepad || !canInteract || isLocked || interactCooldownTimer > 0.f) return;
    if (!moveAction.IsSet()) return;
    engine::InputAction* action = moveAction.Get(GetWorld());
    if (!action) return;
    const glm::vec2 v = action->ReadVector2();
    // A dead zone of 0.01; letting go of the stick leaves the handle where it is.
    if (v.x * v.x + v.y * v.y < 0.0001f) {
        // Obstacles and the bounds controller skip a wire that is not being dragged, so a resting
        // handle is not tested by them.
        if (isDragging) isDragging = false;
        return;
    }
    isDragging = true;
    isReturning = false;
    if (wireHandle) wireHandle->anchoredPosition += dt * v * gamepadMoveSpeed;
    UpdateWireVisual();
    BoundsCheckOrSnap();
}

// Bounds come first: a handle that sticks out of them fails even when it is within snapping range
// of its socket.
void UIDragReturn::BoundsCheckOrSnap() {
    if (useBoundsCheck && boundsRect && !IsObjectInsideBounds(wireHandle))
        TriggerBoundsFail();
    else
        TrySnap();
}

// ---------------------------------------------------------------- snapping

bool UIDragReturn::TrySnap() {
    if (!wireSnapPoint || !targetSnapPoint) return false;
    // Without the parent's space both points would read as the origin and snap at once.
    if (!parentRect || !wireHandle) return false;
    const glm::vec2 a = GetPointInParentSpace(*wireSnapPoint);
    const glm::vec2 b = GetPointInParentSpace(*targetSnapPoint);
    if (glm::length(b - a) > snapDistance) return false;

    // Shifts the handle by the gap between the two points instead of placing it on the socket,
    // which keeps the handle's own offset from its plug point. With a = (300, 100) and b = (340,
    // 130) the gap is 50, within the default 60, and the handle moves by (40, 30).
    wireHandle->anchoredPosition += b - a;
    isDragging = false;
    isReturning = false;
    isSnapped = true;
    // Without the lock the wire can be dragged off again, and releasing the pointer sends it home.
    if (lockAfterSnap) {
        isLocked = true;
        canInteract = false;
        canControlWithGamepad = false;
    }
    SendSnapEventOnce();
    UpdateWireVisual();
    return true;
}

// The flag is set only after a real send, so a snap made with no target or an empty name does not
// use up the one event.
void UIDragReturn::SendSnapEventOnce() {
    if (snapEventSent || !targetFSM || snapEventName.empty()) return;
    targetFSM->SendEvent(snapEventName);
    snapEventSent = true;
}

glm::vec2 UIDragReturn::GetPointInParentSpace(const engine::RectTransform& point) const {
    // World and screen space are one in the UI model whatever the canvas's mode.
    return parentRect ? parentRect->ScreenPointToLocal(point.PivotScreenPosition()) : glm::vec2(0.f);
}

// All four corners must lie inside. They are taken into the bounds' local space, so the test also
// holds for rotated or scaled bounds. A missing rectangle counts as inside and causes no failure.
bool UIDragReturn::IsObjectInsideBounds(const engine::Ref<engine::RectTransform>& target) {
    if (!target || !boundsRect) return true;
    target->GetWorldCorners(corners_);
    const engine::Rect r = boundsRect->LocalRect();
    for (const glm::vec3& c : corners_) {
        const glm::vec2 local = boundsRect->ScreenPointToLocal(glm::vec2(c));
        // Edges count as inside.
        if (local.x < r.x || local.x > r.x + r.width || local.y < r.y || local.y > r.y + r.height) return false;
    }
    return true;
}

// Lays the image from the start point towards the handle. For s = (0, 0) and h = (30, 40), L is
// 50, the angle about 53 degrees and, with endOffset 20, the width 30; the height is left alone.
void UIDragReturn::UpdateWireVisual() {
    if (!startPoint || !wireHandle || !stretchPart) return;
    const glm::vec2 s = startPoint->anchoredPosition;
    const glm::vec2 h = wireHandle->anchoredPosition;
    const glm::vec2 d = h - s;
    const float L = glm::length(d);
    // Below this length the direction means nothing, so the angle falls back to 0.
    const float angle = L > 0.001f ? glm::degrees(std::atan2(d.y, d.x)) : 0.f;
    stretchPart->anchoredPosition = s;
    stretchPart->GetTransform().SetLocalEulerAngles({0.f, 0.f, angle});
    // A handle closer than endOffset would give a negative width; it is held at 0.
    stretchPart->sizeDelta = {std::max(0.f, L - endOffset), stretchPart->sizeDelta.y};
    // The plug turns along the wire.
    wireHandle->GetTransform().SetLocalEulerAngles({0.f, 0.f, angle});
}

// isSnapped is listed here, while isLocked, isDragging and snapEventSent are not.
void UIDragReturn::Reflect(engine::Reflector<UIDragReturn>& r) {
    r.Field("canInteract", &UIDragReturn::canInteract)
        .Field("startPoint", &UIDragReturn::startPoint)
        .Field("wireHandle", &UIDragReturn::wireHandle)
        .Field("stretchPart", &UIDragReturn::stretchPart)
        .Field("wireSnapPoint", &UIDragReturn::wireSnapPoint)
        .Field("targetSnapPoint", &UIDragReturn::targetSnapPoint)
        .Field("returnSpeed", &UIDragReturn::returnSpeed)
        .Field("endOffset", &UIDragReturn::endOffset)
        .Field("snapDistance", &UIDragReturn::snapDistance)
        .Field("lockAfterSnap", &UIDragReturn::lockAfterSnap)
        .Field("targetFSM", &UIDragReturn::targetFSM)
        .Field("snapEventName", &UIDragReturn::snapEventName)
        .Field("isSnapped", &UIDragReturn::isSnapped)
        .Field("canControlWithGamepad", &UIDragReturn::canControlWithGamepad)
        .Field("moveAction", &UIDragReturn::moveAction)
        .Field("gamepadMoveSpeed", &UIDragReturn::gamepadMoveSpeed)
        .Field("useUnscaledTime", &UIDragReturn::useUnscaledTime)
        .Field("useBoundsCheck", &UIDragReturn::useBoundsCheck)
        .Field("boundsRect", &UIDragReturn::boundsRect)
        .Field("boundsFailCooldown", &UIDragReturn::boundsFailCooldown)
        .Entry("ReleaseAndReturn", &UIDragReturn::ReleaseAndReturn)
        .Entry("ForceFailAndReturn", &UIDragReturn::ForceFailAndReturn)
        .Entry("SetStartPositionToCurrent", &UIDragReturn::SetStartPositionToCurrent);
}

// ================================================================ the obstacle

void UIWireObstacle::Awake() {
    if (!obstacleRect) obstacleRect = engine::Ref<engine::RectTransform>(Owner().GetComponent<engine::RectTransform>());
    if (!audioSource) audioSource = engine::Ref<engine::AudioSource>(Owner().GetComponent<engine::AudioSource>());
    // One flag per wire, matched by index. Starting at false means a wire that already overlaps
    // when first dragged counts as an entry.
    if (!wires.empty()) wasInside.assign(wires.size(), false);
}

void UIWireObstacle::Update() {
    if (!obstacleRect || wires.empty()) return;
    // Wires assigned after creation: the new ones have had no entry yet.
    if (wasInside.size() != wires.size()) wasInside.resize(wires.size(), false);
    for (size_t i = 0; i < wires.size(); ++i) {
        UIDragReturn* wire = wires[i].get();
        // A skipped wire keeps its old flag. After a hit it therefore stays true until a later
        // drag is seen outside the obstacle.
        if (!wire || wire->IsLocked() || !wire->IsDragging() || !wire->WireHandle()) continue;
        const bool inside = Overlaps(*wire->WireHandle());
        // A hit happens on entry only.
        if (inside && !wasInside[i]) {
            if (audioSource) audioSource->Play();
            // Ends the drag, so the next frames skip this wire and the sound is not repeated.
            wire->ForceFailAndReturn();
        }
        wasInside[i] = inside;
    }
}

// Compares the obstacle with the upright box around the handle's corners, measured in the
// obstacle's local space. A handle turned relative to the obstacle thus counts as larger than it
// is: a 40 by 40 one at 45 degrees gets a box about 56.6 wide.
bool UIWireObstacle::Overlaps(const engine::RectTransform& handle) {
    handle.GetWorldCorners(corners_);
    glm::vec2 boxMin = obstacleRect->ScreenPointToLocal(glm::vec2(corners_[0]));
    glm::vec2 boxMax = boxMin;
    for (size_t k = 1; k < corners_.size(); ++k) {
        const glm::vec2 local = obstacleRect->ScreenPointToLocal(glm::vec2(corners_[k]));
        boxMin = glm::min(boxMin, local);
        boxMax = glm::max(boxMax, local);
    }
    const engine::Rect r = obstacleRect->LocalRect();
    // Strict: touching an edge is no hit.
    return boxMin.x < r.x + r.width && boxMax.x > r.x && boxMin.y < r.y + r.height && boxMax.y > r.y;
}

void UIWireObstacle::Reflect(engine::Reflector<UIWireObstacle>& r) {
    r.Field("obstacleRect", &UIWireObstacle::obstacleRect)
        .Field("wires", &UIWireObstacle::wires)
        .Field("audioSource", &UIWireObstacle::audioSource);
}

// ================================================================ the bounds controller

void CanvasDragBoundsController::Update() {
    if (!boundsRect || draggableWires.empty()) return;
    for (const engine::Ref<UIDragReturn>& ref : draggableWires) {
        UIDragReturn* wire = ref.get();
        if (!wire || !wire->IsDragging()) continue;
        // Uses the release without a cooldown, unlike a wire's own bounds check, so the player can
        // grab the wire again at once.
        if (!IsInside(wire->WireHandle())) wire->ReleaseAndReturn();
    }
}

bool CanvasDragBoundsController::IsInside(const engine::Ref<engine::RectTransform>& handle) {
    if (!handle) return true;
    handle->GetWorldCorners(handleCorners_);
    boundsRect->GetWorldCorners(boundsCorners_);
    // Corners 0 and 2 are taken as the lowest and highest x and y, which presumes bounds that are
    // not rotated.
    const glm::vec3 lo = boundsCorners_[0];
    const glm::vec3 hi = boundsCorners_[2];
    // World x and y only; edges count as inside.
    for (const glm::vec3& c : handleCorners_)
        if (c.x < lo.x || c.x > hi.x || c.y < lo.y || c.y > hi.y) return false;
    return true;
}

void CanvasDragBoundsController::Reflect(engine::Reflector<CanvasDragBoundsController>& r) {
    r.Field("draggableWires", &CanvasDragBoundsController::draggableWires)
        .Field("boundsRect", &CanvasDragBoundsController::boundsRect);
}

}  // namespace puzzles
