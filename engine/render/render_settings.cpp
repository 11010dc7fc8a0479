#include "engine/render/render_settings.h"

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/files/scene_file.h"

namespace engine {

void RenderFeature::Reflect(Reflector<RenderFeature>& r) { r.Field("isActive", &RenderFeature::isActive); }

void VhsRenderFeature::Reflect(Reflector<VhsRenderFeature>& r) { r.Field("isActive", &VhsRenderFeature::isActive); }

void RendererData::Reflect(Reflector<RendererData>& r) { r.Field("rendererFeatures", &RendererData::rendererFeatures); }

namespace {

FieldError ReadRenderSettings(const Json& j, SceneLoad& load) {
    if (!j.is_object()) return ExpectedType("an object of render settings", j);
    // Read into a copy first, so a bad value changes nothing.
    struct Read {
        bool fog = false;
        FogMode fogMode = FogMode::ExponentialSquared;
        Color fogColor{0.5f, 0.5f, 0.5f, 1.f};
        float fogDensity = 0.01f;
        float fogStartDistance = 0.f;
        float fogEndDistance = 300.f;
        Ref<Material> skybox;
    } s;
    for (auto& [k, v] : j.items()) {
        FieldError e;
        if (k == "fog")
            e = FieldCodec<bool>::Read(v, s.fog, load.ctx);
        else if (k == "fogMode")
            e = FieldCodec<FogMode>::Read(v, s.fogMode, load.ctx);
        else if (k == "fogColor")
            e = FieldCodec<Color>::Read(v, s.fogColor, load.ctx);
        else if (k == "fogDensity")
            e = FieldCodec<float>::Read(v, s.fogDensity, load.ctx);
        else if (k == "fogStartDistance")
            e = FieldCodec<float>::Read(v, s.fogStartDistance, load.ctx);
        else if (k == "fogEndDistance")
            e = FieldCodec<float>::Read(v, s.fogEndDistance, load.ctx);
        else if (k == "skybox")
            e = FieldCodec<Ref<Material>>::Read(v, s.skybox, load.ctx);
        else
            return "unknown key \"" + k + "\"";
        if (!e.empty()) return k + ": " + e;
    }
    World* world = &load.world;
    load.beforeAwake.push_back([world, s] {
        auto& rs = RenderSettings::Of(*world);
        rs.fog = s.fog;
        rs.fogMode = s.fogMode;
        rs.fogColor = s.fogColor;
        rs.fogDensity = s.fogDensity;
        rs.fogStartDistance = s.fogStartDistance;
        rs.fogEndDistance = s.fogEndDistance;
        rs.skybox = s.skybox;
    });
    return {};
}

}  // namespace

void RegisterRenderSettingsTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterMaterialTypes();
    Register<RenderFeature>("RenderFeature");
    Register<VhsRenderFeature>("VhsRenderFeature");
    Register<RendererData>("RendererData");
    RegisterSceneSection("renderSettings", ReadRenderSettings);
}

}  // namespace engine
