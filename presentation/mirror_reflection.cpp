/*
 * Makes a second figure act as the player's reflection across a plane of constant world x. Update
 * places the figure, turns its body and copies the animation parameters from one animator to the
 * other; LateUpdate then turns the head relative to the body, so it depends on the body rotation
 * set before. Each step checks its own references and is skipped alone when one is missing. The
 * copied values pass through reflected members on the way.
 */
#include "presentation/mirror_reflection.h"

#include "engine/core/registry.h"

namespace presentation {

using engine::AnimatorParameter;
using engine::AnimatorParameterType;

namespace {

// The first parameter of that name and type (exact, case-sensitive), or null.
AnimatorParameter* FindParam(const engine::Animator* animator, std::string_view name, AnimatorParameterType type) {
    // The const_cast lets getters and setters share one search. Only the setters write through the
    // result, and they are given a non-const animator.
    if (!animator) return nullptr;
    for (auto& p : const_cast<engine::Animator*>(animator)->parameters)
        if (p.type == type && p.name == name) return &p;
    return nullptr;
}

}  // namespace

// The aim component is looked up only here. Without it the body and head rotations are skipped,
// while position and animation still follow the player.
void MirrorReflection::Start() {
    if (virtualCamera)
        pov = engine::Ref<engine::FirstPersonAim>(virtualCamera->Owner().GetComponent<engine::FirstPersonAim>());
}

void MirrorReflection::Update() {
    MirrorPosition();
    MirrorRotation();
    MirrorAnimation();
}

void MirrorReflection::LateUpdate() { MirrorHead(); }

void MirrorReflection::MirrorPosition() {
    // Required references: a missing one skips the step.
    if (!player || !mirrorCenter) return;
    glm::vec3 p = player->Position();
    // Mirrors x about the centre and keeps y and z: with the centre at 5, a player at 3 is shown
    // at 7.
    reflectedPosition = {2.f * mirrorCenter->Position().x - p.x, p.y, p.z};
    GetTransform().SetPosition(reflectedPosition);
}

void MirrorReflection::MirrorRotation() {
    if (!pov || !player || !mirrorBody) return;
    glm::vec3 e = player->GetEulerAngles();
    // Yaw comes from the camera's aim, not from the player's transform, and is subtracted so that
    // the figure turns the opposite way: 30 degrees gives 150, 40 gives 140.
    mirrorBody->SetRotation(engine::Euler({e.x, 180.f - pov->horizontalAxis.value, e.z}));
}

// A parameter missing in the source reads as 0, and that 0 is written to the mirror animator.
void MirrorReflection::MirrorAnimation() {
    idle = GetAnimatorInt(sourceAnimator.get(), "idle");
    forward = GetAnimatorFloat(sourceAnimator.get(), "Forward");
    jump = GetAnimatorInt(sourceAnimator.get(), "jump");
    side = GetAnimatorFloat(sourceAnimator.get(), "Side");
    // Without a state machine crouch keeps its last value; with one that has no such variable it
    // becomes false.
    if (engine::StateMachine* fsm = playerFsm.get()) {
        engine::Variable* v = CrouchVariable(*fsm);
        crouch = v ? v->As<bool>() : false;
    }
    engine::Animator* target = mirrorAnimator.get();
    // The type of each member picks the overload, and with it the parameter type searched for.
    // Changing a member's type would silently stop its copy, because a name of another type does
    // not match.
    SetAnimatorParam(target, "idle", idle);
    SetAnimatorParam(target, "Forward", forward);
    SetAnimatorParam(target, "jump", jump);
    SetAnimatorParam(target, "Side", side);
    SetAnimatorParam(target, "Crouch", crouch);
}

// Keeps the found variable until the machine or the revision of its variable table changes, which
// avoids a search by name every frame. A failed search is kept too, so null is returned until the
// revision moves.
engine::Variable* MirrorReflection::CrouchVariable(engine::StateMachine& fsm) {
    const uint64_t revision = fsm.Variables().Revision();
    if (fsm.Id() != crouchFsmId_ || revision != crouchRevision_) {
        crouchFsmId_ = fsm.Id();
        crouchRevision_ = revision;
        crouchVar_ = fsm.Variables().Find("Crouch", engine::VarType::Bool);
    }
    return crouchVar_;
}

// The angles are applied in the body's frame, so the head follows the body's turn. An aim of 10
// degrees with headOffsetX at 5 pitches it by 15.
void MirrorReflection::MirrorHead() {
    if (!pov || !mirrorHead || !mirrorBody) return;
    // After animation, so it overrides the head's animated pose of this frame.
    mirrorHead->SetRotation(mirrorBody->Rotation() *
                            engine::Euler({pov->verticalAxis.value + headOffsetX, headOffsetY, headOffsetZ}));
}

int MirrorReflection::GetAnimatorInt(const engine::Animator* animator, std::string_view name) {
    auto* p = FindParam(animator, name, AnimatorParameterType::Int);
    return p ? p->intValue : 0;
}

float MirrorReflection::GetAnimatorFloat(const engine::Animator* animator, std::string_view name) {
    auto* p = FindParam(animator, name, AnimatorParameterType::Float);
    return p ? p->floatValue : 0.f;
}

void MirrorReflection::SetAnimatorParam(engine::Animator* animator, std::string_view name, int value) {
    if (auto* p = FindParam(animator, name, AnimatorParameterType::Int)) p->intValue = value;
}

void MirrorReflection::SetAnimatorParam(engine::Animator* animator, std::string_view name, float value) {
    if (auto* p = FindParam(animator, name, AnimatorParameterType::Float)) p->floatValue = value;
}

void MirrorReflection::SetAnimatorParam(engine::Animator* animator, std::string_view name, bool value) {
    if (auto* p = FindParam(animator, name, AnimatorParameterType::Bool)) p->boolValue = value;
}

// The entries from reflectedPosition on are results that Update overwrites, not settings.
void MirrorReflection::Reflect(engine::Reflector<MirrorReflection>& r) {
    r.Field("player", &MirrorReflection::player)
        .Field("mirrorCenter", &MirrorReflection::mirrorCenter)
        .Field("mirrorBody", &MirrorReflection::mirrorBody)
        .Field("mirrorHead", &MirrorReflection::mirrorHead)
        .Field("sourceAnimator", &MirrorReflection::sourceAnimator)
        .Field("mirrorAnimator", &MirrorReflection::mirrorAnimator)
        .Field("virtualCamera", &MirrorReflection::virtualCamera)
        .Field("playerFsm", &MirrorReflection::playerFsm)
        .Field("headOffsetX", &MirrorReflection::headOffsetX)
        .Field("headOffsetY", &MirrorReflection::headOffsetY)
        .Field("headOffsetZ", &MirrorReflection::headOffsetZ)
        .Field("reflectedPosition", &MirrorReflection::reflectedPosition)
        .Field("idle", &MirrorReflection::idle)
        .Field("forward", &MirrorReflection::forward)
        .Field("jump", &MirrorReflection::jump)
        .Field("side", &MirrorReflection::side)
        .Field("crouch", &MirrorReflection::crouch);
}

void RegisterMirrorTypes() { engine::Register<MirrorReflection>("MirrorReflection"); }

}  // namespace presentation
