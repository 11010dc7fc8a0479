#pragma once
// Input diagnostics: the gamepad overlay label, the watchdog that keeps one action switched on,
// and the logger of the UI object under each left click.
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/ui/ui.h"

namespace input {

// A label with the connected gamepad's name and interface, hidden 5 s (scaled) after it is seen.
class GamepadOverlay final : public engine::Component {
public:
    static constexpr float HideAfter = 5.f;

    const std::string& DeviceInfo() const { return deviceInfo; }
    bool GamepadDetected() const { return gamepadDetected; }
    bool Hidden() const { return hidden; }
    float HideTimer() const { return hideTimer; }
    // How often the label text was written; a steady frame writes none.
    int LabelWrites() const { return labelWrites_; }

    static void Reflect(engine::Reflector<GamepadOverlay>& r);

private:
    void Awake() override;
    void Update() override;
    void OnGUI() override;
    void OnDestroy() override;
    void Refresh();
    void OnDeviceChange(engine::InputDevice& device, engine::InputDeviceChange change);

    std::string deviceInfo = "Gamepad: NOT DETECTED";
    engine::GUIStyle style;
    bool gamepadDetected = false;
    float hideTimer = 0.f;
    bool hidden = false;
    engine::InputSystem* input_ = nullptr;
    engine::HandlerId subscription_ = 0;
    engine::Ref<engine::Gamepad> labelPad_;  // the pad the text was written for
    int labelWrites_ = 0;
};

// Keeps `watchedAction` switched on and logs an error, with the stack, each time it was found off.
class InputActionDebugger final : public engine::Component {
public:
    engine::InputActionReference watchedAction;

    static void Reflect(engine::Reflector<InputActionDebugger>& r);

private:
    void Update() override;
    bool wasEnabled = false;
};

// Logs "Кликнул на: " and the name of the topmost UI object under the mouse at each left click.
class ClickDetector final : public engine::Component {
public:
    engine::Ref<engine::GraphicRaycaster> raycaster;

    static void Reflect(engine::Reflector<ClickDetector>& r);

private:
    void Update() override;
    std::vector<engine::RaycastResult> hits_;  // reused
};

}  // namespace input
