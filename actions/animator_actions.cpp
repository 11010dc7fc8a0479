/*
 * Drives an Animator component from state-machine actions. On entry each action resolves its
 * target object to an Animator, keeps it in a member and finishes at once if there is none.
 * Playing a state ends within OnEnter, and a clip override ends there or one frame later in a
 * coroutine. The speed action keeps running and polls the animator in OnUpdate. OnExit stops a
 * pending routine or puts the recorded speed back.
 */
#include "actions/animator_actions.h"

#include <algorithm>

#include "engine/core/log.h"

namespace actions {

using engine::Animator;
using engine::Ref;
using engine::SceneObject;

namespace {

// Null when the target does not resolve or the object has no Animator, so callers test the result.
Ref<Animator> FindAnimator(const engine::Action& a, const engine::OwnerDefault& target) {
    SceneObject* o = a.Resolve(target);
    return Ref<Animator>(o ? o->GetComponent<Animator>() : nullptr);
}

}  // namespace

// ---------------------------------------------------------------- Animator_Play_Base

void Animator_Play_Base::Reset() {
    gameObject = {};
    stateName = std::string();
    normalizedTime = 0.f;
}

void Animator_Play_Base::OnEnter() {
    animator = FindAnimator(*this, gameObject);
    if (animator) {
        // Play has to come before the zero step, which would otherwise have nothing new to apply.
        animator->Play(stateName.Get(), 0, normalizedTime.Get());
        // A zero step applies the play now instead of at the next animation phase.
        animator->Update(0.f);
    }
    Finish();
}

void Animator_Play_Base::Reflect(engine::Reflector<Animator_Play_Base>& r) {
    using A = Animator_Play_Base;
    r.Field("gameObject", &A::gameObject).Field("stateName", &A::stateName).Field("normalizedTime", &A::normalizedTime);
}

// ---------------------------------------------------------------- OverrideClipByOriginalName

void OverrideClipByOriginalName::Reset() {
    gameObject = {};
    originalClipName = std::string();
    newClip = Ref<engine::Asset>();
    delayOneFrame = true;
}

void OverrideClipByOriginalName::OnEnter() {
    animator = FindAnimator(*this, gameObject);
    if (!animator) {
        Finish();
        return;
    }
    if (delayOneFrame.Get()) {
        // The handle is kept so that OnExit can stop the wait. Once the routine has started,
        // calling Finish is left to it.
        routine = StartRoutine(ApplyNextFrame());
        if (routine) return;
        // Refused (the machine's object is inactive): no frame would come to apply it.
    }
    EnsureOverrideController();
    Apply();
    Finish();
}

engine::Routine OverrideClipByOriginalName::ApplyNextFrame() {
    // A frame passes here, so the animator is tested again before use. Finish runs either way.
    co_await engine::NextFrame{};
    if (animator) {
        EnsureOverrideController();
        Apply();
    }
    Finish();
}

// Dereferences animator unchecked, so both callers test it first. An override controller already
// in place is reused with the overrides it holds; otherwise a new one is created over the current
// controller and installed.
void OverrideClipByOriginalName::EnsureOverrideController() {
    if (auto* current = dynamic_cast<engine::AnimatorOverrideController*>(animator->runtimeAnimatorController())) {
        aoc = Ref<engine::AnimatorOverrideController>(current);
        return;
    }
    engine::AnimatorOverrideController& created =
        engine::AnimatorOverrideController::Create(GetWorld(), animator->controller);
    aoc = Ref<engine::AnimatorOverrideController>(created);
    animator->SetRuntimeAnimatorController(Ref<engine::RuntimeAnimatorController>(created));
}

void OverrideClipByOriginalName::Apply() {
    auto* clip = dynamic_cast<engine::AnimationClip*>(newClip.Get().get());
    if (!aoc || !clip) return;
    aoc->GetOverrides(overrides);
    const std::string& name = originalClipName.Get();
    for (const engine::ClipOverride& pair : overrides) {
        // Compares the original clip's name, not its replacement's, so the same name still finds
        // the pair after an earlier override. The first match wins.
        if (!pair.original || pair.original->name != name) continue;
        aoc->SetOverride(*pair.original, Ref<engine::AnimationClip>(clip));
        return;
    }
    engine::LogWarning("[Fenwright] OverrideClipByOriginalName: Clip '{}' not found in controller overrides.", name);
}

// Leaving the state during the one-frame wait cancels the override, so it cannot land after exit.
void OverrideClipByOriginalName::OnExit() {
    if (!routine) return;
    Fsm().StopRoutine(routine);
    routine = {};
}

void OverrideClipByOriginalName::Reflect(engine::Reflector<OverrideClipByOriginalName>& r) {
    using A = OverrideClipByOriginalName;
    r.Field("gameObject", &A::gameObject)
        .Field("originalClipName", &A::originalClipName)
        .Field("newClip", &A::newClip)
        .Field("delayOneFrame", &A::delayOneFrame);
}

// ---------------------------------------------------------------- SetAnimatorStateSpeed

void SetAnimatorStateSpeed::Reset() {
    gameObject = {};
    layerIndex = 0;
    stateName = std::string();
    stateSpeed = 1.f;
    includeTransitionToState = true;
    restoreOnExit = true;
    _originalSpeed = 1.f;
    _applied = false;
}

void SetAnimatorStateSpeed::OnEnter() {
    _anim = FindAnimator(*this, gameObject);
    if (!_anim || !_anim->IsActiveAndEnabled()) {
        // Not kept: exit must not put a speed it never recorded on an animator it never used.
        _anim.reset();
        Finish();
        return;
    }
    // Recorded before Check, which may overwrite the speed in this same call.
    _originalSpeed = _anim->speed;
    _applied = false;
    Check();
}

void SetAnimatorStateSpeed::OnUpdate() {
    if (!_anim) {
        Finish();
        return;
    }
    Check();
}

// Acts on a change, not on every frame: _applied marks that stateSpeed is in force, so it is
// written once when the state becomes current and, with restoreOnExit, undone once when it ends.
void SetAnimatorStateSpeed::Check() {
    // With 2 layers an index of 5 becomes 1 and -3 becomes 0. Without layers the result is -1,
    // which StateTest rejects.
    const int layer = std::min(std::max(layerIndex.Get(), 0), _anim->layerCount() - 1);  // -1 without layers
    if (StateTest(layer)) {
        if (!_applied) {
            _anim->speed = std::max(stateSpeed.Get(), 0.f);
            _applied = true;
        }
    } else if (_applied && restoreOnExit.Get()) {
        _anim->speed = _originalSpeed;
        _applied = false;
    }
}

bool SetAnimatorStateSpeed::StateTest(int layer) const {
    if (layer < 0 || layer >= _anim->layerCount()) return false;
    const std::string& name = stateName.Get();
    // The next state counts only during a transition, so a blend into the named state already gets
    // the speed.
    if (_anim->GetCurrentAnimatorStateInfo(layer).IsName(name)) return true;
    if (includeTransitionToState.Get() && _anim->IsInTransition(layer))
        return _anim->GetNextAnimatorStateInfo(layer).IsName(name);
    return false;
}

void SetAnimatorStateSpeed::OnExit() {
    if (_anim && restoreOnExit.Get()) _anim->speed = _originalSpeed;
    _applied = false;
}

void SetAnimatorStateSpeed::Reflect(engine::Reflector<SetAnimatorStateSpeed>& r) {
    using A = SetAnimatorStateSpeed;
    r.Field("gameObject", &A::gameObject)
        .Field("layerIndex", &A::layerIndex)
        .Field("stateName", &A::stateName)
        .Field("stateSpeed", &A::stateSpeed)
        .Field("includeTransitionToState", &A::includeTransitionToState)
        .Field("restoreOnExit", &A::restoreOnExit);
}

}  // namespace actions
