/*
 * Checks two things that drive the screen effect: a controller that writes noise settings into a
 * material and raises them in random bursts, and a switch that turns a VHS render feature off and
 * on. The noise tests script the random draws before the scene loads, then step in quarter-second
 * frames and read the material at chosen times, which makes each burst edge predictable. Material
 * write counts and renderer dirty counts show whether a change was really made, not just whether
 * the values look right.
 */
#include <gtest/gtest.h>

#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/ui/ui.h"
#include "presentation/screen_noise.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::LogLevel;
using engine::Material;
using presentation::ScreenNoiseController;
using presentation::VhsRemover;

constexpr float kFrame = 0.25f;  // exact in binary, so burst edges fall on frames

// The material starts with an intensity of 0.9 and a speed of 1, values the controller does not
// use, so a test can tell what the controller wrote from what the asset held.
std::string NoiseScene(const std::string& fields) {
    return R"({
      "assets": [
        { "name": "NoiseTex", "type": "Texture" },
        { "name": "NoiseMat", "type": "Material", "fields": { "shader": "Hidden/GrainVhs",
            "floats": { "_Intensity": 0.9, "_Speed": 1 } } } ],
      "objects": [ { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
        { "name": "Noise", "components": [
          { "type": "Image", "fields": { "material": { "asset": "NoiseMat" } } },
          { "type": "ScreenNoiseController", "fields": { )" +
           fields + R"( } } ] } ] } ] })";
}

class ScreenNoiseTest : public test::WorldTest {
protected:
    void Load(const std::string& fields, std::initializer_list<double> draws = {}) {
        // The draws must be queued before loading, because the controller takes its first gap
        // while the scene loads: with 2.0 scripted, BurstTimer already reads 2 before any Step.
        World().GetRandom().Script(draws);
        ASSERT_EQ(LoadScene(NoiseScene(fields)), "");
        noise = World().FindAny("Canvas/Noise")->GetComponent<ScreenNoiseController>();
        mat = noise->GetNoiseMaterial();
        ASSERT_NE(mat, nullptr);
    }
    float Grain() const { return mat->GetFloat(ScreenNoiseController::IntensityId); }
    float Vhs() const { return mat->GetFloat(ScreenNoiseController::VHSIntensityId); }
    double Now() { return World().GetTime().time; }
    // Stops on the first frame at or after the given time; with times that are multiples of kFrame
    // it lands on them exactly.
    void StepTo(double time) {
        while (Now() < time) Step(kFrame);
    }

    ScreenNoiseController* noise = nullptr;
    Material* mat = nullptr;
};

TEST_F(ScreenNoiseTest, CreationWritesTheSettingsIntoTheImagesOwnCopy) {
    Load(R"("vhsNoiseTexture": { "asset": "NoiseTex" }, "noiseSpeed": 12, "glitchChance": 0.3)", {2.0});
    auto* shared = static_cast<Material*>(World().FindAsset("NoiseMat"));
    auto* image = World().FindAny("Canvas/Noise")->GetComponent<engine::Image>();
    EXPECT_NE(mat, shared);
    EXPECT_EQ(image->material.get(), mat);
    EXPECT_EQ(mat->shader, "Hidden/GrainVhs");
    EXPECT_FLOAT_EQ(shared->GetFloat(ScreenNoiseController::IntensityId), 0.9f);  // the asset is untouched
    // Speed 12 and glitch chance 0.3 come from the scene; the color split, noise scale, scroll
    // speed and glitch strength below are the controller's defaults, as the scene does not set
    // them.
    EXPECT_FLOAT_EQ(mat->GetFloat(ScreenNoiseController::SpeedId), 12.f);
    EXPECT_EQ(mat->GetTexture(ScreenNoiseController::NoiseTexId), World().FindAsset("NoiseTex"));
    EXPECT_FLOAT_EQ(mat->GetFloat(ScreenNoiseController::VHSColorSplitId), 0.012f);
    EXPECT_FLOAT_EQ(mat->GetFloat(ScreenNoiseController::VHSNoiseScaleId), 2.f);
    EXPECT_FLOAT_EQ(mat->GetFloat(ScreenNoiseController::VHSScrollSpeedId), 2.f);
    EXPECT_FLOAT_EQ(mat->GetFloat(ScreenNoiseController::GlitchChanceId), 0.3f);
    EXPECT_FLOAT_EQ(mat->GetFloat(ScreenNoiseController::GlitchStrengthId), 0.05f);
    EXPECT_FLOAT_EQ(Grain(), 0.08f);
    EXPECT_FLOAT_EQ(Vhs(), 0.15f);
    EXPECT_FLOAT_EQ(noise->BurstTimer(), 2.f);
    // An end time of -1 means that no burst is running.
    EXPECT_FLOAT_EQ(noise->BurstEndTime(), -1.f);
}

TEST_F(ScreenNoiseTest, WithoutATextureTheMaterialKeepsItsOwn) {
    Load("", {2.0});
    EXPECT_FALSE(mat->HasProperty(ScreenNoiseController::NoiseTexId));
}

// The first gap of 2.0 starts a burst at 2.0. It draws a duration of 0.5, ending at 2.5, and a gap
// of 3.0 counted from the burst's start, so the next is due at 5.0 rather than 5.5. That one lasts
// 0.25 and ends at 5.25.
TEST_F(ScreenNoiseTest, BurstRisesForItsDurationThenFallsBackAndTheGapCountsFromItsStart) {
    Load("", {2.0, 0.5, 3.0, 0.25, 4.0});  // gap, then per burst: duration, next gap
    StepTo(1.75);
    EXPECT_FLOAT_EQ(Grain(), 0.08f);
    StepTo(2.0);
    EXPECT_FLOAT_EQ(Grain(), 0.4f);
    EXPECT_FLOAT_EQ(Vhs(), 0.5f);
    EXPECT_FLOAT_EQ(noise->BurstEndTime(), 2.5f);
    EXPECT_FLOAT_EQ(noise->BurstTimer(), 5.f);
    StepTo(2.25);
    EXPECT_FLOAT_EQ(Grain(), 0.4f);
    // The frame whose time equals the end time already shows the base values, so the end is
    // exclusive.
    StepTo(2.5);
    EXPECT_FLOAT_EQ(Grain(), 0.08f);
    EXPECT_FLOAT_EQ(Vhs(), 0.15f);
    EXPECT_FLOAT_EQ(noise->BurstEndTime(), -1.f);
    // A frame without an edge writes nothing.
    uint64_t writes = mat->WriteCount();
    StepTo(4.75);
    EXPECT_EQ(mat->WriteCount(), writes);
    StepTo(5.0);
    EXPECT_FLOAT_EQ(Grain(), 0.4f);
    EXPECT_FLOAT_EQ(noise->BurstEndTime(), 5.25f);
}

TEST_F(ScreenNoiseTest, BurstsOffFromTheStartKeepTheBaseValues) {
    // The scripted gap of 1 second lies well inside the 10 seconds stepped, so a burst would show
    // up if the flag were ignored.
    Load(R"("useRandomBursts": false)", {1.0});
    uint64_t writes = mat->WriteCount();
    StepFor(10.f, kFrame);
    EXPECT_FLOAT_EQ(Grain(), 0.08f);
    EXPECT_FLOAT_EQ(Vhs(), 0.15f);
    EXPECT_EQ(mat->WriteCount(), writes);
}

TEST_F(ScreenNoiseTest, SwitchedOffDuringABurstKeepsItUntilSwitchedOnAgain) {
    Load("", {1.0, 0.5, 5.0});
    StepTo(1.0);
    ASSERT_FLOAT_EQ(Grain(), 0.4f);
    noise->useRandomBursts = false;
    // The burst was due to end at 1.5, but with bursts switched off nothing lowers it, so it is
    // still raised at 3.0.
    StepTo(3.0);
    EXPECT_FLOAT_EQ(Grain(), 0.4f);
    noise->useRandomBursts = true;
    Step(kFrame);  // not due yet (6.0): back to base
    EXPECT_FLOAT_EQ(Grain(), 0.08f);
    EXPECT_FLOAT_EQ(noise->BurstEndTime(), -1.f);
}

TEST_F(ScreenNoiseTest, GapsShorterThanBurstsChainWithoutAQuietFrame) {
    // Equal minimum and maximum leave each draw a single outcome, so no script is needed. A burst
    // starting at 0.25 would end at 0.75, but the next one starts at 0.5 and moves the end to 1.0,
    // and so on frame after frame.
    Load(R"("minTimeBetweenBursts": 0.25, "maxTimeBetweenBursts": 0.25,
            "minBurstDuration": 0.5, "maxBurstDuration": 0.5)");
    StepTo(0.25);
    ASSERT_FLOAT_EQ(Grain(), 0.4f);
    for (int i = 0; i < 20; ++i) {
        Step(kFrame);
        SCOPED_TRACE(Now());
        EXPECT_FLOAT_EQ(Grain(), 0.4f);
        EXPECT_GT(noise->BurstEndTime(), 0.f);
    }
}

TEST_F(ScreenNoiseTest, TimeScaleZeroHoldsTheBursts) {
    Load("", {1.0, 0.5, 5.0});
    World().SetTimeScale(0.f);
    // Counts frames instead of using StepTo, which waits for the very clock that a scale of 0 is
    // meant to stop. The 40 frames add up to 10 seconds, far past the scripted gap of 1.
    for (int i = 0; i < 40; ++i) Step(kFrame);
    EXPECT_FLOAT_EQ(Grain(), 0.08f);
}

// ---------------------------------------------------------------- the VHS switch

std::string VhsScene(const std::string& features) {
    return R"({
      "assets": [
        { "name": "Bloom", "type": "RenderFeature" },
        { "name": "Vhs1", "type": "VhsRenderFeature" },
        { "name": "Vhs2", "type": "VhsRenderFeature" },
        { "name": "Data", "type": "RendererData", "fields": { "rendererFeatures": )" +
           features + R"( } } ],
      "objects": [ { "name": "Menu", "components": [
        { "type": "VhsRemover", "fields": { "rendererData": { "asset": "Data" } } } ] } ] })";
}

// Fixture for the switch; its feature list is passed as JSON array text so that a test can choose
// the order and include null entries.
class VhsRemoverTest : public test::WorldTest {
protected:
    void Load(const std::string& features) {
        ASSERT_EQ(LoadScene(VhsScene(features)), "");
        remover = World().FindAny("Menu")->GetComponent<VhsRemover>();
        data = static_cast<engine::RendererData*>(World().FindAsset("Data"));
    }
    // The cast is unchecked, so name must be one of the render feature assets of VhsScene.
    engine::RenderFeature* Feature(const char* name) {
        return static_cast<engine::RenderFeature*>(World().FindAsset(name));
    }
    VhsRemover* remover = nullptr;
    engine::RendererData* data = nullptr;
};

TEST_F(VhsRemoverTest, OnlyTheFirstVhsFeatureIsSwitchedAndEachSwitchMarksTheDataChanged) {
    Load(R"([ { "asset": "Bloom" }, null, { "asset": "Vhs1" }, { "asset": "Vhs2" } ])");
    remover->RemoveVhsEffect();
    EXPECT_FALSE(Feature("Vhs1")->isActive);
    EXPECT_TRUE(Feature("Vhs2")->isActive);
    EXPECT_TRUE(Feature("Bloom")->isActive);
    // The dirty count rises once per switch, even when the state does not change: two removals and
    // one enabling give 3.
    EXPECT_EQ(data->DirtyCount(), 1);
    remover->RemoveVhsEffect();
    EXPECT_FALSE(Feature("Vhs1")->isActive);
    EXPECT_EQ(CountLogs(LogLevel::Info, "Morvex отключён!"), 2);
    remover->EnableVhsEffect();
    EXPECT_TRUE(Feature("Vhs1")->isActive);
    EXPECT_EQ(CountLogs(LogLevel::Info, "Morvex включён!"), 1);
    EXPECT_EQ(data->DirtyCount(), 3);
}

TEST_F(VhsRemoverTest, WithoutAVhsFeatureRemovalWarnsAndEnablingIsSilent) {
    Load(R"([ { "asset": "Bloom" } ])");
    remover->RemoveVhsEffect();
    remover->EnableVhsEffect();
    EXPECT_EQ(CountLogs(LogLevel::Warning, "Morvex не найден!"), 1);
    // The text is matched as a part of the message, so this rules out both the switched-off and
    // the switched-on line.
    EXPECT_EQ(CountLogs(LogLevel::Info, "Morvex"), 0) << LogText();
    EXPECT_TRUE(Feature("Bloom")->isActive);
    EXPECT_EQ(data->DirtyCount(), 0);
}

TEST_F(VhsRemoverTest, WithoutRendererDataNothingChanges) {
    Load(R"([ { "asset": "Vhs1" } ])");
    // Clears only the component's reference; the fixture keeps its own pointer to the asset, so
    // the dirty count can still be read.
    remover->rendererData.reset();
    remover->RemoveVhsEffect();
    remover->EnableVhsEffect();
    EXPECT_TRUE(Feature("Vhs1")->isActive);
    EXPECT_EQ(data->DirtyCount(), 0);
}

}  // namespace
