#pragma once
// Render settings of the world (fog, skybox) and the render pipeline's renderer data, whose list of
// render features is found by type and switched active or inactive. Nothing is drawn: the data is
// what components change and tests read.
#include <vector>

#include "engine/core/scene.h"
#include "engine/render/material.h"

namespace engine {

enum class FogMode { Linear, Exponential, ExponentialSquared };

template <>
struct EnumNames<FogMode> {
    static constexpr const char* const names[] = {"Linear", "Exponential", "ExponentialSquared"};
    static constexpr int count = 3;
};

// What a scene's "renderSettings" sets; a key it leaves out takes the default here.
struct RenderSettingsValues {
    bool fog = false;
    FogMode fogMode = FogMode::ExponentialSquared;
    Color fogColor{0.5f, 0.5f, 0.5f, 1.f};
    float fogDensity = 0.01f;
    float fogStartDistance = 0.f;
    float fogEndDistance = 300.f;
    Ref<Material> skybox;
};

// The world's render settings (scene key "renderSettings": fog, fogMode, fogColor, fogDensity,
// fogStartDistance, fogEndDistance, skybox).
class RenderSettings final : public WorldModule, public RenderSettingsValues {
public:
    explicit RenderSettings(World&) {}
    static RenderSettings& Of(World& w) { return w.Module<RenderSettings>(); }

    // Recomputes the environment lighting from the skybox (here: counted, nothing is drawn).
    void UpdateEnvironment() { ++environmentUpdates_; }
    int EnvironmentUpdates() const { return environmentUpdates_; }

private:
    int environmentUpdates_ = 0;
};

// A render feature of the pipeline (scene asset types "RenderFeature" and the VHS post effect's
// "VhsRenderFeature").
class RenderFeature : public Asset {
public:
    bool isActive = true;
    void SetActive(bool on) { isActive = on; }
    static void Reflect(Reflector<RenderFeature>& r);
};

class VhsRenderFeature : public RenderFeature {
public:
    static void Reflect(Reflector<VhsRenderFeature>& r);
};

// Scene asset type "RendererData": the ordered list of features (entries may be empty).
class RendererData final : public Asset {
public:
    std::vector<Ref<RenderFeature>> rendererFeatures;

    // Marks the data changed, so the pipeline rebuilds its passes.
    void SetDirty() { ++dirtyCount_; }
    int DirtyCount() const { return dirtyCount_; }

    // The first live feature of type T (or derived from it), or null.
    template <class T>
    T* FindFeature() const {
        for (auto& f : rendererFeatures)
            if (auto* t = dynamic_cast<T*>(f.get())) return t;
        return nullptr;
    }

    static void Reflect(Reflector<RendererData>& r);

private:
    int dirtyCount_ = 0;
};

// Registers the feature and renderer-data assets and the "renderSettings" scene key.
void RegisterRenderSettingsTypes();

}  // namespace engine
