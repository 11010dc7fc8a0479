#pragma once
// More settings-menu widgets: the field-of-view slider, the slider readout that shows the value
// for a moment after each change, and the gamepad toggle kept in the preference store.
#include <string>

#include "engine/render/camera_rig.h"
#include "engine/state_machines/state_machine.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_widgets.h"

namespace settings {

// Sets the player's virtual camera's vertical field of view from a slider and keeps it.
class FOVSlider final : public engine::Component {
public:
    static constexpr const char* FOVKey = "PlayerFOV";  // int, degrees

    engine::Ref<engine::VirtualCamera> virtualCamera;
    engine::Ref<engine::Slider> slider;
    engine::Ref<engine::Text> valueText;
    int minFOV = 60;      // degrees
    int maxFOV = 90;      // degrees
    int defaultFOV = 70;  // degrees, when nothing is stored

    void ApplyFOV(float value);

    static void Reflect(engine::Reflector<FOVSlider>& r);

private:
    void Start() override;
};

// A settings slider's label: its title, and for `hideDelay` seconds of real time after each
// change the value mapped to a display range.
class SliderValueDisplay final : public engine::Component {
public:
    engine::Ref<engine::Slider> slider;
    engine::Ref<engine::Text> titleText;
    engine::Ref<engine::Text> valueText;
    int displayMinValue = 0;         // shown at the slider's minimum
    int displayMaxValue = 10;        // shown at the slider's maximum
    float hideDelay = 2.f;           // seconds of real time
    float startupIgnoreTime = 0.2f;  // seconds of real time
    float timer = 0.f;
    bool showingValue = false;
    bool initialized = false;
    float startupTimer = 0.f;

    static void Reflect(engine::Reflector<SliderValueDisplay>& r);

private:
    void Start() override;
    void Update() override;
    void OnSliderChanged();
    void UpdateValueText();
    char digits_[16] = {};
};

// The menu's gamepad switch, kept in the preference store and told to a state machine.
class TogglePreference final : public engine::Component {
public:
    static constexpr const char* PREF_KEY = "GAMEPADisON?";  // int: 1 on, 0 off, absent off

    engine::Ref<engine::Toggle> toggle;
    engine::Ref<engine::StateMachine> targetFSM;
    std::string onEvent = "GAMEPAD_ON";
    std::string offEvent = "GAMEPAD_OFF";

    void SetValue(bool value);
    void TurnOn();
    void TurnOff();
    void ToggleSwitch();
    void SetByInt(int value);

    static void Reflect(engine::Reflector<TogglePreference>& r);

private:
    void Start() override;
};

}  // namespace settings
