/*
 * Changes what is on screen over time: alpha blends run as routines that take one step per frame,
 * and a number counts up inside Update. The fading components share one path: a call or a
 * per-frame check picks a target alpha, RestartFade swaps the routine, and the routine blends from
 * the alpha it finds at its start, writes the exact target and clears its own handle. The counter
 * uses no routine; it treats the preference store as the truth and polls it for writes made
 * elsewhere.
 */
#include "presentation/fades.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/core/registry.h"

namespace presentation {

namespace {

// Starting a fade replaces the running one; its first step runs inside the call.
template <class C>
void RestartFade(C& self, engine::RoutineHandle& handle, engine::Routine routine) {
    // The old routine must stop first, or both would write the same alpha in every frame. The
    // handle is emptied before the start because a fade that ends inside that call leaves it as it
    // is here.
    if (handle) self.StopRoutine(handle);
    handle = {};
    engine::RoutineHandle h = self.StartRoutine(std::move(routine));
    // A fade that ended inside its first step leaves no running handle behind.
    if (h && self.GetWorld().IsRoutineRunning(h)) handle = h;
}

// Zero or negative durations count as finished, which also avoids the division. 0.5 s of 2 s gives
// 0.25, and 3 s of 2 s is clamped to 1.
float FadeProgress(float elapsed, float duration) { return duration > 0.f ? engine::Clamp01(elapsed / duration) : 1.f; }

// The blend in float does not always land on the target at t = 1 (0.15 -> 0.7 gives 0.69999993).
float FadeValue(float start, float target, float t) { return t >= 1.f ? target : start + (target - start) * t; }

}  // namespace

// ---------------------------------------------------------------- AlphaFader

void AlphaFader::Fade() { FadeTo(targetAlpha); }

void AlphaFader::FadeTo(float alpha) { RestartFade(*this, fadeRoutine_, FadeRoutine(alpha)); }

void AlphaFader::Write(float t, float alpha) {
    // Only alpha changes; the colour channels are read fresh at each write. Entries added after
    // the fade started have no start alpha and are left alone.
    const size_t sprites = std::min(spriteRenderers.size(), spriteStart_.size());
    // Renderers and start alphas pair up by index, so the order of the list must not change while
    // a fade runs.
    for (size_t i = 0; i < sprites; ++i) {
        auto* s = spriteRenderers[i].get();
        if (!s) continue;
        s->color.a = FadeValue(spriteStart_[i], alpha, t);
    }
    const size_t imgs = std::min(images.size(), imageStart_.size());
    for (size_t i = 0; i < imgs; ++i) {
        auto* img = images[i].get();
        if (!img) continue;
        engine::Color c = img->color;
        c.a = FadeValue(imageStart_[i], alpha, t);
        img->SetColor(c);
    }
}

// Each entry blends from its own start, so sprites at 1 and 0.4 reach the target together. The
// starts are read anew for every fade, so one that interrupts another goes on from the alpha
// reached so far, without a jump.
engine::Routine AlphaFader::FadeRoutine(float alpha) {
    // Empty references keep a start of 0; their slot must exist to hold the index pairing.
    spriteStart_.assign(spriteRenderers.size(), 0.f);
    imageStart_.assign(images.size(), 0.f);
    for (size_t i = 0; i < spriteRenderers.size(); ++i)
        if (auto* s = spriteRenderers[i].get()) spriteStart_[i] = s->color.a;
    for (size_t i = 0; i < images.size(); ++i)
        if (auto* img = images[i].get()) imageStart_[i] = img->color.a;
    float elapsed = 0.f;
    // Time is added before the write, so the starting call already moves the alpha: from 1 to 0
    // over 2 s, a first frame of 0.5 s writes 0.75. A duration of zero skips the loop.
    while (elapsed < fadeDuration) {
        elapsed += GetWorld().DeltaTime();
        Write(FadeProgress(elapsed, fadeDuration), alpha);
        co_await engine::NextFrame{};
    }
    // For a skipped loop this is the only write. After a normal one it comes a frame after t
    // reached 1 and repeats the target.
    Write(1.f, alpha);
    // Fading() reports false from here on.
    fadeRoutine_ = {};
}

void AlphaFader::Reflect(engine::Reflector<AlphaFader>& r) {
    r.Field("spriteRenderers", &AlphaFader::spriteRenderers)
        .Field("images", &AlphaFader::images)
        .Field("targetAlpha", &AlphaFader::targetAlpha)
        .Field("fadeDuration", &AlphaFader::fadeDuration)
        .Entry("Fade", &AlphaFader::Fade)
        .Entry("FadeTo", &AlphaFader::FadeTo);
}

// ---------------------------------------------------------------- UIFade

void UIFade::Awake() {
    if (!canvasGroup) canvasGroup = engine::Ref<engine::CanvasGroup>(Owner().GetComponent<engine::CanvasGroup>());
}

void UIFade::Show() { StartFade(1.f); }
void UIFade::Hide() { StartFade(0.f); }

void UIFade::StartFade(float target) {
    if (!canvasGroup) return;
    RestartFade(*this, currentRoutine, FadeRoutine(target));
}

engine::Routine UIFade::FadeRoutine(float target) {
    float start = canvasGroup ? canvasGroup->alpha : 0.f;
    float elapsed = 0.f;
    while (elapsed < duration) {
        elapsed += GetWorld().DeltaTime();
        if (canvasGroup) canvasGroup->alpha = FadeValue(start, target, FadeProgress(elapsed, duration));
        co_await engine::NextFrame{};
    }
    if (canvasGroup) canvasGroup->alpha = target;
    currentRoutine = {};
}

void UIFade::Reflect(engine::Reflector<UIFade>& r) {
    r.Field("canvasGroup", &UIFade::canvasGroup)
        .Field("duration", &UIFade::duration)
        .Entry("Show", &UIFade::Show)
        .Entry("Hide", &UIFade::Hide);
}

// ---------------------------------------------------------------- UIFollow

void UIFollow::Awake() {
    rectTransform = engine::Ref<engine::RectTransform>(Owner().GetComponent<engine::RectTransform>());
    if (!cam) cam = engine::Ref<engine::Camera>(engine::Camera::Main(GetWorld()));
    // An assigned text wins, then one on this object, then one among its children. With none
    // found, LateUpdate treats the label as hidden.
    if (!textUI) {
        engine::Text* t = Owner().GetComponent<engine::Text>();
        if (!t) t = Owner().GetComponentInChildren<engine::Text>(false);
        textUI = engine::Ref<engine::Text>(t);
    }
}

void UIFollow::LateUpdate() {
    // Without a target or camera the label keeps its place, and a fade already running goes on to
    // its end.
    if (!target || !cam) return;
    glm::vec3 anchor = target->Position() + offset;
    glm::vec3 viewport = cam->WorldToViewportPoint(anchor);
    glm::vec3 screen = cam->WorldToScreenPoint(anchor);
    // The depth test is needed because a point behind the camera can still project into the 0..1
    // range. An empty text hides the label too.
    bool visible = textUI && !textUI->text.empty() && viewport.z > 0.f && viewport.x >= 0.f && viewport.x <= 1.f &&
                   viewport.y >= 0.f && viewport.y <= 1.f;
    // A hidden label is not moved, so it fades out where it was last visible.
    if (visible) {
        // On an overlay canvas world units are pixels; the UI layout follows the rectangle.
        GetTransform().SetPosition(screen);
        if (rectTransform) rectTransform->SetPivotScreenPosition(glm::vec2(screen));
    }
    FadeTo(visible ? 1.f : 0.f);
}

void UIFollow::FadeTo(float targetAlpha) {
    if (!canvasGroup) return;
    // LateUpdate asks for a target every frame. Without this test each frame would restart the
    // fade from the current alpha, and its elapsed time would never add up.
    if (engine::Approximately(targetAlpha, currentTargetAlpha)) return;  // the running fade continues
    // Set only once a canvas group exists, so a group assigned later still gets its first fade.
    currentTargetAlpha = targetAlpha;
    RestartFade(*this, fadeRoutine, FadeRoutine(targetAlpha));
}

engine::Routine UIFollow::FadeRoutine(float target) {
    float start = canvasGroup ? canvasGroup->alpha : 0.f;
    float elapsed = 0.f;
    while (elapsed < fadeDuration) {
        elapsed += GetWorld().DeltaTime();
        if (canvasGroup) canvasGroup->alpha = FadeValue(start, target, FadeProgress(elapsed, fadeDuration));
        co_await engine::NextFrame{};
    }
    if (canvasGroup) canvasGroup->alpha = target;
    fadeRoutine = {};
}

void UIFollow::Reflect(engine::Reflector<UIFollow>& r) {
    r.Field("target", &UIFollow::target)
        .Field("offset", &UIFollow::offset)
        .Field("cam", &UIFollow::cam)
        .Field("canvasGroup", &UIFollow::canvasGroup)
        .Field("textUI", &UIFollow::textUI)
        .Field("fadeDuration", &UIFollow::fadeDuration);
}

// ---------------------------------------------------------------- TextDisableCulling

void TextDisableCulling::Awake() {
    // The object's own mesh renderer is taken only if it carries a world text; the extra texts
    // bring the renderer of their own object. Start relies on this list being filled.
    if (Owner().GetComponent<engine::WorldText>())
        if (auto* mr = Owner().GetComponent<engine::MeshRenderer>()) renderers.emplace_back(mr);
    for (auto& t : extraTexts) {
        if (!t) continue;
        if (auto* mr = t->Owner().GetComponent<engine::MeshRenderer>()) renderers.emplace_back(mr);
    }
}

void TextDisableCulling::Start() {
    // Once: the box does not follow a text that moves afterwards.
    for (auto& r : renderers) {
        if (!r) continue;
        r->SetBounds({r->GetTransform().Position(), glm::vec3(boundsSize)});
    }
}

void TextDisableCulling::Reflect(engine::Reflector<TextDisableCulling>& r) {
    r.Field("boundsSize", &TextDisableCulling::boundsSize).Field("extraTexts", &TextDisableCulling::extraTexts);
}

// ---------------------------------------------------------------- PrefIntDisplay

void PrefIntDisplay::Start() {
    auto& prefs = GetWorld().Prefs();
    if (prefs.HasKey(prefKey)) {
        currentValue = prefs.GetInt(prefKey);
    } else {
        currentValue = 0;
        // A missing key is created at once, so the store and the display agree on 0 from the
        // start.
        prefs.SetInt(prefKey, 0);
        prefs.Save();
    }
    lastSavedValue = currentValue;
    UpdateText();
}

void PrefIntDisplay::UpdateText() {
    if (textMesh) {
        char buf[48];
        // Two ints and the separator need at most 25 characters, so the buffer never cuts the
        // text.
        auto res = fmt::format_to_n(buf, sizeof buf, "{0} / {1}", currentValue, maxValue);
        textMesh->SetText(std::string_view(buf, res.out - buf));
    }
    // Marks the shown number as known to the display. When a count ends this equals the stored
    // target, so the idle poll in Update finds nothing new.
    lastSavedValue = currentValue;
}

namespace {

// Adds in 64 bits and clamps, so 2147483647 + 1 stays 2147483647 instead of overflowing.
int SaturatedSum(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(
        std::clamp<long long>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Half to even, as the engine rounds, but in double and whatever the rounding mode.
double RoundHalfEven(double v) {
    // Halving, rounding and doubling picks the even neighbour: 2.5 becomes 1.25, 1, 2, while 3.5
    // becomes 1.75, 2, 4.
    if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v * 0.5);
    return std::round(v);
}

}  // namespace

// The target is what the store holds: it is written at once, so neither a second Add during a count
// nor a run that ends mid count loses an addition. Only the shown number counts up to it.
void PrefIntDisplay::Add(int amount) {
    auto& prefs = GetWorld().Prefs();
    // A second call adds to the pending target but counts on from the shown number. With 5 stored,
    // Add(3) aims at 8; if 6 is shown when Add(2) comes, the count runs from 6 to 10.
    const int base = isAnimating ? targetValue : prefs.GetInt(prefKey, currentValue);
    startValue = isAnimating ? currentValue : base;
    currentValue = startValue;
    targetValue = SaturatedSum(base, amount);
    elapsed = 0.f;
    isAnimating = true;
    prefs.SetInt(prefKey, targetValue);
    prefs.Save();
}

// Drops a running count and shows the value at once. Target and store are set together, so Update
// sees no foreign write.
void PrefIntDisplay::SetValue(int value) {
    isAnimating = false;
    currentValue = targetValue = value;
    GetWorld().Prefs().SetInt(prefKey, value);
    GetWorld().Prefs().Save();
    UpdateText();
}

void PrefIntDisplay::Update() {
    auto& prefs = GetWorld().Prefs();
    if (isAnimating) {
        // Another writer of the key during a count ends the count at what it wrote.
        const int stored = prefs.GetInt(prefKey, targetValue);
        if (stored != targetValue) {
            isAnimating = false;
            currentValue = targetValue = stored;
            UpdateText();
            return;
        }
        elapsed += GetWorld().DeltaTime();
        const double t = duration > 0.f ? std::clamp(static_cast<double>(elapsed) / duration, 0.0, 1.0) : 1.0;
        // In double, so counts beyond float's 24 bits land on every integer (100000000 + 1).
        const double span = static_cast<double>(static_cast<long long>(targetValue) - startValue);
        // From 5 to 8 at half time gives 6.5, shown as 6.
        currentValue = static_cast<int>(RoundHalfEven(static_cast<double>(startValue) + span * t));
        if (elapsed >= duration || t >= 1.0) {
            isAnimating = false;
            currentValue = targetValue;
        }
        UpdateText();
        return;
    }
    // The shown value is the fallback, so removing the key leaves the display unchanged.
    int stored = prefs.GetInt(prefKey, currentValue);
    if (stored != lastSavedValue) {
        currentValue = stored;
        lastSavedValue = stored;
        UpdateText();
    }
}

// Only settings are listed; the counter's progress is not, since the number itself lives in the
// store under prefKey.
void PrefIntDisplay::Reflect(engine::Reflector<PrefIntDisplay>& r) {
    r.Field("textMesh", &PrefIntDisplay::textMesh)
        .Field("prefKey", &PrefIntDisplay::prefKey)
        .Field("duration", &PrefIntDisplay::duration)
        .Field("maxValue", &PrefIntDisplay::maxValue)
        .Entry("Add", &PrefIntDisplay::Add)
        .Entry("SetValue", &PrefIntDisplay::SetValue);
}

void RegisterFadeTypes() {
    engine::Register<AlphaFader>("AlphaFader");
    engine::Register<UIFade>("UIFade");
    engine::Register<UIFollow>("UIFollow");
    engine::Register<TextDisableCulling>("TextDisableCulling");
    engine::Register<PrefIntDisplay>("PrefIntDisplay");
}

}  // namespace presentation
