/*
 * Each class keeps its tunable values public and its looked-up references and running state
 * private. Nothing is shared between the classes, and the per-frame ones do their work through the
 * engine's callbacks, without calls from outside.
 */
#pragma once
// Small look components: a colour that drifts between colours, a renderer's glow switched on and
// off, two scrolling fog layers, and a sprite drawn over everything that faces the camera.
#include <vector>

#include "engine/core/curve.h"
#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/ui.h"

namespace presentation {

class ColorShimmer final : public engine::Component {
public:
    bool useRandomColors = true;
    std::vector<engine::Color> colors;
    float minDuration = 1.f;  // seconds
    float maxDuration = 3.f;
    // While set, only red, green and blue drift, and the alpha of the colours in the list is
    // ignored.
    bool keepAlpha = true;
    // Maps the progress of a leg to the blend; results are clamped to 0..1, so an overshooting
    // curve is cut off.
    engine::AnimationCurve easing = engine::AnimationCurve::Linear(0.f, 0.f, 1.f, 1.f);

    // The ends of the current leg, not the colour shown at the moment.
    engine::Color StartColor() const { return startColor; }
    engine::Color TargetColor() const { return targetColor; }

    static void Reflect(engine::Reflector<ColorShimmer>& r);

private:
    void Awake() override;
    void Update() override;
    engine::Color GetCurrentColor() const;
    void SetColor(const engine::Color& c);
    void PickNextColor();
    float RandomDuration();

    engine::Ref<engine::Image> image;
    engine::Ref<engine::SpriteRenderer> spriteRenderer;
    engine::Color startColor{};
    engine::Color targetColor{};
    float duration = 0;
    float timer = 0;
    // Entry of colors to use at the next pick; checked against the list size before use.
    int colorIndex = 0;
};

class EmissionControl final : public engine::Component {
public:
    engine::Color emissionColor = engine::white;  // high dynamic range: channels may exceed 1
    float intensity = 1.f;                        // 0..10

    void EnableEmission();
    void DisableEmission();

    // Null when the object had no renderer or material in Awake; both emission calls then do
    // nothing.
    engine::Material* GetMaterialInstance() const { return mat.get(); }

    static const int EmissionColorId;

    static void Reflect(engine::Reflector<EmissionControl>& r);

private:
    void Awake() override;
    engine::Ref<engine::Material> mat;
};

class DualFog final : public engine::Component {
public:
    engine::Ref<engine::RawImage> fogBack;
    engine::Ref<engine::RawImage> fogFront;
    glm::vec2 backSpeed{-0.003f, 0.0005f};  // texture coordinates per second
    glm::vec2 frontSpeed{0.008f, -0.001f};

    static void Reflect(engine::Reflector<DualFog>& r);

private:
    void Start() override;
    void Update() override;
    // Running copies of the images' texture rectangles, read in Start and written back every
    // frame.
    engine::Rect backRect;
    engine::Rect frontRect;
};

class AlwaysVisibleSprite final : public engine::Component {
public:
    using Requires = std::tuple<engine::SpriteRenderer>;

    bool faceCamera = true;
    // Read once in Awake.
    int sortingOrder = 9999;

    static void Reflect(engine::Reflector<AlwaysVisibleSprite>& r);

private:
    void Awake() override;
    void LateUpdate() override;
    engine::Ref<engine::SpriteRenderer> spriteRenderer;
    engine::Ref<engine::Camera> mainCamera;
};

void RegisterLookEffectTypes();

}  // namespace presentation
