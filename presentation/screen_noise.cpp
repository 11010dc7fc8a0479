/*
 * Drives a noise material on a full-screen image and switches the pipeline's VHS render feature.
 * ScreenNoiseController gives its image a private material copy in Awake, fills in the fixed
 * shader settings once, and from then on changes just the two intensities. Update moves them
 * between a base and a burst level using two times on the world clock: when the next burst may
 * start and when the running one ends. VhsRemover is independent of this: it looks the feature up
 * in the renderer data on each call and sets it active or inactive.
 */
#include "presentation/screen_noise.h"

#include "engine/core/log.h"
#include "engine/core/registry.h"

namespace presentation {

using engine::Material;

// In declaration order, as the class is first used.
const int ScreenNoiseController::IntensityId = Material::PropertyToID("_Intensity");
const int ScreenNoiseController::SpeedId = Material::PropertyToID("_Speed");
const int ScreenNoiseController::NoiseTexId = Material::PropertyToID("_NoiseTex");
const int ScreenNoiseController::VHSIntensityId = Material::PropertyToID("_VHSIntensity");
const int ScreenNoiseController::VHSColorSplitId = Material::PropertyToID("_VHSColorSplit");
const int ScreenNoiseController::VHSNoiseScaleId = Material::PropertyToID("_VHSNoiseScale");
const int ScreenNoiseController::VHSScrollSpeedId = Material::PropertyToID("_VHSScrollSpeed");
const int ScreenNoiseController::GlitchChanceId = Material::PropertyToID("_GlitchChance");
const int ScreenNoiseController::GlitchStrengthId = Material::PropertyToID("_GlitchStrength");

float ScreenNoiseController::Now() const { return static_cast<float>(GetWorld().GetTime().time); }

void ScreenNoiseController::Awake() {
    image = Owner().GetComponent<engine::Image>();
    if (!image) return;
    // A copy of its own, so each noise image keeps its own settings; an image without a material
    // gets a plain one (the noise shows only with the designer's noise material).
    Material plain;
    plain.name = "Default UI Material";
    const Material& source = image->material ? *image->material : plain;
    Material& copy = Material::Instantiate(GetWorld(), source);
    // Image and controller refer to the same copy, so later SetFloat calls through `material`
    // change what this image draws.
    image->material = engine::Ref<Material>(&copy);
    material = engine::Ref<Material>(&copy);

    material->SetFloat(SpeedId, noiseSpeed);
    // With no texture assigned, the copy keeps whatever the source material had.
    if (vhsNoiseTexture) material->SetTexture(NoiseTexId, vhsNoiseTexture);
    material->SetFloat(VHSColorSplitId, vhsColorSplit);
    material->SetFloat(VHSNoiseScaleId, vhsNoiseScale);
    material->SetFloat(VHSScrollSpeedId, vhsScrollSpeed);
    material->SetFloat(GlitchChanceId, glitchChance);
    material->SetFloat(GlitchStrengthId, glitchStrength);
    SetIntensity(baseIntensity, vhsBaseIntensity);
    ScheduleNextBurst();
}

void ScreenNoiseController::Update() {
    if (!useRandomBursts) return;
    float now = Now();
    // Both times must have passed, so a gap shorter than the running burst cannot restart it
    // midway. Example: a burst starting at 10.0 with duration 0.2 and gap 3 ends at 10.2, and the
    // next starts at 13.0.
    if (now >= burstEndTime && now >= burstTimer) {
        float duration = GetWorld().GetRandom().Range(minBurstDuration, maxBurstDuration);
        burstEndTime = now + duration;
        SetIntensity(burstIntensity, vhsBurstIntensity);
        ScheduleNextBurst();  // the gap counts from the burst's start
        return;
    }
    // The positive test tells a finished burst from the idle value -1. Resetting to -1 below means
    // the base level is written once, not on every idle frame.
    if (now >= burstEndTime && burstEndTime > 0.f) {
        SetIntensity(baseIntensity, vhsBaseIntensity);
        burstEndTime = -1.f;
    }
}

// An owner without an image has no material; this check lets Update run its timers there without
// effect.
void ScreenNoiseController::SetIntensity(float grain, float vhs) {
    if (!material) return;
    material->SetFloat(IntensityId, grain);
    material->SetFloat(VHSIntensityId, vhs);
}

void ScreenNoiseController::ScheduleNextBurst() {
    burstTimer = Now() + GetWorld().GetRandom().Range(minTimeBetweenBursts, maxTimeBetweenBursts);
}

// The material copy and the burst times are left out, being runtime state that Awake and Update
// set.
void ScreenNoiseController::Reflect(engine::Reflector<ScreenNoiseController>& r) {
    r.Field("baseIntensity", &ScreenNoiseController::baseIntensity)
        .Field("useRandomBursts", &ScreenNoiseController::useRandomBursts)
        .Field("burstIntensity", &ScreenNoiseController::burstIntensity)
        .Field("minTimeBetweenBursts", &ScreenNoiseController::minTimeBetweenBursts)
        .Field("maxTimeBetweenBursts", &ScreenNoiseController::maxTimeBetweenBursts)
        .Field("minBurstDuration", &ScreenNoiseController::minBurstDuration)
        .Field("maxBurstDuration", &ScreenNoiseController::maxBurstDuration)
        .Field("vhsNoiseTexture", &ScreenNoiseController::vhsNoiseTexture)
        .Field("vhsBaseIntensity", &ScreenNoiseController::vhsBaseIntensity)
        .Field("vhsBurstIntensity", &ScreenNoiseController::vhsBurstIntensity)
        .Field("vhsColorSplit", &ScreenNoiseController::vhsColorSplit)
        .Field("vhsNoiseScale", &ScreenNoiseController::vhsNoiseScale)
        .Field("vhsScrollSpeed", &ScreenNoiseController::vhsScrollSpeed)
        .Field("glitchChance", &ScreenNoiseController::glitchChance)
        .Field("glitchStrength", &ScreenNoiseController::glitchStrength)
        .Field("noiseSpeed", &ScreenNoiseController::noiseSpeed);
}

// Null covers both missing renderer data and a list without the feature, so callers need one test.
engine::VhsRenderFeature* VhsRemover::FirstVhsFeature() const {
    // Without renderer data there is no list to walk; the switch then changes nothing.
    if (!rendererData) return nullptr;
    return rendererData->FindFeature<engine::VhsRenderFeature>();
}

// The feature is deactivated, not taken out of the list, and EnableVhsEffect looks it up by the
// same call.
void VhsRemover::RemoveVhsEffect() {
    if (auto* f = FirstVhsFeature()) {
        f->SetActive(false);
        // Reached just when a feature was found, which implies `rendererData` is set.
        rendererData->SetDirty();
        engine::LogInfo("Morvex отключён!");
        return;
    }
    engine::LogWarning("Morvex не найден!");
}

// Finding no feature is silent here, while RemoveVhsEffect logs a warning.
void VhsRemover::EnableVhsEffect() {
    if (auto* f = FirstVhsFeature()) {
        f->SetActive(true);
        rendererData->SetDirty();
        engine::LogInfo("Morvex включён!");
    }
}

void VhsRemover::Reflect(engine::Reflector<VhsRemover>& r) {
    r.Field("rendererData", &VhsRemover::rendererData)
        .Entry("RemoveVhsEffect", &VhsRemover::RemoveVhsEffect)
        .Entry("EnableVhsEffect", &VhsRemover::EnableVhsEffect);
}

void RegisterScreenNoiseTypes() {
    engine::Register<ScreenNoiseController>("ScreenNoiseController");
    engine::Register<VhsRemover>("VhsRemover");
}

}  // namespace presentation
