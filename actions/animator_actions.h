#pragma once
// Animator actions: play a base-layer state at once, replace one clip of the controller by the
// original clip's name, and hold a playback speed while a named state is current.
#include <string>
#include <vector>

#include "engine/render/animator.h"
#include "engine/state_machines/state_machine.h"

namespace actions {

// Category "Animator". Plays `stateName` on the base layer from `normalizedTime`, applied in
// this frame.
class Animator_Play_Base final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<std::string> stateName = std::string();
    engine::Param<float> normalizedTime = 0.f;

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<Animator_Play_Base>& r);

private:
    engine::Ref<engine::Animator> animator;
};

// Category "Animator". Overrides the clip whose original is named `originalClipName` with
// `newClip`, through the animator's override controller (created over its controller when it has
// none). By default one frame after entry, so the controller is not changed mid-evaluation.
class OverrideClipByOriginalName final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<std::string> originalClipName = std::string();
    engine::Param<engine::Ref<engine::Asset>> newClip;
    engine::Param<bool> delayOneFrame = true;

    void Reset() override;
    void OnEnter() override;
    void OnExit() override;
    static void Reflect(engine::Reflector<OverrideClipByOriginalName>& r);

private:
    engine::Routine ApplyNextFrame();
    void EnsureOverrideController();
    void Apply();

    engine::Ref<engine::Animator> animator;
    engine::Ref<engine::AnimatorOverrideController> aoc;
    std::vector<engine::ClipOverride> overrides;
    engine::RoutineHandle routine;
};

// Category "Animator". Sets the animator's speed while `stateName` (or a transition into it) is
// current on a layer, and puts back the speed it found on entry.
class SetAnimatorStateSpeed final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<int> layerIndex = 0;
    engine::Param<std::string> stateName = std::string();  // a state's name or "LayerName.StateName"
    engine::Param<float> stateSpeed = 1.f;                 // negative counts as 0
    engine::Param<bool> includeTransitionToState = true;
    engine::Param<bool> restoreOnExit = true;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    static void Reflect(engine::Reflector<SetAnimatorStateSpeed>& r);

private:
    void Check();
    bool StateTest(int layer) const;

    engine::Ref<engine::Animator> _anim;
    float _originalSpeed = 1.f;
    bool _applied = false;
};

}  // namespace actions
