#pragma once
// Which device is in use (gamepad, or keyboard and mouse), told to a state machine and to the
// cursor; and the cursor hidden once at start.
#include <string>

#include "engine/input/input.h"
#include "engine/state_machines/state_machine.h"

namespace input {

// A current gamepad whose left or right stick is beyond 0.1, or that reported in this frame.
bool GamepadActivity(const engine::InputSystem& input);

// Sends `gamepadEvent` or `keyboardMouseEvent` to `targetFSM` when the device in use changes.
class InputDeviceDetector final : public engine::Component {
public:
    engine::Ref<engine::StateMachine> targetFSM;
    std::string gamepadEvent = "GAMEPAD";
    std::string keyboardMouseEvent = "KEYBOARD_MOUSE";
    // State, shown in the inspector: at most one is true; both false until the first activity.
    bool usingGamepad = false;
    bool usingKeyboardMouse = false;

    static void Reflect(engine::Reflector<InputDeviceDetector>& r);

private:
    void Awake() override;
    void Update() override;
    engine::InputSystem* input_ = nullptr;
};

// Hides and locks the cursor while a gamepad is in use, shows and frees it while the mouse is.
class AutoCursorSwitcher final : public engine::Component {
public:
    bool systemEnabled = false;  // automatic switching
    bool startHidden = true;     // start in gamepad mode
    bool usingGamepad = false;
    bool usingMouse = false;

    void EnableGamepadMode();
    void EnableMouseMode();
    void EnableSystem();   // the mode changes on the next device activity
    void DisableSystem();  // cursor visible and free, no mode
    void ToggleSystem();

    static void Reflect(engine::Reflector<AutoCursorSwitcher>& r);

private:
    void Awake() override;
    void Update() override;
    engine::InputSystem* input_ = nullptr;
};

// At start: cursor hidden and locked, frame-rate target 60.
class CursorHide final : public engine::Component {
public:
    static void Reflect(engine::Reflector<CursorHide>&) {}

private:
    void Start() override;
};

}  // namespace input
