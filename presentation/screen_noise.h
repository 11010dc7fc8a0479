#pragma once
// The worn-videotape look: grain and VHS noise on a full-screen image with random bursts of
// interference, and the switch of the pipeline's VHS render feature.
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/ui/ui.h"

namespace presentation {

class ScreenNoiseController final : public engine::Component {
public:
    using Requires = std::tuple<engine::Image>;

    float baseIntensity = 0.08f;
    bool useRandomBursts = true;
    float burstIntensity = 0.4f;
    float minTimeBetweenBursts = 1.f;  // seconds from one burst's start to the next
    float maxTimeBetweenBursts = 5.f;
    float minBurstDuration = 0.05f;
    float maxBurstDuration = 0.3f;
    engine::Ref<engine::Texture> vhsNoiseTexture;
    float vhsBaseIntensity = 0.15f;
    float vhsBurstIntensity = 0.5f;
    float vhsColorSplit = 0.012f;
    float vhsNoiseScale = 2.f;
    float vhsScrollSpeed = 2.f;
    float glitchChance = 0.08f;
    float glitchStrength = 0.05f;
    float noiseSpeed = 30.f;

    // The noise shader's properties, resolved once for the class.
    static const int IntensityId;
    static const int SpeedId;
    static const int NoiseTexId;
    static const int VHSIntensityId;
    static const int VHSColorSplitId;
    static const int VHSNoiseScaleId;
    static const int VHSScrollSpeedId;
    static const int GlitchChanceId;
    static const int GlitchStrengthId;

    engine::Material* GetNoiseMaterial() const { return material.get(); }
    float BurstTimer() const { return burstTimer; }
    float BurstEndTime() const { return burstEndTime; }

    static void Reflect(engine::Reflector<ScreenNoiseController>& r);

private:
    void Awake() override;
    void Update() override;
    void SetIntensity(float grain, float vhs);
    void ScheduleNextBurst();
    float Now() const;

    engine::Ref<engine::Image> image;
    engine::Ref<engine::Material> material;
    float burstTimer = 0;
    float burstEndTime = -1;  // -1: no burst runs
};

class VhsRemover final : public engine::Component {
public:
    engine::Ref<engine::RendererData> rendererData;

    void RemoveVhsEffect();
    void EnableVhsEffect();

    static void Reflect(engine::Reflector<VhsRemover>& r);

private:
    engine::VhsRenderFeature* FirstVhsFeature() const;
};

void RegisterScreenNoiseTypes();

}  // namespace presentation
