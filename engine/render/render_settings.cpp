/*
 * Loads the scene's fog and skybox settings and makes the render feature types known to the
 * registry. The section reader checks every key at load time but only queues the result, which
 * reaches the world's settings when the `beforeAwake` actions run.
 */
#include "engine/render/render_settings.h"

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/files/scene_file.h"

namespace engine {

void RenderFeature::Reflect(Reflector<RenderFeature>& r) { r.Field("isActive", &RenderFeature::isActive); }

void VhsRenderFeature::Reflect(Reflector<VhsRenderFeature>& r) { r.Field("isActive", &VhsRenderFeature::isActive); }

void RendererData::Reflect(Reflector<RendererData>& r) { r.Field("rendererFeatures", &RendererData::rendererFeatures); }

namespace {

// Starts from the defaults, so a key that is left out resets that setting rather than keeping the
// world's current value. Errors are prefixed with the key that caused them.
LoadError ReadRenderSettings(const Json& j, SceneLoad& load) {
    if (!j.is_object()) return ExpectedType("an object of render settings", j);
    // Read into a copy first, so a bad value changes nothing.
    RenderSettingsValues s;
    for (auto& [k, v] : j.items()) {
        LoadError e;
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
        if (e.Failed()) return k + ": " + e;
    }
    World* world = &load.world;
    // The values are captured by copy because `s` ends with this call. Assigning through the base
    // type replaces the settings alone and keeps the module's environment update count.
    load.beforeAwake.push_back([world, s] { static_cast<RenderSettingsValues&>(RenderSettings::Of(*world)) = s; });
    return {};
}

}  // namespace

void RegisterRenderSettingsTypes() {
    RegisterMaterialTypes();
    Register<RenderFeature>("RenderFeature");
    Register<VhsRenderFeature>("VhsRenderFeature");
    Register<RendererData>("RendererData");
    RegisterSceneSection("renderSettings", ReadRenderSettings);
}

}  // namespace engine
