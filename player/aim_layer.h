#pragma once
// The arms' animator: the aim-layer blend with its reload guard, and the rebind of a skinned
// mesh onto the skeleton already in the scene.
#include <string>
#include <vector>

#include "engine/render/animator.h"
#include "engine/render/line_skinned_renderers.h"

namespace player {

// Blends the aim layer's weight on request and guards the reload animations of the base layer:
// while a state tagged `reloadTag` or `strictReloadTag` plays, the other layers are muted and
// requests wait; afterwards the layers come back and the aim blends back in.
class AnimatorAimLayerBlend final : public engine::Component {
public:
    engine::Ref<engine::Animator> animator;
    int aimLayer = 1;
    float transitionTime = 0.15f;  // s, at least 0
    bool smooth = true;
    bool snapAtEnd = true;
    int baseLayer = 0;
    std::string reloadTag = "Reload";
    std::string strictReloadTag = "Reload2";
    bool muteAllNonBaseLayers = true;
    bool blendBeforeReloadEnds = false;
    float blendBeforePercent = 0.9f;  // 0.5 to 0.99
    int postReloadDelayFrames = 0;    // 0 to 5

    void AimOn();
    void AimOff();
    void AimOnTime(float time);
    void AimOffTime(float time);
    void SetAimWeight01(float target01);
    void ClearPending();

    // Read-only state, for tests and tools.
    bool Locked() const { return locked; }
    bool HasPending() const { return hasPending; }
    float PendingTarget() const { return pendingTarget; }
    float AimBeforeReload() const { return aimBeforeReload; }
    bool EarlyBlendActive() const { return earlyBlendActive; }
    bool Blending() const;
    const std::vector<float>& SavedWeights() const { return savedWeights; }

    static void Reflect(engine::Reflector<AnimatorAimLayerBlend>& r);

private:
    void Awake() override;
    void Update() override;
    void LateUpdate() override;
    void OnAnimatorIK(int layer) override;

    bool ValidLayer(int layer) const;
    bool ReloadActive(const std::string& tag, float& progress) const;
    bool AnyReloadActive() const;
    bool ArmsActive() const;
    float AimWeight() const;
    void ForceReloadWeights(bool allowAim);
    void SaveWeights();
    void RestoreAimZero();
    void RestoreKeepAim(float w);
    void Request(float target, float time);
    void StartBlend(float target, float time, bool abortable);
    engine::Routine Blend(float target, float time, bool abortable);
    engine::Routine AfterReload(float target, float time, int frames);
    void StopBlend();
    void StopAfterReload();
    void ReloadStart(bool keepSavedWeights);
    void ReapplyMute();

    engine::RoutineHandle routine;
    engine::RoutineHandle afterReloadRoutine;
    bool wasReload = false;
    bool wasStrictReload = false;
    bool locked = false;
    bool earlyBlendActive = false;
    bool hasPending = false;
    float pendingTarget = 0;
    float pendingTime = 0;
    std::vector<float> savedWeights;
    float aimBeforeReload = 0;
    // A blend towards what was asked that a reload cut off part-way: the reload's end returns to
    // its target, not to the partial weight it reached.
    bool hasCutOff_ = false;
    float cutOffTarget_ = 0;
    float cutOffTime_ = 0;
    float afterReloadTarget_ = 0;
    float afterReloadTime_ = 0;
    void RememberCutOff(float target, float time);
};

// Rebinds `newRenderer`'s bones, by name, onto the skeleton that `oldRenderer` uses, moves it
// beside `oldRenderer` and hides `oldRenderer`. Once, at start.
class FixSkinnedMesh final : public engine::Component {
public:
    engine::Ref<engine::SkinnedMeshRenderer> oldRenderer;
    engine::Ref<engine::SkinnedMeshRenderer> newRenderer;

    static void Reflect(engine::Reflector<FixSkinnedMesh>& r);

private:
    void Start() override;
};

}  // namespace player
