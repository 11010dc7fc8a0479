#pragma once
// The character motor: vertical motion, jumping and steep-slope sliding of the player's
// controller (CCSlopeSlide), the stand-up head-room check, and the keeper that carries the
// player object across scene loads and publishes it in a global variable.
#include <string>
#include <tuple>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/state_machines/state_machine.h"

namespace player {

// Owns the vertical motion of the player's controller; walking is left to other movers.
// Times are the scaled game clock, so everything stands still at time scale 0.
class CCSlopeSlide final : public engine::Component {
public:
    using Requires = std::tuple<engine::CharacterController>;

    float gravity = -30.f;          // m/s², negative
    float fallMultiplier = 2.2f;    // gravity factor while falling or standing
    float lowJumpMultiplier = 3.f;  // gravity factor while rising with the jump released
    float maxFallSpeed = -50.f;     // m/s, the lowest vertical speed
    float slideAccel = 10.f;        // m/s² along a too-steep slope
    float maxSlideSpeed = 8.f;      // m/s, horizontal
    float slideDamp = 12.f;         // 1/s, off steep slopes
    engine::LayerMask groundLayers = engine::LayerMask::Everything();
    float groundCheckDistance = 0.35f;     // m below the controller, plus the skin width
    float slopeBias = 3.f;                 // degrees added to the slope limit
    float groundSnap = 0.08f;              // m beyond the skin width, for a landing
    float jumpPower = 7.2f;                // m/s at the start of a jump
    float coyoteTime = 0.18f;              // s
    float jumpBuffer = 0.18f;              // s
    float minJumpInterval = 0.05f;         // s
    float groundLockoutAfterJump = 0.12f;  // s
    float requireFallingVy = -0.05f;       // m/s
    engine::Ref<engine::StateMachine> targetFSM;
    std::string groundedEvent = "GROUNDED";
    bool sendEveryFrame = false;
    bool drawGizmos = false;  // an editor aid; nothing is drawn here

    bool isGrounded = false;  // the result of the last landing test

    void Jump();
    void SetJumpHeld(bool held);
    void ResetVertical();

    // The ground probe: a capsule cast straight down, with a sphere cast as the fallback.
    bool GroundCast(engine::RaycastHit& hit);

    // Read-only state, for tests and tools.
    glm::vec3 Velocity() const { return velocity; }
    glm::vec3 SlideDir() const { return slideDir; }
    double LastGroundedTime() const { return lastGroundedTime; }
    double LastJumpPressedTime() const { return lastJumpPressedTime; }
    double LastJumpTime() const { return lastJumpTime; }
    bool Airborne() const { return airborne; }
    bool JumpHeld() const { return jumpHeld; }

    static void Reflect(engine::Reflector<CCSlopeSlide>& r);

protected:
    void Awake() override;
    void Update() override;

private:
    // What a ground cast is made of, read from the controller where the player stands now.
    struct GroundProbe {
        glm::vec3 centre{0.f};
        float radius = 0, half = 0, distance = 0;
        uint32_t layers = 0;
        bool Same(const GroundProbe& o) const;
    };
    GroundProbe MakeGroundProbe() const;
    bool GroundCast(const GroundProbe& probe, engine::RaycastHit& hit);
    static float SlopeAngle(glm::vec3 normal);
    // The ground a cast met as the feet stand on it: on the rounded edge of a step, the step's top.
    engine::RaycastHit UnderFeet(const engine::RaycastHit& hit);
    bool Probe(glm::vec3 from, float distance, engine::RaycastHit& hit);

    engine::Ref<engine::CharacterController> cc;
    engine::Physics* physics_ = nullptr;  // the world's, found at creation
    glm::vec3 velocity{0.f};              // x, z: slide speed; y: vertical speed
    glm::vec3 slideDir{0.f};
    double lastGroundedTime = 0;
    double lastJumpPressedTime = -999;  // -999: no pending press
    double lastJumpTime = -999;
    bool airborne = false;
    bool jumpHeld = true;
    engine::LogOnce noControllerLog_;
};

// Answers whether a crouched player has room to stand up.
class StandUpCharacterControllerCheck final : public engine::Component {
public:
    engine::Ref<engine::CharacterController> characterController;  // only its radius is read
    float standingHeight = 1.8f;                                   // m
    glm::vec3 standingCenter{0.f, 0.9f, 0.f};                      // this object's local space
    float radiusPadding = 0.02f;                                   // m
    engine::LayerMask obstacleMask = engine::LayerMask::Everything();
    engine::QueryTriggerInteraction triggerInteraction = engine::QueryTriggerInteraction::Ignore;
    bool canStand = true;
    bool blocked = false;
    bool checkEveryFrame = true;

    void CheckCanStand();
    // The editor's reset: an empty controller reference takes this object's own controller.
    void Reset();

    static void Reflect(engine::Reflector<StandUpCharacterControllerCheck>& r);

protected:
    void Awake() override;
    void Update() override;

private:
    std::vector<engine::Collider*> overlaps_;
    engine::Physics* physics_ = nullptr;  // the world's, found at creation
};

// Keeps the player object across scene loads and publishes it in a global variable.
class KeepBetweenScenes final : public engine::Component {
public:
    std::string globalVariableName = "PlayerGO";

    static engine::Ref<KeepBetweenScenes> instance;  // the registered keeper

    static void Reflect(engine::Reflector<KeepBetweenScenes>& r);

protected:
    void Awake() override;
    void OnDestroy() override;
};

}  // namespace player
