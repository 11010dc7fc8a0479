/*
 * Drives a character body from frame to frame, tests whether a crouched one has room to rise, and
 * keeps a single object alive across scene loads; the three components do not call each other. In
 * the motor, jump requests are only noted down and the update acts on them. A ground cast before
 * the move decides jump, gravity and sliding, one combined move follows, and a cast after it
 * decides landing, the grounded flag and the event to the state machine. The order matters,
 * because the later steps read the velocity and controller state left by the earlier ones.
 */
#include "player/character_motor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/core/registry.h"

namespace player {

namespace {
constexpr glm::vec3 kUp{0.f, 1.f, 0.f};
constexpr glm::vec3 kDown{0.f, -1.f, 0.f};
constexpr float kGroundStick = -2.f;  // m/s, keeps the controller pressed onto slopes and steps
// So far in the past that a used press lies outside any ordinary buffer window: at time 0 it is
// already 999 s old.
constexpr double kNoPress = -999;
// How far to either side of an edge its two faces are felt, m: beyond the rounding of a box's
// corners.
constexpr float kEdgeProbe = 0.02f;
}  // namespace

// ================================================================ CCSlopeSlide

void CCSlopeSlide::Reflect(engine::Reflector<CCSlopeSlide>& r) {
    r.Field("gravity", &CCSlopeSlide::gravity)
        .Field("fallMultiplier", &CCSlopeSlide::fallMultiplier)
        .Field("lowJumpMultiplier", &CCSlopeSlide::lowJumpMultiplier)
        .Field("maxFallSpeed", &CCSlopeSlide::maxFallSpeed)
        .Field("slideAccel", &CCSlopeSlide::slideAccel)
        .Field("maxSlideSpeed", &CCSlopeSlide::maxSlideSpeed)
        .Field("slideDamp", &CCSlopeSlide::slideDamp)
        .Field("groundLayers", &CCSlopeSlide::groundLayers)
        .Field("groundCheckDistance", &CCSlopeSlide::groundCheckDistance)
        .Field("slopeBias", &CCSlopeSlide::slopeBias)
        .Field("groundSnap", &CCSlopeSlide::groundSnap)
        .Field("jumpPower", &CCSlopeSlide::jumpPower)
        .Field("coyoteTime", &CCSlopeSlide::coyoteTime)
        .Field("jumpBuffer", &CCSlopeSlide::jumpBuffer)
        .Field("minJumpInterval", &CCSlopeSlide::minJumpInterval)
        .Field("groundLockoutAfterJump", &CCSlopeSlide::groundLockoutAfterJump)
        .Field("requireFallingVy", &CCSlopeSlide::requireFallingVy)
        .Field("targetFSM", &CCSlopeSlide::targetFSM)
        .Field("groundedEvent", &CCSlopeSlide::groundedEvent)
        .Field("sendEveryFrame", &CCSlopeSlide::sendEveryFrame)
        .Field("drawGizmos", &CCSlopeSlide::drawGizmos)
        .Field("isGrounded", &CCSlopeSlide::isGrounded)
        .Entry("Jump", &CCSlopeSlide::Jump)
        .Entry("SetJumpHeld", &CCSlopeSlide::SetJumpHeld)
        .Entry("ResetVertical", &CCSlopeSlide::ResetVertical);
}

void CCSlopeSlide::Awake() {
    cc = Owner().GetComponent<engine::CharacterController>();
    physics_ = &GetWorld().Module<engine::Physics>();
}

// Only notes the time; Update jumps if ground is found before jumpBuffer runs out. Pressing again
// just renews the time and queues no second jump.
void CCSlopeSlide::Jump() { lastJumpPressedTime = GetWorld().GetTime().time; }
// Update turns this on at take-off, so a short hop needs a false sent after the jump has begun;
// the rise then uses lowJumpMultiplier.
void CCSlopeSlide::SetJumpHeld(bool held) { jumpHeld = held; }
// Slide speed in x and z is kept.
void CCSlopeSlide::ResetVertical() { velocity.y = 0.f; }

// In degrees: a normal of (0.6, 0.8, 0) gives acos(0.8), about 36.9. A zero normal counts as flat,
// and the clamp keeps rounding just above 1 from making acos return NaN.
float CCSlopeSlide::SlopeAngle(glm::vec3 normal) {
    const float lengths = std::sqrt(glm::dot(normal, normal) * glm::dot(kUp, kUp));
    if (lengths < 1e-15f) return 0.f;
    return std::acos(engine::Clamp(glm::dot(normal, kUp) / lengths, -1.f, 1.f)) * engine::Rad2Deg;
}

// Bit for bit: a cast from -0 is not the cast from +0.
bool CCSlopeSlide::GroundProbe::Same(const GroundProbe& o) const {
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    return bits(centre.x) == bits(o.centre.x) && bits(centre.y) == bits(o.centre.y) &&
           bits(centre.z) == bits(o.centre.z) && bits(radius) == bits(o.radius) && bits(half) == bits(o.half) &&
           bits(distance) == bits(o.distance) && layers == o.layers;
}

// Needs a valid cc. The radius is 0.02 smaller than the controller's, so walls it touches are less
// likely to count as ground. half is the distance from the centre to each end sphere: height 2 and
// radius 0.5 give 0.48 and 0.52, which still reach 1 below the centre, the controller's own foot.
CCSlopeSlide::GroundProbe CCSlopeSlide::MakeGroundProbe() const {
    GroundProbe p;
    p.centre = GetTransform().Position() + cc->center;
    p.radius = cc->radius - 0.02f;
    if (p.radius < 0.01f) p.radius = 0.01f;
    p.half = std::max(cc->height * 0.5f - p.radius, 0.01f);
    p.distance = cc->skinWidth + groundCheckDistance;
    p.layers = groundLayers.value;
    return p;
}

bool CCSlopeSlide::GroundCast(engine::RaycastHit& hit) {
    if (!cc || !physics_) return false;
    return GroundCast(MakeGroundProbe(), hit);
}

// Expects physics_ to be set; the overload without a probe checks it, and Update tests it before
// calling.
bool CCSlopeSlide::GroundCast(const GroundProbe& probe, engine::RaycastHit& hit) {
    engine::Physics& physics = *physics_;
    const glm::vec3 c = probe.centre;
    const float r = probe.radius, h = probe.half;
    const engine::LayerMask layers{probe.layers};
    if (physics.CapsuleCast(c + kUp * h, c - kUp * h, r, kDown, hit, probe.distance, layers,
                            engine::QueryTriggerInteraction::Ignore))
        return true;
    // Tried only when the capsule misses. This ball starts h higher with the same reach, so it
    // looks higher up than the capsule's foot did, and its hit distance is measured from there.
    return physics.SphereCast(c, r, kDown, hit, probe.distance, layers, engine::QueryTriggerInteraction::Ignore);
}

bool CCSlopeSlide::Probe(glm::vec3 from, float distance, engine::RaycastHit& hit) {
    if (!physics_->Raycast(from, kDown, hit, distance, groundLayers, engine::QueryTriggerInteraction::Ignore))
        return false;
    // If the nearest thing below is the player's own collider the probe fails, and UnderFeet falls
    // back on what the cast met.
    return !hit.GetTransform() || !hit.GetTransform()->IsChildOf(GetTransform());
}

// The capsule's rounded bottom rests on a step's edge while it climbs, or walks off it, and the
// cast there reports a normal leaning over the edge, met further down than the feet. When
// walkable ground lies on both sides of the edge, within the step offset of each other, the
// player stands on the step's top, not on a slope. Anything else, a real slope above all, is
// judged by what the cast met.
engine::RaycastHit CCSlopeSlide::UnderFeet(const engine::RaycastHit& hit) {
    const float limit = cc->slopeLimit + slopeBias;
    if (SlopeAngle(hit.normal) <= limit || !physics_) return hit;
    // The horizontal part of the normal points away from the step's top, out over the lower side,
    // so minus out leads onto the top and plus out past the edge.
    glm::vec3 out{hit.normal.x, 0.f, hit.normal.z};
    const float l = glm::length(out);
    // With no horizontal part there is no side to probe, and a normal that is level or points down
    // is no step edge.
    if (l < 1e-5f || hit.normal.y <= 0.f) return hit;
    out /= l;
    engine::RaycastHit top, below;
    const glm::vec3 lift = kUp * kEdgeProbe;
    // The ray starts 0.02 above the contact and is 0.04 long, so the top must lie within 0.02 of
    // the contact height, and be walkable.
    if (!Probe(hit.point - out * kEdgeProbe + lift, 2.f * kEdgeProbe, top) || SlopeAngle(top.normal) > limit)
        return hit;
    // From 0.02 above the contact this reaches stepOffset below it, so a deeper drop is not taken
    // for a step.
    if (!Probe(hit.point + out * kEdgeProbe + lift, kEdgeProbe + std::max(cc->stepOffset, 0.f), below) ||
        SlopeAngle(below.normal) > limit)
        return hit;
    // The lowest point of the cast's capsule, as the ground cast shapes it.
    float r = cc->radius - 0.02f;
    if (r < 0.01f) r = 0.01f;
    // Must match the shape in MakeGroundProbe, or the distance below would be measured from
    // another foot.
    const float bottom = GetTransform().Position().y + cc->center.y - std::max(cc->height * 0.5f - r, 0.01f) - r;
    engine::RaycastHit ground = hit;
    ground.normal = top.normal;
    // The foot's height above the step's top replaces the distance to the edge. A foot at 0.10
    // over a top at 0.05 gives 0.05; while climbing, a foot at 0.02 gives -0.03, which becomes 0.
    // The hit point stays that of the cast.
    ground.distance = engine::Clamp(bottom - top.point.y, 0.f, hit.distance);
    return ground;
}

void CCSlopeSlide::Update() {
    if (!cc) {
        if (noControllerLog_.Due()) engine::LogError("CCSlopeSlide on \"{}\": no CharacterController", Owner().name);
        return;
    }
    const float dt = GetWorld().DeltaTime();
    const double now = GetWorld().GetTime().time;

    // 1-3: ground, coyote window.
    engine::RaycastHit hit1;
    // Kept for the landing test, which may reuse this cast if nothing has changed.
    const GroundProbe probe1 = MakeGroundProbe();
    const bool hasHit1 = physics_ && GroundCast(probe1, hit1);
    const uint64_t seen1 = physics_ ? physics_->QueryRevision() : 0;
    // Either source is enough: the cast sees ground a little below the feet, the controller
    // reports contact from its last move. This is looser than isGrounded, which also demands a
    // walkable slope.
    const bool grounded = hasHit1 || cc->isGrounded();
    if (grounded) lastGroundedTime = now;
    const bool withinCoyote = (now - lastGroundedTime) <= coyoteTime;

    // 4: a buffered press jumps when the ground is here or was here a moment ago.
    if ((now - lastJumpPressedTime) <= jumpBuffer && (now - lastJumpTime) >= minJumpInterval &&
        (grounded || withinCoyote)) {
        // Set, not added, so a late jump in the coyote window loses none of its height to the
        // fall. lastGroundedTime is not cleared, so keep minJumpInterval at least as long as
        // coyoteTime, or a new press can jump again in the air.
        velocity.y = jumpPower;
        slideDir = glm::vec3(0.f);
        lastJumpPressedTime = kNoPress;
        lastJumpTime = now;
        airborne = true;
        jumpHeld = true;
    }

    // 5-6: gravity by phase, then the fall speed cap.
    float& vy = velocity.y;
    float factor;
    if (grounded && vy < 0.f) {
        // Starting from the stick speed each frame keeps fall speed from building up while
        // standing. A fresh jump has vy above 0 and skips this, even though the ground is still
        // near.
        vy = kGroundStick;
        factor = gravity * fallMultiplier;
    } else if (vy <= 0.f) {
        factor = gravity * fallMultiplier;
    } else if (!jumpHeld) {
        factor = gravity * lowJumpMultiplier;
    } else {
        factor = gravity;
    }
    // gravity and maxFallSpeed are both meant to be negative: the first is added to vy, the second
    // is its lower bound.
    vy += factor * dt;
    if (vy < maxFallSpeed) vy = maxFallSpeed;

    // 7: a ceiling met by the last move ends the rise.
    if ((cc->collisionFlags() & engine::CollisionAbove) && vy > 0.f) vy = kGroundStick;

    // 8: slide direction, from the first cast only.
    slideDir = glm::vec3(0.f);
    const engine::RaycastHit ground1 = hasHit1 ? UnderFeet(hit1) : hit1;
    // Too steep and close enough are both required, so a steep face met far below does not start a
    // slide in the air.
    if (hasHit1 && SlopeAngle(ground1.normal) > cc->slopeLimit + slopeBias &&
        ground1.distance <= groundCheckDistance + 0.1f) {
        // Straight down flattened onto the slope is the steepest way downhill. For the normal
        // (0.6, 0.8, 0) it is (0.48, -0.36, 0), length 0.6, so the direction is (0.8, -0.6, 0).
        const glm::vec3 along = engine::ProjectOnPlane(kDown, ground1.normal);
        const float len = glm::length(along);
        slideDir = len > 1e-5f ? along / len : glm::vec3(0.f);
    }

    // 9: slide, or let leftover slide speed die away.
    if (grounded && slideDir != glm::vec3(0.f)) {
        velocity += slideDir * slideAccel * dt;
        const float horizontal = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        if (horizontal > maxSlideSpeed) {
            // Scales x and z together, which keeps the heading: at 8 m/s with a limit of 6, both
            // are multiplied by 0.75.
            const float s = maxSlideSpeed / horizontal;
            velocity.x *= s;
            velocity.z *= s;
        }
    } else {
        // Capped at 1 because a long frame would otherwise reverse the speed: damping 10 over 0.15
        // s gives 1.5, and uncapped that leaves -0.5 of it.
        const float k = engine::Clamp(slideDamp * dt, 0.f, 1.f);
        velocity.x -= velocity.x * k;
        velocity.z -= velocity.z * k;
    }

    // 10: one move, all three axes.
    const float movedVy = velocity.y;
    cc->Move(velocity * dt);
    if (!cc) return;  // a callback of the move may have destroyed it

    // 11: landing test after the move. Standing still, the same cast against the same world
    // meets what the first one met.
    engine::RaycastHit hit2;
    bool hasHit2 = false;
    if (physics_) {
        const GroundProbe probe2 = MakeGroundProbe();
        // Both must hold: an equal probe says the player has not moved or changed shape, an equal
        // revision says the world has not changed since the first cast.
        if (probe2.Same(probe1) && physics_->QueryRevision() == seen1) {
            hit2 = hit1;
            hasHit2 = hasHit1;
        } else {
            hasHit2 = GroundCast(probe2, hit2);
        }
    }
    const engine::RaycastHit ground2 = hasHit2 ? UnderFeet(hit2) : hit2;
    // Landing needs near, walkable ground, a downward enough speed and some time since the jump,
    // so the ground just left does not count. Standing passes the speed test through the ground
    // stick, so a requireFallingVy well below -2 would stop standing from counting.
    const bool landed = hasHit2 && ground2.distance <= cc->skinWidth + groundSnap &&
                        SlopeAngle(ground2.normal) <= cc->slopeLimit + slopeBias && movedVy <= requireFallingVy &&
                        (now - lastJumpTime) >= groundLockoutAfterJump;

    // 12-13: events and state.
    if (landed && airborne) {
        // The event goes out before isGrounded is written below, so a listener that runs at once
        // still reads the previous update's value.
        airborne = false;
        if (targetFSM && !groundedEvent.empty()) targetFSM->SendEvent(groundedEvent);
        if (velocity.y < 0.f) velocity.y = kGroundStick;
    } else if (landed) {
        if (sendEveryFrame && targetFSM && !groundedEvent.empty()) targetFSM->SendEvent(groundedEvent);
    } else {
        // Walking off a ledge or standing on too steep a slope also sets this, so reaching
        // walkable ground afterwards sends the event without any jump.
        airborne = true;
    }
    isGrounded = landed;
}

// ================================================================ StandUpCharacterControllerCheck

void StandUpCharacterControllerCheck::Reflect(engine::Reflector<StandUpCharacterControllerCheck>& r) {
    r.Field("characterController", &StandUpCharacterControllerCheck::characterController)
        .Field("standingHeight", &StandUpCharacterControllerCheck::standingHeight)
        .Field("standingCenter", &StandUpCharacterControllerCheck::standingCenter)
        .Field("radiusPadding", &StandUpCharacterControllerCheck::radiusPadding)
        .Field("obstacleMask", &StandUpCharacterControllerCheck::obstacleMask)
        .Field("triggerInteraction", &StandUpCharacterControllerCheck::triggerInteraction)
        .Field("canStand", &StandUpCharacterControllerCheck::canStand)
        .Field("blocked", &StandUpCharacterControllerCheck::blocked)
        .Field("checkEveryFrame", &StandUpCharacterControllerCheck::checkEveryFrame)
        .Entry("CheckCanStand", &StandUpCharacterControllerCheck::CheckCanStand);
}

void StandUpCharacterControllerCheck::Reset() {
    if (!characterController) characterController = Owner().GetComponent<engine::CharacterController>();
}

// There is no editor: a reference that was never given is filled as adding the component would.
void StandUpCharacterControllerCheck::Awake() {
    overlaps_.reserve(16);
    physics_ = &GetWorld().Module<engine::Physics>();
    // A reference that was given but has since gone is not replaced; CheckCanStand then reports
    // blocked.
    if (!characterController.WasSet()) Reset();
}

void StandUpCharacterControllerCheck::Update() {
    // With this off, canStand and blocked keep their last result until CheckCanStand is called.
    if (checkEveryFrame) CheckCanStand();
}

void StandUpCharacterControllerCheck::CheckCanStand() {
    // 1
    if (!characterController) {
        // Without a controller the radius is unknown, so the answer is the cautious one: stay
        // down.
        canStand = false;
        blocked = true;
        return;
    }
    // 2-5
    engine::Transform& self = GetTransform();
    const glm::vec3 up = self.Up();
    const glm::vec3 c = self.TransformPoint(standingCenter);
    const glm::vec3 scale = self.LossyScale();
    // A capsule has one radius, so the wider of the two horizontal scales is used; the padding is
    // added after scaling and is thus in world units.
    const float radiusScale = std::max(std::abs(scale.x), std::abs(scale.z));
    const float heightScale = std::abs(scale.y);
    const float r = characterController->radius * radiusScale + radiusPadding;
    // Half the distance between the end spheres: height 1.8 and r 0.3 give 0.6, and 2 * (0.6 +
    // 0.3) is 1.8 again. A height below 2 * r gives 0, a plain sphere.
    const float h = std::max(standingHeight * heightScale, 2.f * r) * 0.5f - r;
    // 6
    physics_->OverlapCapsule(c - up * h, c + up * h, r, overlaps_, obstacleMask, triggerInteraction);
    // 7-8: the player's own colliders do not count.
    blocked = false;
    for (engine::Collider* col : overlaps_) {
        if (!col) continue;
        // The crouched body lies inside the tested space and would otherwise always block it.
        if (col->GetTransform().IsChildOf(self)) continue;
        blocked = true;
        canStand = false;
        break;
    }
    canStand = !blocked;
}

// ================================================================ KeepBetweenScenes

engine::Ref<KeepBetweenScenes> KeepBetweenScenes::instance;

void KeepBetweenScenes::Reflect(engine::Reflector<KeepBetweenScenes>& r) {
    r.Field("globalVariableName", &KeepBetweenScenes::globalVariableName);
}

// The first one to wake stays and offers its object through the global variable; any later one
// destroys its own object and leaves the variable alone.
void KeepBetweenScenes::Awake() {
    engine::World& world = GetWorld();
    engine::Variable* variable = world.Globals().Find(globalVariableName, engine::VarType::Object);
    if (!instance) {
        instance = engine::Ref<KeepBetweenScenes>(this);
        world.DontDestroyOnLoad(Owner());
        // Comes after the object has been kept, so a missing variable costs only the sharing, not
        // the persistence.
        HL_WARN_RETURN_IF(!variable, "Global FSM variable '{}' не найдена!", globalVariableName);
        // An object already stored there is not replaced.
        if (!variable->As<engine::Ref<engine::SceneObject>>())
            variable->Set(engine::Ref<engine::SceneObject>(&Owner()));
    } else if (instance.get() != this) {
        world.Destroy(Owner());
    }
}

void KeepBetweenScenes::OnDestroy() {
    // A duplicate being destroyed stops here, so it cannot empty the variable that points to the
    // kept object.
    if (instance.get() != this) return;
    engine::Variable* variable = GetWorld().Globals().Find(globalVariableName, engine::VarType::Object);
    // Cleared only while it still holds this object, so a value someone else stored survives.
    if (variable && variable->As<engine::Ref<engine::SceneObject>>().get() == &Owner())
        variable->Set(engine::Ref<engine::SceneObject>());
}

}  // namespace player
