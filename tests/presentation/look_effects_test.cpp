/*
 * Tests for effects that change how objects look: a shimmering colour, a glow switched on and off,
 * scrolling fog layers and a sprite that is drawn last. Scenes are built from JSON text, and the
 * components act partly while the scene loads and partly frame by frame, so some checks come
 * before any step. Random choices are scripted where a result depends on them. Where a component
 * changes a material, the tests also check that the shared asset stays as it was.
 */
#include <gtest/gtest.h>

#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/ui.h"
#include "presentation/look_effects.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::Color;
using engine::LogLevel;
using engine::Material;
using presentation::AlwaysVisibleSprite;
using presentation::ColorShimmer;
using presentation::DualFog;
using presentation::EmissionControl;

// Quarter seconds add up without rounding, so four frames complete a 1 s transition exactly and a
// check can sit on its last frame.
constexpr float kFrame = 0.25f;

class LookEffectsTest : public test::WorldTest {};

// Allows 1e-5 per channel for blended values. Where the exact end value matters, the tests compare
// single channels with EXPECT_EQ instead.
void ExpectColor(const Color& actual, const Color& expected) {
    EXPECT_NEAR(actual.r, expected.r, 1e-5f);
    EXPECT_NEAR(actual.g, expected.g, 1e-5f);
    EXPECT_NEAR(actual.b, expected.b, 1e-5f);
    EXPECT_NEAR(actual.a, expected.a, 1e-5f);
}

// ---------------------------------------------------------------- ColorShimmer

class ColorShimmerTest : public test::WorldTest {
protected:
    // The draws are scripted before the scene loads because the shimmer picks its first target,
    // and so uses its first draws, during loading. graphic may hold several components joined by
    // commas; image is of use only if one of them is an Image.
    void Load(const std::string& fields, const std::string& graphic = R"({ "type": "Image" })",
              std::initializer_list<double> draws = {}) {
        World().GetRandom().Script(draws);
        ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Glow", "components": [ )" + graphic +
                            R"(, { "type": "ColorShimmer", "fields": { )" + fields + R"( } } ] } ] })"),
                  "");
        go = World().FindAny("Glow");
        shimmer = go->GetComponent<ColorShimmer>();
        image = go->GetComponent<engine::Image>();
    }
    engine::SceneObject* go = nullptr;
    ColorShimmer* shimmer = nullptr;
    engine::Image* image = nullptr;
};

// The warning and the switching off happen while the scene loads, before any frame. The 2 s at the
// end make later frames run with no graphic to write to.
TEST_F(ColorShimmerTest, WithoutAGraphicItWarnsAndSwitchesItselfOff) {
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Bare", "components": [ { "type": "ColorShimmer" } ] } ] })"), "");
    EXPECT_EQ(CountLogs(LogLevel::Warning, "ColorShimmer: На объекте Bare"), 1) << LogText();
    EXPECT_FALSE(World().FindAny("Bare")->GetComponent<ColorShimmer>()->Enabled());
    StepFor(2.f, kFrame);
}

TEST_F(ColorShimmerTest, ListedColoursCycleInOrderFromTheGraphicsOwnColour) {
    // Equal minimum and maximum fix each transition at 1 s. At 1.5 s the colour is halfway from
    // red to blue, (0.5, 0, 0.5), and at 3 s the list has wrapped round to red.
    Load(R"("useRandomColors": false, "colors": [[1, 0, 0], [0, 0, 1]], "minDuration": 1, "maxDuration": 1)");
    struct Row {
        float at;
        Color color;
    };
    std::vector<Row> rows = {
        {0.5f, {1.f, 0.5f, 0.5f, 1.f}},  // halfway from white to red
        {1.0f, engine::red},
        {1.5f, {0.5f, 0.f, 0.5f, 1.f}},
        {2.0f, engine::blue},
        {3.0f, engine::red},
        {4.0f, engine::blue},
    };
    // The loop only steps forward, so the rows have to stand in rising order of time.
    for (auto& row : rows) {
        while (World().GetTime().time < row.at) Step(kFrame);
        SCOPED_TRACE(row.at);
        ExpectColor(image->color, row.color);
    }
}

TEST_F(ColorShimmerTest, AnEmptyListFallsBackToRandomColours) {
    // hue 0, saturation 1, value 1: red; then a 1 s transition.
    Load(R"("useRandomColors": false, "colors": [])", R"({ "type": "Image" })", {0.0, 1.0, 1.0, 1.0});
    // No frame has run yet: the first target is known as soon as the scene is loaded.
    ExpectColor(shimmer->TargetColor(), engine::red);
    StepFor(1.f, kFrame);
    ExpectColor(image->color, engine::red);
}

// With no duration to divide by, each frame writes its target in full and picks the next one. The
// fourth frame wraps from blue to red.
TEST_F(ColorShimmerTest, ZeroDurationsJumpToANewTargetEachFrame) {
    Load(
        R"("useRandomColors": false, "colors": [[1, 0, 0], [0, 1, 0], [0, 0, 1]], "minDuration": 0, "maxDuration": 0)");
    std::vector<Color> expected = {engine::red, engine::green, engine::blue, engine::red};
    for (size_t i = 0; i < expected.size(); ++i) {
        Step(kFrame);
        SCOPED_TRACE(i);
        ExpectColor(image->color, expected[i]);
    }
}

TEST_F(ColorShimmerTest, EachTransitionEndsExactlyOnItsTarget) {
    // 0.15 + (0.7 - 0.15) in float is 0.69999993, not 0.7.
    for (bool keepAlpha : {true, false}) {
        SCOPED_TRACE(keepAlpha ? "alpha kept" : "alpha blended");
        ResetWorld();
        Load(std::string(R"("useRandomColors": false, "colors": [[0.7, 0.7, 0.7, 0.7]], "minDuration": 0.5,
                 "maxDuration": 0.5, "keepAlpha": )") +
                 (keepAlpha ? "true" : "false"),
             R"({ "type": "Image", "fields": { "color": [0.15, 0.15, 0.15, 0.15] } })");
        Step(kFrame);
        Step(kFrame);  // the frame that completes the transition
        EXPECT_EQ(image->color.r, 0.7f);
        EXPECT_EQ(image->color.g, 0.7f);
        EXPECT_EQ(image->color.b, 0.7f);
        EXPECT_EQ(image->color.a, keepAlpha ? 0.15f : 0.7f);
    }
}

// After the first frame green is the target and the place in the list is at blue, index 2. A list
// of one entry leaves that index out of range, so the next pick goes back to index 0. Green was
// already chosen and is still reached first.
TEST_F(ColorShimmerTest, AListShortenedWhileRunningStartsOverFromItsFirstEntry) {
    Load(
        R"("useRandomColors": false, "colors": [[1, 0, 0], [0, 1, 0], [0, 0, 1]], "minDuration": 0, "maxDuration": 0)");
    Step(kFrame);  // red reached, green is next and blue after it
    ExpectColor(shimmer->TargetColor(), engine::green);
    shimmer->colors = {engine::red};
    Step(kFrame);
    ExpectColor(image->color, engine::green);
    ExpectColor(shimmer->TargetColor(), engine::red);
    Step(kFrame);
    ExpectColor(image->color, engine::red);
}

// The middle key sets the blend factor to 2 or -1 at half time. Clamped to 0..1, that gives the
// pure target or the pure start colour; unclamped, a factor of 2 would take green from 1 to -1.
TEST_F(ColorShimmerTest, AnOvershootingCurveIsClampedToTheStartToTargetRange) {
    struct Row {
        const char* curve;
        Color atHalf;
    };
    std::vector<Row> rows = {
        {"[[0, 0], [0.5, 2], [1, 1]]", engine::red},     // above 1: the target
        {"[[0, 0], [0.5, -1], [1, 1]]", engine::white},  // below 0: the start
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.curve);
        ResetWorld();
        Load(std::string(
                 R"("useRandomColors": false, "colors": [[1, 0, 0]], "minDuration": 1, "maxDuration": 1, "easing": )") +
             row.curve);
        // A single half-second frame lands right on the middle key of the curve.
        Step(0.5f);
        ExpectColor(image->color, row.atHalf);
    }
}

// The target has alpha 1, yet the image keeps its 0.2 and later the 0.7 written from outside,
// because each write takes alpha from the graphic as it then stands.
TEST_F(ColorShimmerTest, AlphaIsKeptForOtherWritersOrBlendedTowardTheTarget) {
    Load(R"("useRandomColors": false, "colors": [[1, 0, 0, 1]], "minDuration": 1, "maxDuration": 1)",
         R"({ "type": "Image", "fields": { "color": [1, 1, 1, 0.2] } })");
    Step(kFrame);
    EXPECT_FLOAT_EQ(image->color.a, 0.2f);
    image->color.a = 0.7f;  // another component fades it meanwhile
    Step(kFrame);
    EXPECT_FLOAT_EQ(image->color.a, 0.7f);

    ResetWorld();
    // The draws are hue, saturation, value and duration, in that order. A random target has alpha
    // 1, so halfway the image is at 0.2 + 0.5 * 0.8 = 0.6.
    Load(R"("keepAlpha": false, "minDuration": 1, "maxDuration": 1)",
         R"({ "type": "Image", "fields": { "color": [1, 1, 1, 0.2] } })", {0.5, 0.75, 0.9, 1.0});
    Step(0.5f);
    EXPECT_NEAR(image->color.a, 0.6f, 1e-5f);
    Step(0.5f);
    EXPECT_NEAR(image->color.a, 1.f, 1e-5f);
    StepFor(3.f, kFrame);
    EXPECT_NEAR(image->color.a, 1.f, 1e-5f);
}

// In the second scene the image starts white and the sprite black, and both must arrive at the
// same green.
TEST_F(ColorShimmerTest, ASpriteAloneIsColouredAndBothAreWhenBothExist) {
    Load(R"("useRandomColors": false, "colors": [[0, 1, 0]], "minDuration": 1, "maxDuration": 1)",
         R"({ "type": "SpriteRenderer" })");
    StepFor(1.f, kFrame);
    ExpectColor(go->GetComponent<engine::SpriteRenderer>()->color, engine::green);

    ResetWorld();
    Load(R"("useRandomColors": false, "colors": [[0, 1, 0]], "minDuration": 1, "maxDuration": 1)",
         R"({ "type": "Image" }, { "type": "SpriteRenderer", "fields": { "color": [0, 0, 0, 1] } })");
    StepFor(1.f, kFrame);
    ExpectColor(image->color, engine::green);
    ExpectColor(go->GetComponent<engine::SpriteRenderer>()->color, engine::green);
}

// Frames still run here, but the transition goes by scaled time and so makes no progress.
TEST_F(ColorShimmerTest, TimeScaleZeroStandsStill) {
    Load(R"("useRandomColors": false, "colors": [[1, 0, 0]], "minDuration": 1, "maxDuration": 1)");
    World().SetTimeScale(0.f);
    StepFor(2.f, kFrame);
    ExpectColor(image->color, engine::white);
}

// ---------------------------------------------------------------- EmissionControl

class EmissionControlTest : public test::WorldTest {
protected:
    // A and B use the same Lamp asset, so a write to the asset instead of A's own copy would reach
    // B too. The keyword already on it lets a test see that switching the glow off removes no
    // other keyword.
    void SetUp() override {
        ASSERT_EQ(LoadScene(R"({
          "assets": [ { "name": "Lamp", "type": "Material", "fields": { "keywords": ["_NORMALMAP"] } } ],
          "objects": [
            { "name": "A", "components": [ { "type": "MeshRenderer", "fields": { "materials": [ { "asset": "Lamp" } ] } },
                { "type": "EmissionControl", "fields": { "emissionColor": [2, 1, 0.5, 1], "intensity": 2 } } ] },
            { "name": "B", "components": [ { "type": "MeshRenderer", "fields": { "materials": [ { "asset": "Lamp" } ] } } ] },
            { "name": "Bare", "components": [ { "type": "EmissionControl" } ] } ] })"),
                  "");
        a = World().FindAny("A")->GetComponent<EmissionControl>();
        shared = static_cast<Material*>(World().FindAsset("Lamp"));
    }
    EmissionControl* a = nullptr;
    Material* shared = nullptr;
};

TEST_F(EmissionControlTest, GlowGoesToTheRenderersOwnInstanceOnly) {
    Material* mat = a->GetMaterialInstance();
    ASSERT_NE(mat, nullptr);
    EXPECT_NE(mat, shared);
    EXPECT_FALSE(mat->IsKeywordEnabled("_EMISSION"));  // creation only takes the material
    a->EnableEmission();
    EXPECT_TRUE(mat->IsKeywordEnabled("_EMISSION"));
    // Intensity multiplies all four channels, alpha included: (2, 1, 0.5, 1) * 2 = (4, 2, 1, 2).
    ExpectColor(mat->GetColor(EmissionControl::EmissionColorId), {4.f, 2.f, 1.f, 2.f});
    EXPECT_FALSE(shared->IsKeywordEnabled("_EMISSION"));
    EXPECT_EQ(World().FindAny("B")->GetComponent<engine::MeshRenderer>()->GetSharedMaterial(), shared);
    a->DisableEmission();
    EXPECT_FALSE(mat->IsKeywordEnabled("_EMISSION"));
    EXPECT_TRUE(mat->IsKeywordEnabled("_NORMALMAP"));
    ExpectColor(mat->GetColor(EmissionControl::EmissionColorId), engine::black);
}

// The keyword depends on the call and not on the brightness, so code that reads it sees the glow
// as on even when it adds nothing.
TEST_F(EmissionControlTest, ZeroIntensityTurnsTheKeywordOnWithAClearColour) {
    a->intensity = 0.f;
    a->EnableEmission();
    EXPECT_TRUE(a->GetMaterialInstance()->IsKeywordEnabled("_EMISSION"));
    ExpectColor(a->GetMaterialInstance()->GetColor(EmissionControl::EmissionColorId), {0.f, 0.f, 0.f, 0.f});
}

// The unchanged log count shows that a missing renderer is passed over in silence, while
// ColorShimmer warns about a missing graphic.
TEST_F(EmissionControlTest, WithoutARendererBothDoNothing) {
    auto* bare = World().FindAny("Bare")->GetComponent<EmissionControl>();
    size_t before = logs.size();
    bare->EnableEmission();
    bare->DisableEmission();
    EXPECT_EQ(bare->GetMaterialInstance(), nullptr);
    EXPECT_EQ(logs.size(), before);
}

// ---------------------------------------------------------------- DualFog

TEST_F(LookEffectsTest, DualFogScrollsEachLayerWithoutWrapping) {
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
        { "name": "Back", "components": [ { "type": "RawImage", "fields": { "uvRect": [0.5, 0, 2, 1] } } ] },
        { "name": "Front", "components": [ { "type": "RawImage" } ] },
        { "name": "Fog", "components": [ { "type": "DualFog", "fields": {
            "fogBack": { "object": "Canvas/Back" }, "fogFront": { "object": "Canvas/Front" },
            "backSpeed": [-0.5, 0.25], "frontSpeed": [1, -1] } } ] },
        { "name": "BackOnly", "components": [ { "type": "DualFog", "fields": {
            "fogBack": { "object": "Canvas/Back" }, "backSpeed": [0, 0] } } ] } ] } ] })"),
              "");
    auto* back = World().FindAny("Canvas/Back")->GetComponent<engine::RawImage>();
    auto* front = World().FindAny("Canvas/Front")->GetComponent<engine::RawImage>();
    // After 2 s the front layer has moved by (1, -1) * 2. The first fog alone would have put the
    // back layer at 0.5 - 0.5 * 2 = -0.5.
    StepFor(2.f, kFrame);
    // The second fog holds the back layer still, but writes its own start rectangle after the first.
    EXPECT_FLOAT_EQ(back->uvRect.x, 0.5f);
    EXPECT_FLOAT_EQ(front->uvRect.x, 2.f);
    EXPECT_FLOAT_EQ(front->uvRect.y, -2.f);
    EXPECT_FLOAT_EQ(front->uvRect.width, 1.f);
    World().FindAny("Canvas/BackOnly")->SetActive(false);
    // Two more seconds at speed 1 take the front layer's x from 2 to 4.
    StepFor(2.f, kFrame);
    EXPECT_FLOAT_EQ(front->uvRect.x, 4.f);  // past 1: not wrapped
    World().SetTimeScale(0.f);
    StepFor(1.f, kFrame);
    EXPECT_FLOAT_EQ(front->uvRect.x, 4.f);
}

// ---------------------------------------------------------------- AlwaysVisibleSprite

TEST_F(LookEffectsTest, AlwaysVisibleSpriteDrawsLastAndFacesTheCameraDirection) {
    ASSERT_EQ(LoadScene(R"({
      "assets": [ { "name": "SpriteMat", "type": "Material" } ],
      "objects": [
        { "name": "Cam", "position": [0, 0, -10], "rotation": [0, 90, 0], "components": [ { "type": "Camera", "fields": { "main": true } } ] },
        { "name": "Ghost", "position": [5, 0, 0], "components": [
            { "type": "SpriteRenderer", "fields": { "materials": [ { "asset": "SpriteMat" } ] } },
            { "type": "AlwaysVisibleSprite" } ] },
        { "name": "Still", "components": [ { "type": "AlwaysVisibleSprite", "fields": { "faceCamera": false, "sortingOrder": 5 } } ] } ] })"),
              "");
    auto* ghost = World().FindAny("Ghost");
    auto* sprite = ghost->GetComponent<engine::SpriteRenderer>();
    // Read before the first step: the order and the material are set up while the scene loads.
    EXPECT_EQ(sprite->sortingOrder, 9999);
    // Asked before the test's own GetMaterial call, so it shows that the component made the
    // instance itself.
    ASSERT_TRUE(sprite->HasInstance(0));
    EXPECT_EQ(sprite->GetMaterial()->renderQueue, 4000);
    // The shared asset keeps its queue; a change there would also move other renderers that use
    // it.
    EXPECT_EQ(static_cast<Material*>(World().FindAsset("SpriteMat"))->renderQueue, 2000);
    Step();
    // The camera is turned 90 degrees about y and looks along +x, and Ghost takes over that
    // direction. Turning by the line from the camera's position to Ghost would give about (0.45,
    // 0, 0.89) instead.
    glm::vec3 f = ghost->GetTransform().Forward();
    EXPECT_NEAR(f.x, 1.f, 1e-5f);
    EXPECT_NEAR(f.z, 0.f, 1e-5f);
    auto* still = World().FindAny("Still");
    EXPECT_EQ(still->GetComponent<engine::SpriteRenderer>()->sortingOrder, 5);  // added as required
    // With faceCamera off, Still keeps its unturned forward of +z.
    EXPECT_NEAR(still->GetTransform().Forward().z, 1.f, 1e-5f);
}

// With no camera there is no direction to take over, so the rotation stays as loaded, but the
// sorting order is still set.
TEST_F(LookEffectsTest, AlwaysVisibleSpriteWithoutACameraNeverTurns) {
    ASSERT_EQ(
        LoadScene(R"({ "objects": [ { "name": "Ghost", "components": [ { "type": "AlwaysVisibleSprite" } ] } ] })"),
        "");
    Step();
    auto* ghost = World().FindAny("Ghost");
    EXPECT_EQ(ghost->GetComponent<engine::SpriteRenderer>()->sortingOrder, 9999);
    EXPECT_NEAR(ghost->GetTransform().Forward().z, 1.f, 1e-5f);
}

}  // namespace
