/*
 * Blends the weight of the aim layer towards a requested value and mutes it while a reload plays
 * on the base layer; a second component moves a skinned mesh onto another skeleton. A request
 * starts a blend at once, or waits as pending while a reload runs. LateUpdate finds reload starts
 * and ends by comparing state tags with the flags of the previous frame; it saves the weights at
 * the start and at the end restores them and resumes the latest wish. Update and the IK step only
 * repeat the mute.
 */
#include "player/aim_layer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"

namespace player {

// ---------------------------------------------------------------- aim-layer blend

void AnimatorAimLayerBlend::Awake() {
    if (!animator) animator = engine::Ref<engine::Animator>(Owner().GetComponent<engine::Animator>());
}

bool AnimatorAimLayerBlend::ValidLayer(int layer) const {
    return animator && layer >= 0 && layer < animator->layerCount();
}

// In a transition either state may carry the tag. If the incoming one does, its progress is
// reported, so a reload that follows another counts from its own beginning.
bool AnimatorAimLayerBlend::ReloadActive(const std::string& tag, float& progress) const {
    progress = 0;
    if (!ValidLayer(baseLayer)) return false;
    const engine::AnimatorStateInfo current = animator->GetCurrentAnimatorStateInfo(baseLayer);
    const bool a = current.IsTag(tag);
    engine::AnimatorStateInfo counted = current;
    if (animator->IsInTransition(baseLayer)) {
        const engine::AnimatorStateInfo next = animator->GetNextAnimatorStateInfo(baseLayer);
        const bool c = next.IsTag(tag);
        if (!a && !c) return false;
        if (c) counted = next;
    } else if (!a) {
        return false;
    }
    progress = counted.normalizedTime;
    // A looping state counts laps, so 2.35 becomes 0.35. A state that does not loop is left as it
    // is and may exceed 1.
    if (counted.loop) progress = std::clamp(progress - std::floor(progress), 0.f, 1.f);
    return true;
}

bool AnimatorAimLayerBlend::AnyReloadActive() const {
    float p = 0;
    return ReloadActive(strictReloadTag, p) || ReloadActive(reloadTag, p);
}

bool AnimatorAimLayerBlend::ArmsActive() const {
    return animator && Owner().ActiveInHierarchy() && animator->Owner().ActiveInHierarchy();
}

// Reads through `animator` without a test, so the caller must have checked it.
float AnimatorAimLayerBlend::AimWeight() const { return animator->GetLayerWeight(aimLayer); }

bool AnimatorAimLayerBlend::Blending() const { return routine && GetWorld().IsRoutineRunning(routine); }

// With full muting, the base layer gets 1, aim gets 0 or keeps its weight, and the others get 0.
// Otherwise only the aim layer is touched, and only when aim is not allowed.
void AnimatorAimLayerBlend::ForceReloadWeights(bool allowAim) {
    if (!animator) return;
    if (muteAllNonBaseLayers) {
        const float a = allowAim ? std::clamp(AimWeight(), 0.f, 1.f) : 0.f;
        for (int i = 0; i < animator->layerCount(); ++i)
            animator->SetLayerWeight(i, i == baseLayer ? 1.f : i == aimLayer ? a : 0.f);
    } else if (!allowAim) {
        animator->SetLayerWeight(aimLayer, 0.f);
    }
}

void AnimatorAimLayerBlend::SaveWeights() {
    const size_t n = static_cast<size_t>(animator->layerCount());
    if (savedWeights.size() != n) savedWeights.assign(n, 0.f);
    for (size_t i = 0; i < n; ++i) savedWeights[i] = animator->GetLayerWeight(static_cast<int>(i));
}

void AnimatorAimLayerBlend::RestoreAimZero() {
    if (!animator || savedWeights.empty()) return;
    // The smaller count guards against an animator whose number of layers changed since the save.
    const int n = std::min(animator->layerCount(), static_cast<int>(savedWeights.size()));
    for (int i = 0; i < n; ++i) animator->SetLayerWeight(i, i == aimLayer ? 0.f : savedWeights[static_cast<size_t>(i)]);
}

void AnimatorAimLayerBlend::RestoreKeepAim(float w) {
    if (!animator || savedWeights.empty()) return;
    const int n = std::min(animator->layerCount(), static_cast<int>(savedWeights.size()));
    for (int i = 0; i < n; ++i) animator->SetLayerWeight(i, savedWeights[static_cast<size_t>(i)]);
    // The loop has just written the aim weight from before the reload; this puts back the one the
    // running blend had reached.
    if (aimLayer < n) animator->SetLayerWeight(aimLayer, std::clamp(w, 0.f, 1.f));
}

void AnimatorAimLayerBlend::AimOn() { Request(1.f, transitionTime); }
void AnimatorAimLayerBlend::AimOff() { Request(0.f, transitionTime); }
void AnimatorAimLayerBlend::AimOnTime(float time) { Request(1.f, time); }
void AnimatorAimLayerBlend::AimOffTime(float time) { Request(0.f, time); }
void AnimatorAimLayerBlend::SetAimWeight01(float target01) { Request(target01, transitionTime); }

void AnimatorAimLayerBlend::ClearPending() {
    hasPending = false;
    pendingTarget = 0;
    pendingTime = 0;
}

// Ignored outright when the arms are inactive or the layer is invalid. Otherwise the wish is
// stored first, so the return under a reload leaves it for the reload's end; a later request
// replaces it.
void AnimatorAimLayerBlend::Request(float target, float time) {
    if (!ArmsActive() || !ValidLayer(aimLayer)) return;
    hasPending = true;
    pendingTarget = std::clamp(target, 0.f, 1.f);
    pendingTime = std::max(time, 0.f);
    hasCutOff_ = false;  // this request is the latest wish
    // The tags are asked as well as `locked`, because a reload may have begun since the last
    // LateUpdate set that flag.
    if (locked || AnyReloadActive()) return;
    StopAfterReload();
    // `transitionTime` is the lower limit: with 0.2 set, a request for 0.05 still takes 0.2.
    StartBlend(pendingTarget, std::max(pendingTime, transitionTime), true);
    hasPending = false;
}

void AnimatorAimLayerBlend::StopBlend() {
    if (routine) StopRoutine(routine);
    routine = {};
}

void AnimatorAimLayerBlend::StopAfterReload() {
    if (afterReloadRoutine) StopRoutine(afterReloadRoutine);
    afterReloadRoutine = {};
}

void AnimatorAimLayerBlend::StartBlend(float target, float time, bool abortable) {
    if (!animator) return;
    StopBlend();
    if (time <= 0) {
        animator->SetLayerWeight(aimLayer, target);
        return;
    }
    const engine::RoutineHandle h = StartRoutine(Blend(target, time, abortable));
    // A blend that ended in its first step leaves no routine behind.
    routine = GetWorld().IsRoutineRunning(h) ? h : engine::RoutineHandle{};
}

// Starts from the current weight, so replacing a running blend causes no jump. `abortable` is
// false for the blend that begins during a reload on purpose; it would otherwise stop in its first
// step.
engine::Routine AnimatorAimLayerBlend::Blend(float target, float time, bool abortable) {
    if (!ArmsActive()) {
        routine = {};
        co_return;
    }
    const float start = std::clamp(AimWeight(), 0.f, 1.f);
    if (std::abs(start - target) < 0.0001f) {
        routine = {};
        co_return;
    }
    float t = 0;
    while (t < time) {
        // Tested before the weight is written, so a blend does not undo a reload's mute. The
        // target is remembered for ReloadStart to turn into a pending request.
        if (abortable && (locked || AnyReloadActive())) {
            RememberCutOff(target, time);
            routine = {};
            co_return;
        }
        if (!ArmsActive()) {
            routine = {};
            co_return;
        }
        t += GetWorld().DeltaTime();
        float u = std::clamp(t / time, 0.f, 1.f);
        // Eases in and out: u = 0.25 becomes 0.0625 * 2.5 = 0.156, while 0, 0.5 and 1 stay as they
        // are.
        if (smooth) u = u * u * (3.f - 2.f * u);
        animator->SetLayerWeight(aimLayer, start + (target - start) * u);
        co_await engine::NextFrame{};
    }
    if (snapAtEnd && ArmsActive()) animator->SetLayerWeight(aimLayer, target);
    routine = {};
}

engine::Routine AnimatorAimLayerBlend::AfterReload(float target, float time, int frames) {
    for (int i = 0; i < frames; ++i) co_await engine::NextFrame{};
    // The handle is emptied before the blend starts, as the wait is over and ReloadStart must not
    // take it for one still running.
    afterReloadRoutine = {};
    if (!locked && !AnyReloadActive())
        StartBlend(target, time, true);
    else
        RememberCutOff(target, time);
}

void AnimatorAimLayerBlend::RememberCutOff(float target, float time) {
    hasCutOff_ = true;
    cutOffTarget_ = target;
    cutOffTime_ = time;
}

// Order matters: the waiting blend is looked at before StopAfterReload clears its handle, and the
// weights are read before the mute at the end, which would otherwise be saved as zeros.
// `keepSavedWeights` skips the save when the layers are already muted.
void AnimatorAimLayerBlend::ReloadStart(bool keepSavedWeights) {
    locked = true;
    earlyBlendActive = false;
    // A blend back after the last reload that this one interrupts is cut off too.
    if (afterReloadRoutine && GetWorld().IsRoutineRunning(afterReloadRoutine))
        RememberCutOff(afterReloadTarget_, afterReloadTime_);
    StopBlend();
    StopAfterReload();
    // What was last asked, cut off by this reload before it was reached, is what the reload's end
    // returns to; a request made during the reload still replaces it.
    if (hasCutOff_ && !hasPending) {
        hasPending = true;
        pendingTarget = cutOffTarget_;
        pendingTime = cutOffTime_;
    }
    hasCutOff_ = false;
    if (muteAllNonBaseLayers && !keepSavedWeights) SaveWeights();
    aimBeforeReload = AimWeight();
    ForceReloadWeights(false);
}

// Runs after animation, so the tags are those of this frame. The strict reload is tested first and
// wins over the ordinary one.
void AnimatorAimLayerBlend::LateUpdate() {
    // 1.
    if (!animator || !ValidLayer(baseLayer) || !ValidLayer(aimLayer)) return;
    float progress = 0;

    // 2. Strict reload.
    if (ReloadActive(strictReloadTag, progress)) {
        if (wasStrictReload) {
            ForceReloadWeights(false);
            return;
        }
        // Straight after a reload the layers are muted now: keep the weights that reload saved,
        // or they would come back muted for good.
        const bool afterReload = wasReload && locked;
        wasReload = false;
        wasStrictReload = true;
        ReloadStart(afterReload && !savedWeights.empty());
        return;
    }

    // 3.
    const bool active = ReloadActive(reloadTag, progress);
    // After a strict reload aim stays at 0 and a pending wish is dropped, so aiming again takes a
    // new request. An ordinary reload that follows directly is picked up in the next frame, when
    // the restored weights can be saved.
    if (wasStrictReload) {
        wasStrictReload = false;
        if (muteAllNonBaseLayers && !savedWeights.empty()) RestoreAimZero();
        locked = false;
        earlyBlendActive = false;
        hasPending = false;
        return;
    }
    if (active && wasReload) {
        // With 0.9 set, the blend back starts once the reload reaches 90 percent, and once per
        // reload. A target of about zero starts nothing and leaves the pending request for the
        // reload's end.
        if (blendBeforeReloadEnds && !earlyBlendActive && progress >= blendBeforePercent) {
            const float target = hasPending ? pendingTarget : aimBeforeReload;
            if (target > 0.001f) {
                earlyBlendActive = true;
                ForceReloadWeights(true);
                StartBlend(target, std::max(hasPending ? pendingTime : transitionTime, transitionTime), false);
                hasPending = false;
            }
        }
        // Repeated each frame against other writers of the weights; once the early blend runs, the
        // aim layer keeps the weight that blend gives it.
        ForceReloadWeights(earlyBlendActive);
        return;
    }
    if (active && !wasReload) {
        wasReload = true;
        ReloadStart(false);
        return;
    }
    if (!active && !wasReload) return;

    // Reload just ended.
    wasReload = false;
    if (muteAllNonBaseLayers && !savedWeights.empty()) {
        // An early blend goes on from the weight it has reached. Without one, aim starts at 0 and
        // is raised after the delay.
        if (earlyBlendActive)
            RestoreKeepAim(AimWeight());
        else
            RestoreAimZero();
    }
    // Unlocked before AfterReload starts: with a delay of 0 frames it reaches its `locked` test at
    // once and would take the blend for cut off.
    locked = false;
    if (!earlyBlendActive) {
        float target = hasPending ? pendingTarget : aimBeforeReload;
        if (!(target > 0.001f)) target = 0;
        if (target > 0.001f) {
            StopBlend();
            StopAfterReload();
            const float time = std::max(hasPending ? pendingTime : transitionTime, transitionTime);
            // Kept so that a reload starting during the delay can still carry this target over.
            afterReloadTarget_ = target;
            afterReloadTime_ = time;
            const engine::RoutineHandle h = StartRoutine(AfterReload(target, time, postReloadDelayFrames));
            afterReloadRoutine = GetWorld().IsRoutineRunning(h) ? h : engine::RoutineHandle{};
        }
        hasPending = false;
    } else if (hasPending) {
        // A request made after the early blend began is the latest wish: apply it now rather
        // than leave it for the next reload.
        StopAfterReload();
        StartBlend(pendingTarget, std::max(pendingTime, transitionTime), true);
        hasPending = false;
    }
    earlyBlendActive = false;
}

// Holds the mute between two LateUpdates, using the flags the last one left.
void AnimatorAimLayerBlend::ReapplyMute() {
    if (!locked || !animator) return;
    if (wasStrictReload)
        ForceReloadWeights(false);
    else
        ForceReloadWeights(earlyBlendActive);
}

void AnimatorAimLayerBlend::Update() { ReapplyMute(); }
void AnimatorAimLayerBlend::OnAnimatorIK(int) { ReapplyMute(); }

void AnimatorAimLayerBlend::Reflect(engine::Reflector<AnimatorAimLayerBlend>& r) {
    using C = AnimatorAimLayerBlend;
    r.Field("animator", &C::animator)
        .Field("aimLayer", &C::aimLayer)
        .Field("transitionTime", &C::transitionTime)
        .Field("smooth", &C::smooth)
        .Field("snapAtEnd", &C::snapAtEnd)
        .Field("baseLayer", &C::baseLayer)
        .Field("reloadTag", &C::reloadTag)
        .Field("strictReloadTag", &C::strictReloadTag)
        .Field("muteAllNonBaseLayers", &C::muteAllNonBaseLayers)
        .Field("blendBeforeReloadEnds", &C::blendBeforeReloadEnds)
        .Field("blendBeforePercent", &C::blendBeforePercent)
        .Field("postReloadDelayFrames", &C::postReloadDelayFrames)
        .Entry("AimOn", &C::AimOn)
        .Entry("AimOff", &C::AimOff)
        .Entry("AimOnTime", &C::AimOnTime)
        .Entry("AimOffTime", &C::AimOffTime)
        .Entry("SetAimWeight01", &C::SetAimWeight01)
        .Entry("ClearPending", &C::ClearPending);
}

// ---------------------------------------------------------------- mesh rebind

namespace {
// Parents come before children, and an inactive object is left out with everything beneath it.
// This order decides which of several equal names FirstNamed returns.
void CollectActive(engine::Transform& t, std::vector<engine::Transform*>& out) {
    if (!t.Owner().ActiveInHierarchy()) return;
    out.push_back(&t);
    for (engine::Transform* c : t.Children()) CollectActive(*c, out);
}
engine::Transform* FirstNamed(const std::vector<engine::Transform*>& candidates, const std::string& name) {
    for (engine::Transform* t : candidates)
        if (t->Owner().name == name) return t;
    return nullptr;
}
}  // namespace

void FixSkinnedMesh::Start() {
    HL_WARN_RETURN_IF(!oldRenderer || !newRenderer, "FixSkinnedMesh on \"{}\": a renderer is not set; nothing rebound",
                      Owner().Path());
    HL_WARN_RETURN_IF(!oldRenderer->rootBone,
                      "FixSkinnedMesh on \"{}\": the old renderer has no root bone; nothing rebound", Owner().Path());
    // 1.
    std::vector<engine::Transform*> candidates;
    // The search starts at the top of the old skeleton's hierarchy, not at its root bone, so
    // objects outside the skeleton are candidates too.
    CollectActive(*oldRenderer->rootBone->Root(), candidates);

    // 2, 3. An empty slot has no name to look for and stays empty.
    std::vector<engine::Ref<engine::Transform>> bones(newRenderer->bones.size());
    // Each bone keeps its index, because skin weights refer to bones by their position in this
    // list.
    for (size_t i = 0; i < bones.size(); ++i) {
        const engine::Transform* bone = newRenderer->bones[i].get();
        if (!bone) continue;
        bones[i] = engine::Ref<engine::Transform>(FirstNamed(candidates, bone->Owner().name));
    }
    newRenderer->bones = std::move(bones);

    // 4.
    if (newRenderer->rootBone) {
        // Without a match the renderer keeps the root it had.
        if (engine::Transform* root = FirstNamed(candidates, newRenderer->rootBone->Owner().name))
            newRenderer->rootBone = engine::Ref<engine::Transform>(root);
    } else {
        engine::LogWarning("FixSkinnedMesh on \"{}\": the new renderer has no root bone; its root stays unset",
                           Owner().Path());
    }

    // 5, 6.
    newRenderer->GetTransform().SetParent(oldRenderer->GetTransform().Parent(), true);
    oldRenderer->Owner().SetActive(false);
}

void FixSkinnedMesh::Reflect(engine::Reflector<FixSkinnedMesh>& r) {
    r.Field("oldRenderer", &FixSkinnedMesh::oldRenderer).Field("newRenderer", &FixSkinnedMesh::newRenderer);
}

}  // namespace player
