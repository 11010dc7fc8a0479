/*
 * Checks materials, animation curves, render settings, renderer features and raw images, mostly as
 * a JSON scene describes them. Material properties are reached through integer ids that
 * PropertyToID gives out for names. Assets are shared by name, and a renderer makes its own copy
 * of a material when asked for it, so the cases follow which object a change lands on. Bad fields
 * must come back as error text from the load.
 */
#include <gtest/gtest.h>

#include "engine/core/curve.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"
#include "engine/ui/raw_image.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::Material;

TEST(MaterialIds, OneNameGivesOneIdAndBack) {
    int a = Material::PropertyToID("_TestColorA");
    int b = Material::PropertyToID("_TestColorB");
    EXPECT_NE(a, b);
    EXPECT_EQ(Material::PropertyToID("_TestColorA"), a);
    EXPECT_EQ(Material::PropertyName(b), "_TestColorB");
    // A number that was never given out as an id yields an empty name rather than a failure.
    EXPECT_EQ(Material::PropertyName(-1), "");
}

TEST(AnimationCurveTest, LinearBetweenKeysAndFlatOutside) {
    engine::AnimationCurve c{{{0.f, 0.f}, {0.5f, 2.f}, {1.f, 1.f}}};
    struct Row {
        float t, v;
    };
    // At 0.25, midway between the keys at 0 and 0.5, the value is midway between 0 and 2, so 1; at
    // 0.75 it is midway between 2 and 1, so 1.5. Times -1 and 2 lie outside and take the value of
    // the nearest end key.
    for (auto row : std::vector<Row>{{-1.f, 0.f}, {0.25f, 1.f}, {0.5f, 2.f}, {0.75f, 1.5f}, {2.f, 1.f}}) {
        SCOPED_TRACE(row.t);
        EXPECT_FLOAT_EQ(c.Evaluate(row.t), row.v);
    }
    // A curve without keys evaluates to 0.
    EXPECT_FLOAT_EQ(engine::AnimationCurve{}.Evaluate(0.5f), 0.f);
}

class MaterialSceneTest : public test::WorldTest {};

TEST_F(MaterialSceneTest, SceneMaterialsCarryTheirPropertiesAndRenderersGetInstancesOfTheirOwn) {
    // Both renderers refer to Wall, and A also has a null second slot, so sharing and empty slots
    // are covered together.
    ASSERT_EQ(LoadScene(R"({
      "assets": [
        { "name": "Grain", "type": "Texture", "fields": { "width": 64 } },
        { "name": "Wall", "type": "Material", "fields": { "shader": "Lit", "renderQueue": 2450,
            "floats": { "_Gloss": 0.5 }, "colors": { "_Color": [1, 0, 0] }, "textures": { "_MainTex": { "asset": "Grain" } },
            "keywords": ["_FOG"] } } ],
      "objects": [
        { "name": "A", "components": [ { "type": "MeshRenderer", "fields": { "materials": [ { "asset": "Wall" }, null ] } } ] },
        { "name": "B", "components": [ { "type": "MeshRenderer", "fields": { "materials": [ { "asset": "Wall" } ] } } ] } ] })"),
              "");
    // The unchecked cast is valid because the scene above declares Wall with type Material.
    auto* wall = static_cast<Material*>(World().FindAsset("Wall"));
    EXPECT_EQ(wall->renderQueue, 2450);
    EXPECT_FLOAT_EQ(wall->GetFloat(Material::PropertyToID("_Gloss")), 0.5f);
    // The scene gives just three components, and the colour must still equal engine::red.
    EXPECT_EQ(wall->GetColor(Material::PropertyToID("_Color")), engine::red);
    EXPECT_EQ(wall->GetTexture(Material::PropertyToID("_MainTex")), World().FindAsset("Grain"));
    EXPECT_TRUE(wall->IsKeywordEnabled("_FOG"));

    auto* a = World().FindAny("A")->GetComponent<engine::MeshRenderer>();
    auto* b = World().FindAny("B")->GetComponent<engine::MeshRenderer>();
    Material* inst = a->GetMaterial();
    ASSERT_NE(inst, nullptr);
    EXPECT_NE(inst, wall);
    EXPECT_EQ(a->GetMaterial(), inst);  // asked again: the same instance
    // The null slot keeps its place in the list, so indices go on matching the scene.
    EXPECT_EQ(a->GetMaterials().size(), 2u);
    EXPECT_FALSE(a->GetMaterials()[1]);
    EXPECT_EQ(inst->name, "Wall (Instance)");
    // These changes go to A's instance; the shared asset must keep 0.5 and its keyword, or
    // everything else using Wall would change too.
    inst->SetFloat(Material::PropertyToID("_Gloss"), 0.9f);
    inst->DisableKeyword("_FOG");
    EXPECT_FLOAT_EQ(wall->GetFloat(Material::PropertyToID("_Gloss")), 0.5f);
    EXPECT_TRUE(wall->IsKeywordEnabled("_FOG"));
    EXPECT_EQ(b->GetSharedMaterial(), wall);
    // B was never asked for a material of its own, so it still uses the shared asset and has made
    // no copy.
    EXPECT_FALSE(b->HasInstance(0));
}

TEST_F(MaterialSceneTest, BadMaterialFieldsNameTheAssetAndTheProperty) {
    std::string err = LoadScene(
        R"({ "assets": [ { "name": "Wall", "type": "Material", "fields": { "floats": { "_Gloss": "shiny" } } } ] })");
    // Searching for pieces leaves the wording free, as long as the asset and the property are both
    // named.
    EXPECT_NE(err.find("asset \"Wall\""), std::string::npos) << err;
    EXPECT_NE(err.find("_Gloss"), std::string::npos) << err;
}

TEST_F(MaterialSceneTest, RenderSettingsComeFromTheSceneAndABadKeyIsAnError) {
    ASSERT_EQ(LoadScene(R"({ "assets": [ { "name": "Sky", "type": "Material" } ],
      "renderSettings": { "fog": true, "fogMode": "Linear", "fogColor": [0.1, 0.2, 0.3], "fogStartDistance": 5,
                          "fogEndDistance": 40, "fogDensity": 0.2, "skybox": { "asset": "Sky" } } })"),
              "");
    // Held by reference, so that the last check reads the live settings after the failed load.
    auto& rs = engine::RenderSettings::Of(World());
    EXPECT_TRUE(rs.fog);
    EXPECT_EQ(rs.fogMode, engine::FogMode::Linear);
    EXPECT_FLOAT_EQ(rs.fogColor.g, 0.2f);
    EXPECT_FLOAT_EQ(rs.fogEndDistance, 40.f);
    EXPECT_EQ(rs.skybox.get(), World().FindAsset("Sky"));

    // The second argument sets the file name that the error must carry.
    std::string err = LoadScene(R"({ "renderSettings": { "fogg": true } })", "bad.scene.json");
    EXPECT_NE(err.find("bad.scene.json"), std::string::npos) << err;
    EXPECT_NE(err.find("fogg"), std::string::npos) << err;
    EXPECT_TRUE(rs.fog);  // a failed load changes nothing
}

TEST_F(MaterialSceneTest, RendererDataFindsTheFirstFeatureOfAType) {
    ASSERT_EQ(LoadScene(R"({ "assets": [
        { "name": "Plain", "type": "RenderFeature" },
        { "name": "Vhs", "type": "VhsRenderFeature", "fields": { "isActive": false } },
        { "name": "Data", "type": "RendererData", "fields": { "rendererFeatures": [ null, { "asset": "Plain" }, { "asset": "Vhs" } ] } } ] })"),
              "");
    auto* data = static_cast<engine::RendererData*>(World().FindAsset("Data"));
    // The search follows list order and steps over the null entry. Plain is the first
    // RenderFeature; the search for a VhsRenderFeature passes it by and reaches Vhs.
    EXPECT_EQ(data->FindFeature<engine::RenderFeature>(), World().FindAsset("Plain"));
    auto* vhs = data->FindFeature<engine::VhsRenderFeature>();
    ASSERT_EQ(vhs, World().FindAsset("Vhs"));
    // An inactive feature is found all the same, so callers have to look at isActive themselves.
    EXPECT_FALSE(vhs->isActive);
}

TEST_F(MaterialSceneTest, RawImageReadsItsRectangle) {
    ASSERT_EQ(
        LoadScene(
            R"({ "objects": [ { "name": "Fog", "components": [ { "type": "RawImage", "fields": { "uvRect": [0.1, 0.2, 3, 4] } } ] } ] })"),
        "");
    auto* img = World().FindAny("Fog")->GetComponent<engine::RawImage>();
    // The second number of the array is y and the fourth is the height.
    EXPECT_FLOAT_EQ(img->uvRect.y, 0.2f);
    EXPECT_FLOAT_EQ(img->uvRect.height, 4.f);
    // A rectangle with too few numbers is refused, not filled up with defaults.
    EXPECT_NE(
        LoadScene(
            R"({ "objects": [ { "name": "Fog", "components": [ { "type": "RawImage", "fields": { "uvRect": [0.1] } } ] } ] })"),
        "");
}

}  // namespace
