/*
 * Gives each renderer private copies of its materials on demand. `GetMaterials` fills two arrays
 * parallel to `sharedMaterials`, one with the instances and one with the material each was made
 * from, and `GetMaterial` goes through it. Each new instance is also written back to the shared
 * slot.
 */
#include "engine/render/renderer.h"

#include "engine/core/registry.h"

namespace engine {

Material* Renderer::GetSharedMaterial() const { return sharedMaterials.empty() ? nullptr : sharedMaterials[0].get(); }

void Renderer::SetSharedMaterial(Ref<Material> m) {
    if (sharedMaterials.empty()) sharedMaterials.emplace_back();
    sharedMaterials[0] = std::move(m);
}

// Safe to call repeatedly: a slot is instantiated again only when its shared material has been
// replaced by one that is neither the instance nor its source. Shrinking the shared list drops the
// surplus instances.
const std::vector<Ref<Material>>& Renderer::GetMaterials() {
    instances_.resize(sharedMaterials.size());
    instancedFrom_.resize(sharedMaterials.size(), nullptr);
    for (size_t i = 0; i < sharedMaterials.size(); ++i) {
        Material* shared = sharedMaterials[i].get();
        if (!shared) {
            instances_[i].reset();
            instancedFrom_[i] = nullptr;
            continue;
        }
        // A slot that already holds this renderer's instance (or was given one) keeps it.
        if (instances_[i] && (instancedFrom_[i] == shared || instances_[i].get() == shared)) continue;
        Material& inst = Material::Instantiate(GetWorld(), *shared);
        instances_[i] = Ref<Material>(&inst);
        instancedFrom_[i] = shared;
        // From now on the shared slot names the instance, which the check above recognises on the
        // next call, so no copy of a copy is made.
        sharedMaterials[i] = Ref<Material>(&inst);
    }
    return instances_;
}

// Instantiates every filled slot, not just the first.
Material* Renderer::GetMaterial() {
    if (sharedMaterials.empty() || !sharedMaterials[0]) return nullptr;
    return GetMaterials()[0].get();
}

bool Renderer::HasInstance(int slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < instances_.size() && instances_[static_cast<size_t>(slot)];
}

// An unset box follows the object: at (2, 0, 0) it spans 1.5 to 2.5 on x.
Bounds Renderer::GetBounds() const {
    if (boundsSet_) return bounds_;
    return {GetTransform().Position(), glm::vec3(1.f)};
}

void Renderer::SetBounds(const Bounds& b) {
    bounds_ = b;
    boundsSet_ = true;
}

void MeshRenderer::Reflect(Reflector<MeshRenderer>& r) {
    r.Field("materials", &MeshRenderer::sharedMaterials).Field("sortingOrder", &MeshRenderer::sortingOrder);
}

void SpriteRenderer::Reflect(Reflector<SpriteRenderer>& r) {
    r.Field("materials", &SpriteRenderer::sharedMaterials)
        .Field("sortingOrder", &SpriteRenderer::sortingOrder)
        .Field("sprite", &SpriteRenderer::sprite)
        .Field("color", &SpriteRenderer::color);
}

void RegisterRendererTypes() {
    RegisterMaterialTypes();
    Register<MeshRenderer>("MeshRenderer");
    Register<SpriteRenderer>("SpriteRenderer");
}

}  // namespace engine
