#pragma once
// The settings menu's frame-rate and resolution dropdowns, which keep the chosen index in the
// preference store and can be stepped with a gamepad stick while the menu hands control to
// them; and the two components that set the frame rate outside the menu.
#include <string>
#include <utility>
#include <vector>

#include "engine/input/input.h"
#include "engine/services/display.h"
#include "engine/state_machines/state_machine.h"
#include "engine/ui/localization.h"
#include "engine/ui/ui_widgets.h"

namespace engine {
// A (width, height) pair: [w, h] in scene files.
template <>
struct FieldCodec<std::pair<int, int>> {
    static FieldError Read(const Json& j, std::pair<int, int>& v, LoadContext& ctx);
    static void Write(const std::pair<int, int>& v, Json& out);
};
}  // namespace engine

namespace settings {

// The frame-rate cap table (index -> frames per second, -1 = no cap) of the dropdown and
// ApplySavedFPS.
inline constexpr int kFpsCaps[] = {-1, 30, 60, 120, 144, 165, 240};

// What both dropdowns share: restore and apply the stored index at start, apply every change,
// and the stick navigation with its hand-back through `cancelEvent`.
class SteppedDropdown : public engine::Component {
public:
    engine::Ref<engine::Dropdown> dropdown;
    bool gamepadControl = false;
    engine::InputActionReference moveAction;    // two-axis; y steps the selection
    engine::InputActionReference submitAction;  // hands control back
    engine::InputActionReference cancelAction;  // hands control back
    engine::Ref<engine::StateMachine> targetFSM;
    std::string cancelEvent = "CANCEL";
    float moveCooldown = 0.f;  // seconds of real time until the stick may step again

    void EnableGamepadControl() { gamepadControl = true; }
    void DisableGamepadControl() { gamepadControl = false; }

protected:
    // Adds entries 1 and on: their labels to `labels`, their values to the value list.
    virtual void AddEntries(std::vector<std::string>& labels) = 0;
    virtual void AddFirstEntry() = 0;  // the value of entry 0
    virtual const engine::LocalizedString& FirstLabel() const = 0;
    virtual void ClearValues() = 0;
    virtual int ValueCount() const = 0;
    virtual const char* PrefKey() const = 0;
    virtual int DefaultIndex() const = 0;
    virtual void Apply(int index) = 0;

    void StoreIndex(int index);

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    void HandBack();
    void Step(int newIndex);
    engine::Ref<engine::InputAction> submitBound_, cancelBound_;
    engine::HandlerId submitId_ = 0, cancelId_ = 0;
    double cooldownLeft_ = 0.0;  // moveCooldown, counted without float drift
};

class FPSDropdown final : public SteppedDropdown {
public:
    engine::LocalizedString unlimitedLocalized;  // label of the entry without a cap
    std::vector<int> fpsOptions;                 // frames per second per option, -1 = no cap

    void ApplyFPS(int index);

    static void Reflect(engine::Reflector<FPSDropdown>& r);

protected:
    void AddEntries(std::vector<std::string>& labels) override;
    void AddFirstEntry() override { fpsOptions.push_back(-1); }
    const engine::LocalizedString& FirstLabel() const override { return unlimitedLocalized; }
    void ClearValues() override { fpsOptions.clear(); }
    int ValueCount() const override { return static_cast<int>(fpsOptions.size()); }
    const char* PrefKey() const override { return "FPSCapIndex"; }
    int DefaultIndex() const override { return 3; }  // 120 FPS
    void Apply(int index) override { ApplyFPS(index); }
};

class ResolutionDropdown final : public SteppedDropdown {
public:
    engine::LocalizedString autoLocalized;         // label of the native-size entry
    std::vector<std::pair<int, int>> resolutions;  // (width, height) per option, pixels

    void ApplyResolution(int index);

    static void Reflect(engine::Reflector<ResolutionDropdown>& r);

protected:
    void AddEntries(std::vector<std::string>& labels) override;
    void AddFirstEntry() override;
    const engine::LocalizedString& FirstLabel() const override { return autoLocalized; }
    void ClearValues() override { resolutions.clear(); }
    int ValueCount() const override { return static_cast<int>(resolutions.size()); }
    const char* PrefKey() const override { return "ResolutionIndex"; }
    int DefaultIndex() const override { return 0; }  // the native size
    void Apply(int index) override { ApplyResolution(index); }
};

// At start: vertical sync off and the stored frame-rate cap.
class ApplySavedFPS final : public engine::Component {
public:
    static void Reflect(engine::Reflector<ApplySavedFPS>&) {}

private:
    void Start() override;
};

// A persistent object that sets 60 frames per second once, when the first one is created.
class FPSManager final : public engine::Component {
public:
    static inline engine::Ref<FPSManager> instance;

    static void Reflect(engine::Reflector<FPSManager>&) {}

private:
    void Awake() override;
};

}  // namespace settings
