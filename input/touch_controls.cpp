/*
 * Turns touches on UI areas into game input. The fire button forwards its pointer events to a
 * touch-pad object, then reads back whether the pad is active to set the shoot flag, which goes to
 * a state machine as a variable and an event. What a press changes in the button's look, raycasts
 * and children is undone both on release and on disabling. The run area folds down, up, enter and
 * exit into one press and one release of an on-screen button.
 */
#include "input/touch_controls.h"

namespace input {

using engine::PointerEvent;
using engine::PointerEventData;
using engine::ExecuteEvents::Execute;

// ================================================================ fire button

void OnScreenShootPassThrough::ResolveTouchpadRef() {
    // The pad on the target object wins; the search by name is used only when that gives none.
    touchpad_.reset();
    if (touchpadTarget) touchpad_ = engine::Ref<engine::TouchPad>(touchpadTarget->GetComponent<engine::TouchPad>());
    if (!touchpad_ && !touchpadName.empty())
        touchpad_ = engine::Ref<engine::TouchPad>(engine::TouchPad::Find(GetWorld(), touchpadName));
}

void OnScreenShootPassThrough::Awake() {
    if (!canvasGroup) canvasGroup = engine::Ref<engine::CanvasGroup>(Owner().GetComponent<engine::CanvasGroup>());
    if (!targetImage) targetImage = engine::Ref<engine::Image>(Owner().GetComponent<engine::Image>());
    // Taken after the lookups above. These flags gate the snapshot, change and restore of the
    // look, so a group or image assigned later is not overwritten with a value that was never read
    // from it.
    _hadCanvasGroup = static_cast<bool>(canvasGroup);
    _hadImage = static_cast<bool>(targetImage);
    // Saved here as well as at each press, because OnDisable restores the look even if no press
    // ever came; otherwise the defaults, alpha 1 and white, would replace the authored look.
    if (canvasGroup) _alphaBeforePress = canvasGroup->alpha;
    if (targetImage) _colorBeforePress = targetImage->color;
    _childStates.reserve(static_cast<size_t>(GetTransform().ChildCount()));
    ResolveTouchpadRef();
}

void OnScreenShootPassThrough::OnEnable() {
    engine::InputSystem::Of(GetWorld()).EnableEnhancedTouch();
    ResolveTouchpadRef();
    SetShoot(false);
}

void OnScreenShootPassThrough::OnDisable() {
    engine::InputSystem::Of(GetWorld()).DisableEnhancedTouch();
    SetShoot(false);
    // Without a press the next two calls change nothing: the raycast flag is false and the list of
    // children is empty.
    RestoreRaycasts();
    RestoreChildrenStates();
    RestoreVisuals();
    _pressed = false;
    _beganLookForwarding = false;
}

void OnScreenShootPassThrough::OnPointerDown(PointerEventData& e) {
    if (!touchpadTarget) return;
    // A second press while held (raycasts left on) would snapshot the pressed look as the look
    // to restore and forward a second touch; it is ignored.
    if (_pressed) return;
    _pressed = true;
    _beganLookForwarding = false;
    SnapshotVisuals();
    ApplyPressedVisual();
    if (disableRaycastsWhilePressed) DisableRaycasts();
    if (disableChildrenWhilePressed) SnapshotAndDisableChildren();
    // One copy serves the three opening events. The pad is tested before each, since a handler run
    // by the previous event could destroy it.
    PointerEventData copy = CloneZeroDelta(e);
    if (touchpadTarget) Execute(*touchpadTarget, copy, PointerEvent::InitializePotentialDrag);
    if (touchpadTarget) Execute(*touchpadTarget, copy, PointerEvent::PointerDown);
    if (touchpadTarget) Execute(*touchpadTarget, copy, PointerEvent::BeginDrag);
    // Set once the pad has had its opening events; OnPointerUp sends the closing ones only when
    // this is true.
    _beganLookForwarding = true;
    // Read after forwarding, as the pad cannot report this touch before it has received it.
    UpdateShootFromTouchpad();
}

void OnScreenShootPassThrough::OnDrag(PointerEventData& e) {
    if (!_pressed || !touchpadTarget) return;
    if (_beganLookForwarding) Execute(*touchpadTarget, e, PointerEvent::Drag);  // no copy: drags come often
    UpdateShootFromTouchpad();
}

void OnScreenShootPassThrough::OnPointerUp(PointerEventData& e) {
    if (!_pressed) return;
    // Cleared before any event goes out, so a drag or second release raised by a handler is
    // ignored.
    _pressed = false;
    if (touchpadTarget && _beganLookForwarding) {
        PointerEventData endDrag = Clone(e);
        Execute(*touchpadTarget, endDrag, PointerEvent::EndDrag);
        // A second copy, so that changes made by the EndDrag handlers do not reach PointerUp.
        PointerEventData up = Clone(e);
        if (touchpadTarget) Execute(*touchpadTarget, up, PointerEvent::PointerUp);
    }
    SetShoot(false);
    RestoreRaycasts();
    RestoreChildrenStates();
    RestoreVisuals();
    _beganLookForwarding = false;
}

void OnScreenShootPassThrough::UpdateShootFromTouchpad() {
    // Tried again while empty, so a pad that appears after this button is still found.
    if (!touchpad_) ResolveTouchpadRef();
    SetShoot(_pressed && touchpad_ && touchpad_->inputActive);
}

void OnScreenShootPassThrough::SetShoot(bool value) {
    // Only a change passes: ten drags with the pad active lead to one on-event, not ten. A missing
    // variable does not hold the event back.
    if (value == Shoot) return;
    Shoot = value;
    if (!targetFsm || shootBoolName.empty()) return;
    // Written before the event, so the state the event leads to reads the new value.
    if (engine::Variable* v = targetFsm->Variables().Find(shootBoolName, engine::VarType::Bool)) v->Set(Shoot);
    if (!sendEventsOnChange) return;
    if (Shoot) {
        if (!onShootOnEvent.empty()) targetFsm->SendEvent(onShootOnEvent);
    } else {
        if (!onShootOffEvent.empty()) targetFsm->SendEvent(onShootOffEvent);
    }
}

PointerEventData OnScreenShootPassThrough::Clone(const PointerEventData& src) const {
    PointerEventData c(&engine::EventSystem::Current(GetWorld()));
    c.pointerId = src.pointerId;
    c.position = src.position;
    c.pressPosition = src.pressPosition;
    c.delta = src.delta;
    c.button = src.button;
    c.clickTime = src.clickTime;
    c.clickCount = src.clickCount;
    c.useDragThreshold = src.useDragThreshold;
    c.scrollDelta = src.scrollDelta;
    c.pointerEnter = src.pointerEnter;
    c.rawPointerPress = src.rawPointerPress;
    c.pointerDrag = src.pointerDrag;
    c.eligibleForClick = src.eligibleForClick;
    return c;  // neither the dragging flag nor the pressed object
}

PointerEventData OnScreenShootPassThrough::CloneZeroDelta(const PointerEventData& src) const {
    PointerEventData c = Clone(src);
    // The pad sees a touch that starts where the finger is now. A press at (300, 200) gives both
    // positions as (300, 200) and a zero delta, so the camera does not jump at the start.
    c.pressPosition = src.position;
    c.delta = glm::vec2(0.f);
    c.scrollDelta = glm::vec2(0.f);
    c.useDragThreshold = false;
    return c;
}

void OnScreenShootPassThrough::SnapshotVisuals() {
    if (_hadCanvasGroup && canvasGroup) _alphaBeforePress = canvasGroup->alpha;
    if (_hadImage && targetImage) _colorBeforePress = targetImage->color;
}

void OnScreenShootPassThrough::ApplyPressedVisual() {
    // The group has priority. If one existed at Awake but is gone now, the image is left as it is.
    if (_hadCanvasGroup) {
        if (canvasGroup) canvasGroup->alpha = pressedAlpha;
    } else if (_hadImage && targetImage) {
        targetImage->color.a = pressedAlpha;
    }
}

void OnScreenShootPassThrough::RestoreVisuals() {
    if (_hadCanvasGroup && canvasGroup) canvasGroup->alpha = _alphaBeforePress;
    if (_hadImage && targetImage) targetImage->color = _colorBeforePress;
}

void OnScreenShootPassThrough::DisableRaycasts() {
    // The flag lets the restore undo only what a press did. Without it, a release with
    // `disableRaycastsWhilePressed` off would switch raycasts on in a group that had them off.
    if (_raycastDisabled) return;
    if (canvasGroup) {
        canvasGroup->blocksRaycasts = false;
    } else {
        graphics_.clear();
        Owner().GetComponentsInChildren<engine::Graphic>(graphics_, true);
        for (auto* g : graphics_) g->raycastTarget = false;
    }
    _raycastDisabled = true;
}

void OnScreenShootPassThrough::RestoreRaycasts() {
    if (!_raycastDisabled) return;
    if (canvasGroup) {
        canvasGroup->blocksRaycasts = true;
    } else {
        // Gathered again instead of reusing the press's list: these are raw pointers, and a child
        // destroyed during the hold would leave one dangling.
        graphics_.clear();
        Owner().GetComponentsInChildren<engine::Graphic>(graphics_, true);
        for (auto* g : graphics_) g->raycastTarget = true;  // on, whatever they were before
    }
    _raycastDisabled = false;
}

void OnScreenShootPassThrough::SnapshotAndDisableChildren() {
    _childStates.clear();
    const auto& children = GetTransform().Children();
    for (size_t i = 0; i < children.size(); ++i) {
        engine::SceneObject& child = children[i]->Owner();
        _childStates.push_back({engine::Ref<engine::SceneObject>(&child), child.ActiveSelf()});
    }
    // Deactivated after the snapshot: a child's disable step may change the list of children.
    for (auto& s : _childStates)
        if (s.go) s.go->SetActive(false);
}

void OnScreenShootPassThrough::RestoreChildrenStates() {
    // Each child gets its own earlier flag back, so one that was already off stays off; a child
    // destroyed meanwhile is skipped.
    for (auto& s : _childStates)
        if (s.go) s.go->SetActive(s.active);
    _childStates.clear();
}

void OnScreenShootPassThrough::Reflect(engine::Reflector<OnScreenShootPassThrough>& r) {
    using T = OnScreenShootPassThrough;
    r.Field("touchpadTarget", &T::touchpadTarget)
        .Field("touchpadName", &T::touchpadName)
        .Field("pressedAlpha", &T::pressedAlpha)
        .Field("canvasGroup", &T::canvasGroup)
        .Field("targetImage", &T::targetImage)
        .Field("disableRaycastsWhilePressed", &T::disableRaycastsWhilePressed)
        .Field("disableChildrenWhilePressed", &T::disableChildrenWhilePressed)
        .Field("targetFsm", &T::targetFsm)
        .Field("shootBoolName", &T::shootBoolName)
        .Field("sendEventsOnChange", &T::sendEventsOnChange)
        .Field("onShootOnEvent", &T::onShootOnEvent)
        .Field("onShootOffEvent", &T::onShootOffEvent)
        .Field("Shoot", &T::Shoot);
}

// ================================================================ run area

void RunProximityProxy::Press(PointerEventData& e) {
    // While one finger holds the button, further presses are ignored, so the button gets a single
    // PointerDown and the first finger's id is kept.
    if (active || !targetOnScreenButton) return;
    active = true;
    activePointerId = e.pointerId;
    Execute(targetOnScreenButton->Owner(), e, PointerEvent::PointerDown);
    if (targetImage) targetImage->color = pressedColor;
}

void RunProximityProxy::Release(PointerEventData& e) {
    if (!active || !targetOnScreenButton) return;
    active = false;
    Execute(targetOnScreenButton->Owner(), e, PointerEvent::PointerUp);
    if (targetImage) targetImage->color = normalColor;
}

void RunProximityProxy::OnPointerEnter(PointerEventData& e) {
    // A finger that went down elsewhere and slides on presses; a bare hover does not.
    if (!requirePressedPointer || e.dragging || e.pointerPress) Press(e);
}

void RunProximityProxy::OnPointerExit(PointerEventData& e) {
    // Only the finger that pressed can release by sliding off; another finger leaving the area
    // changes nothing.
    if (active && e.pointerId == activePointerId) Release(e);
}

void RunProximityProxy::OnDisable() {
    // Disabled while held, the area has no pointer event to pass on, so a blank one is built;
    // without it the on-screen button would stay down.
    if (active && targetOnScreenButton) {
        PointerEventData up(&engine::EventSystem::Current(GetWorld()));
        Execute(targetOnScreenButton->Owner(), up, PointerEvent::PointerUp);
    }
    if (targetImage) targetImage->color = normalColor;
    active = false;
}

void RunProximityProxy::Reflect(engine::Reflector<RunProximityProxy>& r) {
    using T = RunProximityProxy;
    r.Field("targetOnScreenButton", &T::targetOnScreenButton)
        .Field("targetImage", &T::targetImage)
        .Field("normalColor", &T::normalColor)
        .Field("pressedColor", &T::pressedColor)
        .Field("requirePressedPointer", &T::requirePressedPointer);
}

// ================================================================ touch mouse simulation

void DisableTouchDeltaPointer::Awake() { input_ = &engine::InputSystem::Of(GetWorld()); }

void DisableTouchDeltaPointer::Update() {
    // Set every frame, not once: something else may switch it back on.
    if (input_->TouchSupported()) input_->simulateMouseWithTouches = false;
}

}  // namespace input
