#pragma once
// Renderers: what draws a scene object, with its materials. `sharedMaterials` are the assets as
// the scene gives them; `GetMaterial()` gives this renderer an instance of its own on first use, so
// writes to it never reach other objects that share the asset.
#include <vector>

#include "engine/core/scene.h"
#include "engine/render/material.h"

namespace engine {

// World-space axis-aligned box.
struct Bounds {
    glm::vec3 center{0.f};
    glm::vec3 size{0.f};
    glm::vec3 Min() const { return center - size * 0.5f; }
    glm::vec3 Max() const { return center + size * 0.5f; }
};

class Renderer : public Component {
public:
    std::vector<Ref<Material>> sharedMaterials;
    int sortingOrder = 0;

    // The first shared material, or null.
    Material* GetSharedMaterial() const;
    void SetSharedMaterial(Ref<Material> m);
    // This renderer's own instance of its first material (made on first use); null without one.
    Material* GetMaterial();
    // Instances of every material slot (empty slots stay empty).
    const std::vector<Ref<Material>>& GetMaterials();
    bool HasInstance(int slot) const;

    // The box that culling uses: set explicitly, or a unit box at the object when never set.
    Bounds GetBounds() const;
    void SetBounds(const Bounds& b);
    bool HasBoundsOverride() const { return boundsSet_; }

private:
    std::vector<Ref<Material>> instances_;
    std::vector<const Material*> instancedFrom_;  // the shared material each instance copies
    Bounds bounds_;
    bool boundsSet_ = false;
};

// Scene type "MeshRenderer".
class MeshRenderer final : public Renderer {
public:
    static void Reflect(Reflector<MeshRenderer>& r);
};

// Scene type "SpriteRenderer".
class SpriteRenderer final : public Renderer {
public:
    Ref<Sprite> sprite;
    Color color = white;

    static void Reflect(Reflector<SpriteRenderer>& r);
};

// Registers the material assets and `MeshRenderer`, `SpriteRenderer`.
void RegisterRendererTypes();

}  // namespace engine
