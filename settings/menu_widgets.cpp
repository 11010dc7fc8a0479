/*
 * Ties menu sliders and toggles to stored preferences and to what they control. FOVSlider and
 * TogglePreference read their preference in Start, then listen to their widget and save each
 * change they receive. SliderValueDisplay stores nothing: it swaps a title for a number while its
 * slider is being moved, and Update swaps them back after a delay. In each Start the listener is
 * added after the widget has been filled in, so restoring a value is not taken for a change by the
 * player.
 */
#include "settings/menu_widgets.h"

#include <algorithm>

#include "engine/core/log.h"

namespace settings {

namespace {

// Alpha 1 or 0, keeping the colour; a missing text is skipped.
void SetShown(const engine::Ref<engine::Text>& text, bool shown) {
    // Only the alpha changes, so a hidden text can still be given new content.
    if (!text) return;
    text->color.a = shown ? 1.f : 0.f;
}

void SaveOrLog(engine::PrefsStore& prefs) {
    prefs.Save();  // a failed save is reported by the store
}

}  // namespace

// ---------------------------------------------------------------- FOVSlider

void FOVSlider::Start() {
    // The range is set before the value, because the slider limits the value to the range it has
    // at that moment. With maxFOV 100 and a stored 110, the slider stands at 100 while the camera
    // gets 110.
    const int stored = GetWorld().Prefs().GetInt(FOVKey, defaultFOV);
    if (slider) {
        slider->SetMinValue(static_cast<float>(minFOV));
        slider->SetMaxValue(static_cast<float>(maxFOV));
        slider->SetWholeNumbers(true);
        slider->SetValue(static_cast<float>(stored));  // the slider keeps it within its range
    } else {
        engine::LogWarning("{}: FOVSlider has no slider", Owner().Path());
    }
    // Applied as stored, also outside the slider's range.
    ApplyFOV(static_cast<float>(stored));
    if (slider) slider->onValueChanged.AddListener(*this, [this](float v) { ApplyFOV(v); });
}

void FOVSlider::ApplyFOV(float value) {
    const int n = engine::RoundToInt(value);  // halves to the even neighbour
    if (virtualCamera) virtualCamera->lens.fieldOfView = static_cast<float>(n);
    if (valueText) valueText->SetText(fmt::format("{}", n));
    auto& prefs = GetWorld().Prefs();
    prefs.SetInt(FOVKey, n);
    SaveOrLog(prefs);
}

void FOVSlider::Reflect(engine::Reflector<FOVSlider>& r) {
    r.Field("virtualCamera", &FOVSlider::virtualCamera)
        .Field("slider", &FOVSlider::slider)
        .Field("valueText", &FOVSlider::valueText)
        .Field("minFOV", &FOVSlider::minFOV)
        .Field("maxFOV", &FOVSlider::maxFOV)
        .Field("defaultFOV", &FOVSlider::defaultFOV)
        .Entry("ApplyFOV", &FOVSlider::ApplyFOV);
}

// ---------------------------------------------------------------- SliderValueDisplay

void SliderValueDisplay::Start() {
    SetShown(valueText, false);
    SetShown(titleText, true);
    // Fills in the number while it is still hidden.
    UpdateValueText();
    if (slider) slider->onValueChanged.AddListener(*this, [this](float) { OnSliderChanged(); });
    initialized = true;
    startupTimer = startupIgnoreTime;
}

void SliderValueDisplay::Update() {
    // Real time, so both timers also run while the game is paused.
    const float dt = GetWorld().GetTime().unscaledDeltaTime;
    if (startupTimer > 0.f) startupTimer -= dt;
    if (showingValue) {
        timer += dt;
        // `timer` restarts at each accepted change, so the number stays for hideDelay after the
        // last one.
        if (timer >= hideDelay) {
            SetShown(titleText, true);
            SetShown(valueText, false);
            showingValue = false;
        }
    }
}

void SliderValueDisplay::UpdateValueText() {
    if (!valueText || !slider) return;
    const float lo = slider->MinValue(), hi = slider->MaxValue();
    // The slider's position as a fraction from 0 to 1; an empty range counts as 0 instead of
    // dividing by zero. A slider from 0 to 1 at 0.25, displayed as 0 to 200, shows 50.
    const float t = lo == hi ? 0.f : std::clamp((slider->Value() - lo) / (hi - lo), 0.f, 1.f);
    // The range in double: the two ints of a scene file may lie further apart than an int holds.
    const double range = static_cast<double>(displayMaxValue) - static_cast<double>(displayMinValue);
    const float shown = static_cast<float>(static_cast<double>(displayMinValue) + range * static_cast<double>(t));
    // Written into a buffer of its own: a dragged slider changes every frame.
    auto end = fmt::format_to_n(digits_, sizeof(digits_) - 1, "{}", engine::RoundToInt(shown)).out;
    valueText->text.assign(digits_, static_cast<size_t>(end - digits_));
}

void SliderValueDisplay::OnSliderChanged() {
    // Changes during the startup time, such as other components setting the slider, are dropped
    // whole: neither the number nor the visible text changes.
    if (!initialized || startupTimer > 0.f) return;
    timer = 0.f;
    UpdateValueText();
    // The texts are swapped at the first change of a drag; later ones just renew the number and
    // the timer.
    if (!showingValue) {
        SetShown(titleText, false);
        SetShown(valueText, true);
        showingValue = true;
    }
}

void SliderValueDisplay::Reflect(engine::Reflector<SliderValueDisplay>& r) {
    r.Field("slider", &SliderValueDisplay::slider)
        .Field("titleText", &SliderValueDisplay::titleText)
        .Field("valueText", &SliderValueDisplay::valueText)
        .Field("displayMinValue", &SliderValueDisplay::displayMinValue)
        .Field("displayMaxValue", &SliderValueDisplay::displayMaxValue)
        .Field("hideDelay", &SliderValueDisplay::hideDelay)
        .Field("startupIgnoreTime", &SliderValueDisplay::startupIgnoreTime)
        .Field("timer", &SliderValueDisplay::timer)
        .Field("showingValue", &SliderValueDisplay::showingValue)
        .Field("initialized", &SliderValueDisplay::initialized)
        .Field("startupTimer", &SliderValueDisplay::startupTimer);
}

// ---------------------------------------------------------------- TogglePreference

void TogglePreference::Start() {
    HL_WARN_RETURN_IF(!toggle, "{}: TogglePreference has no toggle", Owner().Path());
    // Set without notifying, so restoring the state neither saves it again nor sends an event. Any
    // stored number other than 1 means off.
    toggle->SetIsOnWithoutNotify(GetWorld().Prefs().GetInt(PREF_KEY, 0) == 1);
    toggle->onValueChanged.AddListener(*this, [this](bool v) { SetValue(v); });
}

// Runs when the toggle changes and can be called by name. A direct call stores the value and sends
// the event but does not move the toggle.
void TogglePreference::SetValue(bool value) {
    auto& prefs = GetWorld().Prefs();
    prefs.SetInt(PREF_KEY, value ? 1 : 0);
    SaveOrLog(prefs);
    // Sent after the preference is set, so a state that reacts to the event can already read the
    // new value.
    if (targetFSM) targetFSM->SendEvent(value ? onEvent : offEvent);
}

// Like the three methods below, this moves the toggle and leaves saving and the event to the
// listener added in Start. Without a toggle nothing happens.
void TogglePreference::TurnOn() {
    if (toggle) toggle->SetIsOn(true);
}

void TogglePreference::TurnOff() {
    if (toggle) toggle->SetIsOn(false);
}

void TogglePreference::ToggleSwitch() {
    if (toggle) toggle->SetIsOn(!toggle->IsOn());
}

// Uses the same rule as the stored preference: 1 is on, any other number is off.
void TogglePreference::SetByInt(int value) {
    if (toggle) toggle->SetIsOn(value == 1);
}

void TogglePreference::Reflect(engine::Reflector<TogglePreference>& r) {
    r.Field("toggle", &TogglePreference::toggle)
        .Field("targetFSM", &TogglePreference::targetFSM)
        .Field("onEvent", &TogglePreference::onEvent)
        .Field("offEvent", &TogglePreference::offEvent)
        .Entry("SetValue", &TogglePreference::SetValue)
        .Entry("TurnOn", &TogglePreference::TurnOn)
        .Entry("TurnOff", &TogglePreference::TurnOff)
        .Entry("ToggleSwitch", &TogglePreference::ToggleSwitch)
        .Entry("SetByInt", &TogglePreference::SetByInt);
}

}  // namespace settings
