/*
 * Three independent helpers that run each frame. The overlay polls for a gamepad and also listens
 * for device changes; both paths end in the same refresh, which decides the label text, the
 * detected flag and the hide timer, and drawing only reads the result. The watchdog compares the
 * action's state with the one it read a frame earlier, and the click logger raycasts into the UI
 * on the frame of a left press.
 */
#include "input/diagnostics.h"

#include "engine/core/stack_trace.h"

namespace input {

// ================================================================ gamepad overlay

void GamepadOverlay::Awake() {
    input_ = &engine::InputSystem::Of(GetWorld());
    style.fontSize = 18;
    style.textColor = engine::Color(1.f, 1.f, 1.f, 1.f);
    // The handler captures `this`, so the id is kept for OnDestroy, which must remove it before
    // the overlay is gone.
    subscription_ = input_->AddDeviceChangeHandler(
        *this, [this](engine::InputDevice& d, engine::InputDeviceChange c) { OnDeviceChange(d, c); });
    Refresh();
}

void GamepadOverlay::OnDestroy() {
    if (input_) input_->RemoveDeviceChangeHandler(subscription_);
}

void GamepadOverlay::Refresh() {
    engine::Gamepad* g = input_->CurrentGamepad();
    // Without a current pad the first connected one is taken, so a pad nobody has touched yet
    // still counts as detected.
    if (!g && !input_->AllGamepads().empty()) g = input_->AllGamepads().front();
    if (g) {
        if (!gamepadDetected) hideTimer = 0.f;
        gamepadDetected = true;
        // A pad's names are fixed when it is plugged in, so the text changes only with the pad.
        if (labelPad_.get() != g) {
            deviceInfo.clear();
            deviceInfo.append("Gamepad: DETECTED\n");
            deviceInfo.append("Display: ").append(g->DisplayName()).append("\n");
            deviceInfo.append("Interface: ").append(g->InterfaceName()).append("\n");
            labelPad_ = engine::Ref<engine::Gamepad>(g);
            ++labelWrites_;
        }
    } else {
        // Written only on the change to absent; a start without a pad is covered by the initial
        // text.
        if (gamepadDetected) {
            deviceInfo.assign("Gamepad: NOT DETECTED");
            labelPad_.reset();
            ++labelWrites_;
        }
        gamepadDetected = false;
        hidden = false;
        hideTimer = 0.f;
    }
}

void GamepadOverlay::Update() {
    Refresh();
    if (gamepadDetected && !hidden) {
        hideTimer += GetWorld().DeltaTime();  // scaled: a paused game keeps the label up
        if (hideTimer >= HideAfter) hidden = true;
    }
}

void GamepadOverlay::OnDeviceChange(engine::InputDevice& device, engine::InputDeviceChange) {
    // Changes of other devices leave the label alone; a change of a gamepad shows it for another
    // full period.
    if (!dynamic_cast<engine::Gamepad*>(&device)) return;
    hidden = false;
    hideTimer = 0.f;
    Refresh();
}

void GamepadOverlay::OnGUI() {
    if (!hidden) engine::GUI::Label(GetWorld(), {10.f, 10.f, 600.f, 150.f}, deviceInfo, style);
}

void GamepadOverlay::Reflect(engine::Reflector<GamepadOverlay>&) {}

// ================================================================ action debugger

void InputActionDebugger::Update() {
    engine::InputAction* action = watchedAction.Get(GetWorld());
    if (!action) return;
    const bool e = action->Enabled();
    // Logged only on the change from on to off. An action that is off at the first update is
    // switched on silently.
    if (wasEnabled && !e)
        engine::LogError("[InputActionDebugger] Action '{}' was DISABLED! Stack trace:\n{}", action->Name(),
                         engine::CurrentStackTrace());
    if (!e) action->Enable();
    wasEnabled = e;  // as read before re-enabling
}

void InputActionDebugger::Reflect(engine::Reflector<InputActionDebugger>& r) {
    r.Field("watchedAction", &InputActionDebugger::watchedAction);
}

// ================================================================ click detector

void ClickDetector::Update() {
    const engine::Mouse* mouse = engine::InputSystem::Of(GetWorld()).CurrentMouse();
    if (!mouse || !mouse->LeftWasPressedThisFrame()) return;
    if (!raycaster) return;
    engine::PointerEventData e(&engine::EventSystem::Current(GetWorld()));
    e.position = mouse->Position();
    raycaster->Raycast(e, hits_);
    if (!hits_.empty() && hits_.front().gameObject) engine::LogInfo("Кликнул на: {}", hits_.front().gameObject->name);
}

void ClickDetector::Reflect(engine::Reflector<ClickDetector>& r) { r.Field("raycaster", &ClickDetector::raycaster); }

}  // namespace input
