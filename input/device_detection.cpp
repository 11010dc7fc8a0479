/*
 * Decides from polled input whether a gamepad or the mouse and keyboard are in use, and reacts to
 * a switch. One component sends events to a state machine, another shows or hides the cursor, and
 * a third hides it once at start. The two polling components share the activity tests and keep a
 * pair of flags, so that they react on a change of device and not on every active frame. Their
 * Awake must run before Update, since it fetches the input system that Update reads.
 */
#include "input/device_detection.h"

namespace input {

namespace {
// Activity must exceed these values, so slight stick drift does not count: (0.06, 0.06) has a
// magnitude of about 0.085 and is ignored, while (0.08, 0.08) reaches about 0.113 and counts.
constexpr float kStickThreshold = 0.1f;
constexpr float kMouseThreshold = 0.1f;

bool MouseMoved(const engine::InputSystem& input) {
    const engine::Mouse* m = input.CurrentMouse();
    return m && engine::Magnitude(m->Delta()) > kMouseThreshold;
}
}  // namespace

// Any one sign is enough: an update this frame counts even with both sticks at rest. Without a
// gamepad the answer is false.
bool GamepadActivity(const engine::InputSystem& input) {
    const engine::Gamepad* g = input.CurrentGamepad();
    if (!g) return false;
    return engine::Magnitude(g->LeftStick()) > kStickThreshold ||
           engine::Magnitude(g->RightStick()) > kStickThreshold || g->WasUpdatedThisFrame();
}

// ================================================================ device detector

void InputDeviceDetector::Awake() { input_ = &engine::InputSystem::Of(GetWorld()); }

void InputDeviceDetector::Update() {
    if (GamepadActivity(*input_) && !usingGamepad) {
        usingGamepad = true;
        usingKeyboardMouse = false;
        if (targetFSM) targetFSM->SendEvent(gamepadEvent);
    }
    const engine::Keyboard* k = input_->CurrentKeyboard();
    const bool keyboardMouse = MouseMoved(*input_) || (k && k->AnyKeyWasPressedThisFrame());
    // Tested after the gamepad, against flags that block may just have changed. When both devices
    // are active in one frame, the keyboard and mouse state is the one left standing.
    if (keyboardMouse && !usingKeyboardMouse) {
        usingGamepad = false;
        usingKeyboardMouse = true;
        if (targetFSM) targetFSM->SendEvent(keyboardMouseEvent);
    }
}

void InputDeviceDetector::Reflect(engine::Reflector<InputDeviceDetector>& r) {
    r.Field("targetFSM", &InputDeviceDetector::targetFSM)
        .Field("gamepadEvent", &InputDeviceDetector::gamepadEvent)
        .Field("keyboardMouseEvent", &InputDeviceDetector::keyboardMouseEvent)
        .Field("usingGamepad", &InputDeviceDetector::usingGamepad)
        .Field("usingKeyboardMouse", &InputDeviceDetector::usingKeyboardMouse);
}

// ================================================================ cursor switcher

void AutoCursorSwitcher::Awake() {
    input_ = &engine::InputSystem::Of(GetWorld());
    // The input system is fetched before this return, so Update can work if the system is enabled
    // later. The cursor is left alone here.
    if (!systemEnabled) return;
    if (startHidden)
        EnableGamepadMode();
    else
        EnableMouseMode();
}

void AutoCursorSwitcher::Update() {
    if (!systemEnabled) return;
    if (GamepadActivity(*input_) && !usingGamepad) EnableGamepadMode();
    // The keyboard plays no part; when both move in one frame, mouse mode wins.
    if (MouseMoved(*input_) && !usingMouse) EnableMouseMode();
}

// Does not check systemEnabled, so a direct call takes effect even while automatic switching is
// off.
void AutoCursorSwitcher::EnableGamepadMode() {
    usingGamepad = true;
    usingMouse = false;
    auto& cursor = engine::InputSystem::Of(GetWorld()).cursor;
    cursor.visible = false;
    cursor.lockState = engine::CursorLockMode::Locked;
}

void AutoCursorSwitcher::EnableMouseMode() {
    usingGamepad = false;
    usingMouse = true;
    auto& cursor = engine::InputSystem::Of(GetWorld()).cursor;
    cursor.visible = true;
    cursor.lockState = engine::CursorLockMode::None;
}

// Leaves the cursor as it is; the next Update that sees activity picks the mode, and startHidden
// is not consulted again.
void AutoCursorSwitcher::EnableSystem() { systemEnabled = true; }

void AutoCursorSwitcher::DisableSystem() {
    systemEnabled = false;
    auto& cursor = engine::InputSystem::Of(GetWorld()).cursor;
    cursor.visible = true;
    cursor.lockState = engine::CursorLockMode::None;
    // With both flags cleared, the first activity after enabling again applies a mode, whichever
    // device it comes from.
    usingGamepad = false;
    usingMouse = false;
}

void AutoCursorSwitcher::ToggleSystem() {
    if (systemEnabled)
        DisableSystem();
    else
        EnableSystem();
}

void AutoCursorSwitcher::Reflect(engine::Reflector<AutoCursorSwitcher>& r) {
    using T = AutoCursorSwitcher;
    r.Field("systemEnabled", &T::systemEnabled)
        .Field("startHidden", &T::startHidden)
        .Field("usingGamepad", &T::usingGamepad)
        .Field("usingMouse", &T::usingMouse)
        .Entry("EnableGamepadMode", &T::EnableGamepadMode)
        .Entry("EnableMouseMode", &T::EnableMouseMode)
        .Entry("EnableSystem", &T::EnableSystem)
        .Entry("DisableSystem", &T::DisableSystem)
        .Entry("ToggleSystem", &T::ToggleSystem);
}

// ================================================================ cursor hide

void CursorHide::Start() {
    // Runs once, so later writes to this shared cursor, such as those of AutoCursorSwitcher,
    // replace the setting.
    auto& cursor = engine::InputSystem::Of(GetWorld()).cursor;
    cursor.visible = false;
    cursor.lockState = engine::CursorLockMode::Locked;
    GetWorld().SetTargetFrameRate(60);  // vertical sync is left as it is
}

}  // namespace input
