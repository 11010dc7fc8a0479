#pragma once
// Interface presentation: alpha fades of sprites and images, a fading UI panel, a label that
// follows a world object, world texts kept from culling, and a counter kept in the preference store.
#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/ui/text.h"
#include "engine/ui/ui.h"

namespace presentation {

class AlphaFader final : public engine::Component {
public:
    std::vector<engine::Ref<engine::SpriteRenderer>> spriteRenderers;
    std::vector<engine::Ref<engine::Image>> images;
    float targetAlpha = 0.f;   // 0..1
    float fadeDuration = 2.f;  // seconds

    void Fade();
    void FadeTo(float alpha);
    bool Fading() const { return static_cast<bool>(fadeRoutine_); }

    static void Reflect(engine::Reflector<AlphaFader>& r);

private:
    engine::Routine FadeRoutine(float alpha);
    void Write(float t, float alpha);
    engine::RoutineHandle fadeRoutine_;
    std::vector<float> spriteStart_;
    std::vector<float> imageStart_;
};

class UIFade final : public engine::Component {
public:
    engine::Ref<engine::CanvasGroup> canvasGroup;
    float duration = 0.5f;

    void Show();
    void Hide();

    static void Reflect(engine::Reflector<UIFade>& r);

private:
    void Awake() override;
    void StartFade(float target);
    engine::Routine FadeRoutine(float target);
    engine::RoutineHandle currentRoutine;
};

class UIFollow final : public engine::Component {
public:
    engine::Ref<engine::Transform> target;
    glm::vec3 offset{0.f, 2.f, 0.f};  // world space, not rotated with the target
    engine::Ref<engine::Camera> cam;
    engine::Ref<engine::CanvasGroup> canvasGroup;
    engine::Ref<engine::Text> textUI;
    float fadeDuration = 0.5f;

    float CurrentTargetAlpha() const { return currentTargetAlpha; }

    static void Reflect(engine::Reflector<UIFollow>& r);

private:
    void Awake() override;
    void LateUpdate() override;
    void FadeTo(float targetAlpha);
    engine::Routine FadeRoutine(float target);

    engine::Ref<engine::RectTransform> rectTransform;
    engine::RoutineHandle fadeRoutine;
    float currentTargetAlpha = -1.f;  // the first frame always starts a fade
};

class TextDisableCulling final : public engine::Component {
public:
    float boundsSize = 100.f;  // world units on each axis
    std::vector<engine::Ref<engine::WorldText>> extraTexts;

    static void Reflect(engine::Reflector<TextDisableCulling>& r);

private:
    void Awake() override;
    void Start() override;
    std::vector<engine::Ref<engine::MeshRenderer>> renderers;
};

class PrefIntDisplay final : public engine::Component {
public:
    engine::Ref<engine::Text> textMesh;
    std::string prefKey = "SavedIntValue";
    float duration = 1.f;  // seconds of a count-up
    int maxValue = 10;     // shown after the slash only

    void Add(int amount);
    void SetValue(int value);

    int CurrentValue() const { return currentValue; }
    bool Counting() const { return isAnimating; }

    static void Reflect(engine::Reflector<PrefIntDisplay>& r);

private:
    void Start() override;
    void Update() override;
    void UpdateText();

    int currentValue = 0;
    int startValue = 0;
    int targetValue = 0;
    int lastSavedValue = 0;
    float elapsed = 0;
    bool isAnimating = false;
};

void RegisterFadeTypes();

}  // namespace presentation
