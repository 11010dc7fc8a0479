#pragma once
// Touch glue around the look touch-pad: the fire button laid over it, the run area that holds an
// on-screen button down, and the switch that keeps touches from turning into mouse events.
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/input/on_screen_button.h"
#include "engine/input/touch_pad.h"
#include "engine/state_machines/state_machine.h"
#include "engine/ui/ui.h"

namespace input {

// A direct child's own active flag from before a press.
struct ChildState {
    engine::Ref<engine::SceneObject> go;
    bool active = false;
};

// The fire button: one finger fires ("Shoot", "SHOOT_DOWN", "SHOOT_UP" to `targetFsm`) and its
// pointer stream is handed on to the look touch-pad on `touchpadTarget`, so the camera turns too.
class OnScreenShootPassThrough final : public engine::Component,
                                       public engine::InitializePotentialDragHandler,
                                       public engine::PointerDownHandler,
                                       public engine::BeginDragHandler,
                                       public engine::DragHandler,
                                       public engine::EndDragHandler,
                                       public engine::PointerUpHandler,
                                       public engine::PointerExitHandler {
public:
    using Requires = std::tuple<engine::RectTransform>;

    engine::Ref<engine::SceneObject> touchpadTarget;  // without it presses are ignored
    std::string touchpadName;
    float pressedAlpha = 0.f;  // 0 hides the held button
    engine::Ref<engine::CanvasGroup> canvasGroup;
    engine::Ref<engine::Image> targetImage;
    bool disableRaycastsWhilePressed = true;
    bool disableChildrenWhilePressed = true;
    engine::Ref<engine::StateMachine> targetFsm;
    std::string shootBoolName = "Shoot";
    bool sendEventsOnChange = true;
    std::string onShootOnEvent = "SHOOT_DOWN";
    std::string onShootOffEvent = "SHOOT_UP";
    bool Shoot = false;  // true while held and the touch-pad reports input

    void OnInitializePotentialDrag(engine::PointerEventData&) override {}
    void OnPointerDown(engine::PointerEventData& e) override;
    void OnBeginDrag(engine::PointerEventData&) override {}
    void OnDrag(engine::PointerEventData& e) override;
    void OnEndDrag(engine::PointerEventData&) override {}
    void OnPointerUp(engine::PointerEventData& e) override;
    void OnPointerExit(engine::PointerEventData&) override {}  // sliding off keeps the press

    bool Pressed() const { return _pressed; }

    static void Reflect(engine::Reflector<OnScreenShootPassThrough>& r);

private:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    void ResolveTouchpadRef();
    void SetShoot(bool value);
    void UpdateShootFromTouchpad();
    engine::PointerEventData Clone(const engine::PointerEventData& src) const;
    engine::PointerEventData CloneZeroDelta(const engine::PointerEventData& src) const;
    void SnapshotVisuals();
    void ApplyPressedVisual();
    void RestoreVisuals();
    void DisableRaycasts();
    void RestoreRaycasts();
    void SnapshotAndDisableChildren();
    void RestoreChildrenStates();

    bool _pressed = false;
    bool _raycastDisabled = false;
    bool _beganLookForwarding = false;
    engine::Color _colorBeforePress = engine::white;
    float _alphaBeforePress = 1.f;
    bool _hadImage = false;
    bool _hadCanvasGroup = false;
    std::vector<ChildState> _childStates;
    engine::Ref<engine::TouchPad> touchpad_;
    std::vector<engine::Graphic*> graphics_;  // reused by the raycast switch
};

// The run area: keeps `targetOnScreenButton` pressed while a finger rests on it or slides onto it.
class RunProximityProxy final : public engine::Component,
                                public engine::PointerDownHandler,
                                public engine::PointerUpHandler,
                                public engine::PointerEnterHandler,
                                public engine::PointerExitHandler {
public:
    using Requires = std::tuple<engine::RectTransform>;

    engine::Ref<engine::OnScreenButton> targetOnScreenButton;
    engine::Ref<engine::Image> targetImage;
    engine::Color normalColor{1.f, 1.f, 1.f, 1.f};
    engine::Color pressedColor{0.5f, 0.5f, 0.5f, 1.f};
    bool requirePressedPointer = true;

    void OnPointerDown(engine::PointerEventData& e) override { Press(e); }
    void OnPointerUp(engine::PointerEventData& e) override { Release(e); }
    void OnPointerEnter(engine::PointerEventData& e) override;
    void OnPointerExit(engine::PointerEventData& e) override;

    bool Active() const { return active; }
    int ActivePointerId() const { return activePointerId; }

    static void Reflect(engine::Reflector<RunProximityProxy>& r);

private:
    void OnDisable() override;
    void Press(engine::PointerEventData& e);
    void Release(engine::PointerEventData& e);

    bool active = false;
    int activePointerId = 0;  // meaningful only while active
};

// Each frame, on a device with touch, switches off the engine's touch-to-mouse option.
class DisableTouchDeltaPointer final : public engine::Component {
public:
    static void Reflect(engine::Reflector<DisableTouchDeltaPointer>&) {}

private:
    void Awake() override;
    void Update() override;
    engine::InputSystem* input_ = nullptr;
};

}  // namespace input
