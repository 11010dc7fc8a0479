/*
 * Small components that restyle an object's own renderer or assigned images. The colour and fog
 * effects advance by frame time in Update, the glow changes only when it is called, and the sprite
 * effect sets its draw order once and then turns with the camera. Targets are looked up or read in
 * Awake or Start, so those must run before the per-frame work has anything to act on. The
 * components share no state with one another.
 */
#include "presentation/look_effects.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/registry.h"

namespace presentation {

using engine::Color;

namespace {

// Splits the hue circle into six sectors; f is the position inside one, p the lowest channel, q a
// falling and t a rising one. Hue 0.5 at full s and v gives sector 3 with f = 0, so p = 0, q = 1
// and the result is (0, 1, 1), cyan.
Color HsvToRgb(float h, float s, float v) {
    // Hue 1 is the same red as hue 0. Unwrapped it would give sector 6 and fall into the default
    // case, which is meant for sector 5.
    float hh = (h >= 1.f ? 0.f : h) * 6.f;
    int sector = static_cast<int>(std::floor(hh));
    float f = hh - static_cast<float>(sector);
    float p = v * (1.f - s);
    float q = v * (1.f - s * f);
    float t = v * (1.f - s * (1.f - f));
    switch (sector) {
        case 0:
            return {v, t, p, 1.f};
        case 1:
            return {q, v, p, 1.f};
        case 2:
            return {p, v, t, 1.f};
        case 3:
            return {p, q, v, 1.f};
        case 4:
            return {t, p, v, 1.f};
        default:
            return {v, p, q, 1.f};
    }
}

}  // namespace

// ---------------------------------------------------------------- ColorShimmer

void ColorShimmer::Awake() {
    image = Owner().GetComponent<engine::Image>();
    spriteRenderer = Owner().GetComponent<engine::SpriteRenderer>();
    if (!image && !spriteRenderer) {
        engine::LogWarning("ColorShimmer: На объекте {} нет ни Image, ни SpriteRenderer. Компонент отключён.",
                           Owner().name);
        SetEnabled(false);
        return;
    }
    startColor = GetCurrentColor();
    PickNextColor();
    duration = RandomDuration();
    timer = 0.f;
}

// Runs in legs: blend from startColor to targetColor over duration, then make the target the new
// start and draw another target and duration.
void ColorShimmer::Update() {
    if (!image && !spriteRenderer) return;  // both gone since creation
    timer += GetWorld().DeltaTime();
    float t = duration > 0.f ? engine::Clamp01(timer / duration) : 1.f;
    // The easing curve should reach 1 at its end. The next leg starts from targetColor whatever
    // was last written, so a curve that ends lower makes the colour jump.
    float e = engine::Clamp01(easing.Evaluate(t));
    Color c;
    if (e >= 1.f) {
        // Written as is: the blend in float can stop a hair short of the target.
        c = targetColor;
    } else {
        c.r = startColor.r + (targetColor.r - startColor.r) * e;
        c.g = startColor.g + (targetColor.g - startColor.g) * e;
        c.b = startColor.b + (targetColor.b - startColor.b) * e;
        c.a = startColor.a + (targetColor.a - startColor.a) * e;
    }
    // Alpha is read back from the live object at each step, so a fade running on the same image or
    // sprite is not overwritten.
    if (keepAlpha) c.a = GetCurrentColor().a;
    SetColor(c);
    if (t >= 1.f) {
        startColor = targetColor;
        PickNextColor();
        duration = RandomDuration();
        // Time beyond the end of the leg is dropped, not carried into the next one.
        timer = 0.f;
    }
}

// The image comes first. SetColor writes to both, so with keepAlpha on an object that has both,
// the sprite takes over the image's alpha.
Color ColorShimmer::GetCurrentColor() const {
    if (image) return image->color;
    if (spriteRenderer) return spriteRenderer->color;
    return engine::white;
}

void ColorShimmer::SetColor(const Color& c) {
    if (image) image->SetColor(c);
    if (spriteRenderer) spriteRenderer->color = c;
}

void ColorShimmer::PickNextColor() {
    if (!useRandomColors && !colors.empty()) {
        // The list may have been shortened since the last pick: start over from its first entry.
        if (colorIndex < 0 || colorIndex >= static_cast<int>(colors.size())) colorIndex = 0;
        // colorIndex names the entry to use next, so three colours run 0, 1, 2, 0. A list with a
        // single entry settles on that colour.
        targetColor = colors[static_cast<size_t>(colorIndex)];
        colorIndex = (colorIndex + 1) % static_cast<int>(colors.size());
        return;
    }
    auto& rng = GetWorld().GetRandom();
    // The lower limits on saturation and value keep random colours from turning grey or dark. An
    // empty list ends up here even when random colours are switched off.
    float h = rng.Range(0.f, 1.f);
    float s = rng.Range(0.5f, 1.f);
    float v = rng.Range(0.7f, 1.f);
    targetColor = HsvToRgb(h, s, v);
}

float ColorShimmer::RandomDuration() { return GetWorld().GetRandom().Range(minDuration, maxDuration); }

void ColorShimmer::Reflect(engine::Reflector<ColorShimmer>& r) {
    r.Field("useRandomColors", &ColorShimmer::useRandomColors)
        .Field("colors", &ColorShimmer::colors)
        .Field("minDuration", &ColorShimmer::minDuration)
        .Field("maxDuration", &ColorShimmer::maxDuration)
        .Field("keepAlpha", &ColorShimmer::keepAlpha)
        .Field("easing", &ColorShimmer::easing);
}

// ---------------------------------------------------------------- EmissionControl

const int EmissionControl::EmissionColorId = engine::Material::PropertyToID("_EmissionColor");

void EmissionControl::Awake() {
    if (auto* renderer = Owner().GetComponent<engine::Renderer>())
        mat = engine::Ref<engine::Material>(renderer->GetMaterial());
}

// The colour is computed at the call, so later changes to emissionColor or intensity show only
// after another call. White at intensity 2 gives channels of 2.
void EmissionControl::EnableEmission() {
    if (!mat) return;
    mat->EnableKeyword("_EMISSION");
    mat->SetColor(EmissionColorId, emissionColor * intensity);
}

void EmissionControl::DisableEmission() {
    if (!mat) return;
    mat->SetColor(EmissionColorId, engine::black);
    mat->DisableKeyword("_EMISSION");
}

void EmissionControl::Reflect(engine::Reflector<EmissionControl>& r) {
    r.Field("emissionColor", &EmissionControl::emissionColor)
        .Field("intensity", &EmissionControl::intensity)
        .Entry("EnableEmission", &EmissionControl::EnableEmission)
        .Entry("DisableEmission", &EmissionControl::DisableEmission);
}

// ---------------------------------------------------------------- DualFog

void DualFog::Start() {
    if (fogBack) backRect = fogBack->uvRect;
    if (fogFront) frontRect = fogFront->uvRect;
}

void DualFog::Update() {
    float dt = GetWorld().DeltaTime();
    // Offsets keep growing: the fog textures repeat, so no wrap is needed.
    if (fogBack) {
        backRect.x += backSpeed.x * dt;
        backRect.y += backSpeed.y * dt;
        // The whole rectangle is written from the private copy, so changes made to uvRect
        // elsewhere after Start are lost. At -0.003 per second the back layer has moved by -0.03
        // after 10 s.
        fogBack->uvRect = backRect;
    }
    if (fogFront) {
        frontRect.x += frontSpeed.x * dt;
        frontRect.y += frontSpeed.y * dt;
        fogFront->uvRect = frontRect;
    }
}

void DualFog::Reflect(engine::Reflector<DualFog>& r) {
    r.Field("fogBack", &DualFog::fogBack)
        .Field("fogFront", &DualFog::fogFront)
        .Field("backSpeed", &DualFog::backSpeed)
        .Field("frontSpeed", &DualFog::frontSpeed);
}

// ---------------------------------------------------------------- AlwaysVisibleSprite

void AlwaysVisibleSprite::Awake() {
    spriteRenderer = Owner().GetComponent<engine::SpriteRenderer>();
    mainCamera = engine::Ref<engine::Camera>(engine::Camera::Main(GetWorld()));
    // The camera is looked up before this exit, so turning toward the view works even without a
    // sprite renderer.
    if (!spriteRenderer) return;
    // Applied once; changing the field after Awake has no effect on the renderer.
    spriteRenderer->sortingOrder = sortingOrder;
    // The overlay queue: drawn after all opaque and transparent geometry.
    if (auto* m = spriteRenderer->GetMaterial()) m->renderQueue = 4000;
}

void AlwaysVisibleSprite::LateUpdate() {
    if (!faceCamera || !mainCamera) return;
    // Parallel to the screen, not turned toward the camera's position.
    GetTransform().SetRotation(engine::LookRotation(mainCamera->GetTransform().Forward()));
}

void AlwaysVisibleSprite::Reflect(engine::Reflector<AlwaysVisibleSprite>& r) {
    r.Field("faceCamera", &AlwaysVisibleSprite::faceCamera).Field("sortingOrder", &AlwaysVisibleSprite::sortingOrder);
}

void RegisterLookEffectTypes() {
    engine::Register<ColorShimmer>("ColorShimmer");
    engine::Register<EmissionControl>("EmissionControl");
    engine::Register<DualFog>("DualFog");
    engine::Register<AlwaysVisibleSprite>("AlwaysVisibleSprite");
}

}  // namespace presentation
