#include "settings/display_dropdowns.h"

#include <algorithm>
#include <limits>

#include "engine/core/field_codecs.h"
#include "engine/core/log.h"

namespace engine {
FieldError FieldCodec<std::pair<int, int>>::Read(const Json& j, std::pair<int, int>& v, LoadContext&) {
    std::pair<int, int> read;
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    if (!j.is_array() || j.size() != 2 || !j[0].is_number_integer() || !j[1].is_number_integer() ||
        !ReadInteger(j[0], kMin, kMax, read.first) || !ReadInteger(j[1], kMin, kMax, read.second))
        return ExpectedType("[width, height] in the int range", j);
    v = read;
    return {};
}

void FieldCodec<std::pair<int, int>>::Write(const std::pair<int, int>& v, Json& out) {
    out = Json::array({v.first, v.second});
}
}  // namespace engine

namespace settings {

namespace {
constexpr float kStickThreshold = 0.5f;
constexpr double kStepCooldown = 0.2;  // seconds of real time between stick steps
// Frame times are floats (1/60 s is 0.016666668): twelve of them must still reach 0.2 s, so the
// cooldown is counted in double and counts as run out within a microsecond of zero.
constexpr double kCooldownTolerance = 1e-6;
}  // namespace

// ---------------------------------------------------------------- the shared part

void SteppedDropdown::StoreIndex(int index) {
    auto& prefs = GetWorld().Prefs();
    prefs.SetInt(PrefKey(), index);
    prefs.Save();  // a failed save is reported by the store
}

void SteppedDropdown::Start() {
    // The value list is built here once; a list preset in the scene would shift every value
    // against its label, so it starts empty.
    ClearValues();
    if (!dropdown)
        engine::LogWarning("{}: no dropdown; the stored choice is applied without one", Owner().Path());
    else
        dropdown->ClearOptions();

    std::vector<std::string> labels;
    // The first label is fetched once, in the current locale.
    auto first = FirstLabel().GetLocalizedString(GetWorld());
    if (!first)
        engine::LogWarning("{}: no text for the first entry ({}/{})", Owner().Path(), FirstLabel().table,
                           FirstLabel().entry);
    labels.push_back(first.value_or(std::string()));
    AddFirstEntry();
    AddEntries(labels);
    if (dropdown) dropdown->AddOptions(labels);

    int index = GetWorld().Prefs().GetInt(PrefKey(), DefaultIndex());
    // A stored index that no longer names an option (the resolution list follows the display)
    // falls back to the default entry.
    if (index < 0 || index >= ValueCount()) index = DefaultIndex() < ValueCount() ? DefaultIndex() : 0;

    if (dropdown) {
        dropdown->SetValue(index);
        dropdown->RefreshShownValue();
    }
    Apply(index);
    if (dropdown) dropdown->onValueChanged.AddListener(*this, [this](int i) { Apply(i); });
}

void SteppedDropdown::OnEnable() {
    engine::World& w = GetWorld();
    if (submitAction.IsSet())
        if (engine::InputAction* a = submitAction.Get(w)) {
            submitBound_ = engine::Ref<engine::InputAction>(a);
            submitId_ = a->AddPerformed(*this, [this](engine::InputAction&) { HandBack(); });
        }
    if (cancelAction.IsSet())
        if (engine::InputAction* a = cancelAction.Get(w)) {
            cancelBound_ = engine::Ref<engine::InputAction>(a);
            cancelId_ = a->AddPerformed(*this, [this](engine::InputAction&) { HandBack(); });
        }
}

void SteppedDropdown::OnDisable() {
    if (submitBound_) submitBound_->RemoveHandler(submitId_);
    if (cancelBound_) cancelBound_->RemoveHandler(cancelId_);
    submitBound_.reset();
    cancelBound_.reset();
}

void SteppedDropdown::HandBack() {
    if (!gamepadControl) return;
    gamepadControl = false;
    if (targetFSM) targetFSM->SendEvent(cancelEvent);
}

void SteppedDropdown::Step(int newIndex) {
    dropdown->SetValue(newIndex);
    dropdown->RefreshShownValue();
    // Applied again directly: a step that changes the selection applies twice, through the
    // notification and here.
    Apply(dropdown->Value());
    cooldownLeft_ = kStepCooldown;
    moveCooldown = static_cast<float>(cooldownLeft_);
}

void SteppedDropdown::Update() {
    if (!gamepadControl || !moveAction.IsSet()) return;
    engine::InputAction* move = moveAction.Get(GetWorld());
    if (!move) return;
    // Real time, so the stick steps while the game is paused; the cooldown runs down while the
    // stick rests, so the first push after a pause acts at once.
    // A cooldown written from outside (a scene, a designer) since the last frame takes over.
    if (moveCooldown != static_cast<float>(cooldownLeft_)) cooldownLeft_ = moveCooldown;
    cooldownLeft_ -= static_cast<double>(GetWorld().GetTime().unscaledDeltaTime);
    moveCooldown = static_cast<float>(cooldownLeft_);
    const float y = move->ReadVector2().y;
    if (cooldownLeft_ > kCooldownTolerance) return;
    if (!dropdown || dropdown->OptionCount() == 0) return;
    const int last = dropdown->OptionCount() - 1;
    if (y > kStickThreshold) {
        const int current = dropdown->Value();
        Step(current == 0 ? last : current - 1);
    }
    if (y < -kStickThreshold) {
        const int current = dropdown->Value();
        Step(current == last ? 0 : current + 1);
    }
}

// ---------------------------------------------------------------- frame rate

void FPSDropdown::AddEntries(std::vector<std::string>& labels) {
    for (int i = 1; i < static_cast<int>(std::size(kFpsCaps)); ++i) {
        labels.push_back(fmt::format("{} FPS", kFpsCaps[i]));
        fpsOptions.push_back(kFpsCaps[i]);
    }
}

void FPSDropdown::ApplyFPS(int index) {
    if (index < 0 || index >= static_cast<int>(fpsOptions.size())) {
        engine::LogWarning("{}: no frame-rate option {}", Owner().Path(), index);
        return;
    }
    const int value = fpsOptions[static_cast<size_t>(index)];
    engine::Display::Of(GetWorld()).SetTargetFrameRate(value);  // vertical sync is left as it is
    StoreIndex(index);
    engine::LogInfo("FPS Changed: {}", value);
}

void FPSDropdown::Reflect(engine::Reflector<FPSDropdown>& r) {
    r.Field("dropdown", &FPSDropdown::dropdown)
        .Field("unlimitedLocalized", &FPSDropdown::unlimitedLocalized)
        .Field("gamepadControl", &FPSDropdown::gamepadControl)
        .Field("moveAction", &FPSDropdown::moveAction)
        .Field("submitAction", &FPSDropdown::submitAction)
        .Field("cancelAction", &FPSDropdown::cancelAction)
        .Field("targetFSM", &FPSDropdown::targetFSM)
        .Field("cancelEvent", &FPSDropdown::cancelEvent)
        .Field("fpsOptions", &FPSDropdown::fpsOptions)
        .Field("moveCooldown", &FPSDropdown::moveCooldown)
        .Entry("ApplyFPS", &FPSDropdown::ApplyFPS)
        .Entry("EnableGamepadControl", &FPSDropdown::EnableGamepadControl)
        .Entry("DisableGamepadControl", &FPSDropdown::DisableGamepadControl);
}

// ---------------------------------------------------------------- resolution

void ResolutionDropdown::AddFirstEntry() {
    const engine::Display& d = engine::Display::Of(GetWorld());
    resolutions.emplace_back(d.systemWidth, d.systemHeight);
}

void ResolutionDropdown::AddEntries(std::vector<std::string>& labels) {
    // Sizes that differ only in refresh rate, and the native size, are listed once.
    for (const engine::Resolution& r : engine::Display::Of(GetWorld()).resolutions) {
        const std::pair<int, int> size{r.width, r.height};
        if (std::find(resolutions.begin(), resolutions.end(), size) != resolutions.end()) continue;
        resolutions.push_back(size);
        labels.push_back(fmt::format("{}x{}", r.width, r.height));
    }
}

void ResolutionDropdown::ApplyResolution(int index) {
    if (index < 0 || index >= static_cast<int>(resolutions.size())) {
        engine::LogWarning("{}: no resolution option {}", Owner().Path(), index);
        return;
    }
    const auto [width, height] = resolutions[static_cast<size_t>(index)];
    engine::Display& d = engine::Display::Of(GetWorld());
    d.SetFullScreenMode(engine::FullScreenMode::ExclusiveFullScreen);
    // The flag form comes second and wins: the engine serves it as a full-screen window.
    d.SetResolution(width, height, true);
    StoreIndex(index);
    engine::LogInfo("Resolution Changed: {}x{}", width, height);
}

void ResolutionDropdown::Reflect(engine::Reflector<ResolutionDropdown>& r) {
    r.Field("dropdown", &ResolutionDropdown::dropdown)
        .Field("autoLocalized", &ResolutionDropdown::autoLocalized)
        .Field("gamepadControl", &ResolutionDropdown::gamepadControl)
        .Field("moveAction", &ResolutionDropdown::moveAction)
        .Field("submitAction", &ResolutionDropdown::submitAction)
        .Field("cancelAction", &ResolutionDropdown::cancelAction)
        .Field("targetFSM", &ResolutionDropdown::targetFSM)
        .Field("cancelEvent", &ResolutionDropdown::cancelEvent)
        .Field("resolutions", &ResolutionDropdown::resolutions)
        .Field("moveCooldown", &ResolutionDropdown::moveCooldown)
        .Entry("ApplyResolution", &ResolutionDropdown::ApplyResolution)
        .Entry("EnableGamepadControl", &ResolutionDropdown::EnableGamepadControl)
        .Entry("DisableGamepadControl", &ResolutionDropdown::DisableGamepadControl);
}

// ---------------------------------------------------------------- outside the menu

void ApplySavedFPS::Start() {
    engine::Display& d = engine::Display::Of(GetWorld());
    d.SetVSyncCount(0);
    const int index = GetWorld().Prefs().GetInt("FPSCapIndex", 3);
    const int fps = index >= 0 && index < static_cast<int>(std::size(kFpsCaps)) ? kFpsCaps[index] : 120;
    d.SetTargetFrameRate(fps);
    engine::LogInfo("Applied FPS: {}", fps);
}

void FPSManager::Awake() {
    if (instance) {
        GetWorld().Destroy(Owner());
        return;
    }
    instance = engine::Ref<FPSManager>(this);
    GetWorld().DontDestroyOnLoad(Owner());
    engine::Display::Of(GetWorld()).SetTargetFrameRate(60);
}

}  // namespace settings
