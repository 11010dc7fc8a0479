#pragma once
// A double of the player behind a mirror: placed at the player's reflection across the mirror
// plane (perpendicular to world x), turned by the camera's look yaw, animated like the player,
// and its head turned by the look pitch after animation.
#include <string_view>

#include "engine/core/scene.h"
#include "engine/render/animator.h"
#include "engine/render/camera_rig.h"
#include "engine/state_machines/state_machine.h"

namespace presentation {

class MirrorReflection final : public engine::Component {
public:
    engine::Ref<engine::Transform> player;
    engine::Ref<engine::Transform> mirrorCenter;  // only its world x is used
    engine::Ref<engine::Transform> mirrorBody;
    engine::Ref<engine::Transform> mirrorHead;  // may be empty
    engine::Ref<engine::Animator> sourceAnimator;
    engine::Ref<engine::Animator> mirrorAnimator;
    engine::Ref<engine::VirtualCamera> virtualCamera;
    engine::Ref<engine::StateMachine> playerFsm;  // its bool "Crouch" is read; may be empty
    float headOffsetX = 0;                        // degrees, added to the look pitch
    float headOffsetY = 0;
    float headOffsetZ = 0;

    // Written each frame, for the inspector.
    glm::vec3 reflectedPosition{0.f};
    int idle = 0;
    float forward = 0;
    int jump = 0;
    float side = 0;
    bool crouch = false;

    static void Reflect(engine::Reflector<MirrorReflection>& r);

private:
    void Start() override;
    void Update() override;
    void LateUpdate() override;

    void MirrorPosition();
    void MirrorRotation();
    void MirrorAnimation();
    void MirrorHead();

    static int GetAnimatorInt(const engine::Animator* animator, std::string_view name);
    static float GetAnimatorFloat(const engine::Animator* animator, std::string_view name);
    static void SetAnimatorParam(engine::Animator* animator, std::string_view name, int value);
    static void SetAnimatorParam(engine::Animator* animator, std::string_view name, float value);
    static void SetAnimatorParam(engine::Animator* animator, std::string_view name, bool value);

    engine::Ref<engine::FirstPersonAim> pov;
    // The machine's bool "Crouch", looked up again only when `playerFsm` names another machine
    // or variables were added to or removed from it.
    engine::Variable* CrouchVariable(engine::StateMachine& fsm);
    uint64_t crouchFsmId_ = 0;
    uint64_t crouchRevision_ = 0;
    engine::Variable* crouchVar_ = nullptr;
};

void RegisterMirrorTypes();

}  // namespace presentation
