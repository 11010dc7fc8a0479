// The character controller: collide-and-slide on the collision world's sweeps, with steps, slopes
// and ledges.
#include <algorithm>
#include <cmath>

#include <btBulletCollisionCommon.h>

#include "engine/physics/bullet_glue.h"
#include "engine/physics/physics.h"

namespace engine {

namespace {

using namespace bullet;

// The controller stops this short of where its grown capsule touches: beyond Bullet's sweep
// tolerance, so a later sweep along the surface is not reported as a graze.
constexpr float kContactOffset = 1e-3f;
// The probe that feels the face beyond an edge, m.
constexpr float kProbeRadius = 2e-3f;
// A downward push holds on slopes up to this steep, degrees; steeper faces it slides down.
constexpr float kHoldAngle = 70.f;

}  // namespace

void CharacterController::Reflect(Reflector<CharacterController>& r) {
    r.Field("slopeLimit", &CharacterController::slopeLimit)
        .Field("stepOffset", &CharacterController::stepOffset)
        .Field("skinWidth", &CharacterController::skinWidth)
        .Field("minMoveDistance", &CharacterController::minMoveDistance)
        .Field("center", &CharacterController::center)
        .Field("radius", &CharacterController::radius)
        .Field("height", &CharacterController::height);
}

CharacterController::Capsule CharacterController::Dimensions() const {
    const glm::vec3 s = AbsScale(GetTransform());
    const float r = std::max(std::abs(radius) * std::max(s.x, s.z), 1e-3f);
    const float h = std::abs(height) * s.y;
    return {r, std::max(h * 0.5f - r, 0.f)};
}

Collider::ShapeKey CharacterController::Key(glm::vec3 scale) const {
    return {{radius, height, 0}, center, scale, 0, 0};
}

std::unique_ptr<btCollisionShape> CharacterController::BuildShape(glm::vec3) {
    const Capsule cap = Dimensions();
    return std::make_unique<btCapsuleShape>(cap.radius, cap.half * 2.f);
}

// The capsule stays upright whatever the object's rotation.
void CharacterController::Pose(glm::vec3& position, glm::quat& rotation) const {
    position = GetTransform().TransformPoint(center);
    rotation = glm::quat(1.f, 0.f, 0.f, 0.f);
}

void CharacterController::Depenetrate(Physics& physics, glm::vec3& pos, const Capsule& cap) const {
    btCapsuleShape shape(cap.radius, cap.half * 2.f);
    const QueryFilter filter{0xFFFFFFFFu, false, &GetTransform()};
    for (int i = 0; i < 4; ++i) {
        glm::vec3 push{0.f};
        float depth = 0;
        if (!physics.DeepestPenetration(shape, pos, glm::quat(1.f, 0.f, 0.f, 0.f), filter, 1e-4f, push, depth)) return;
        pos += push * (depth + 1e-4f);
    }
}

// Collide-and-slide; returns the collision flags met. The sweeps use the capsule grown by the
// skin width, so stopping where it touches leaves exactly the skin between the capsule and the
// surface, whatever the angle of approach.
unsigned CharacterController::Slide(Physics& physics, glm::vec3& pos, glm::vec3 motion, const Capsule& cap) const {
    const float skin = std::max(skinWidth, 0.f);
    btCapsuleShape shape(cap.radius + skin, cap.half * 2.f);
    const QueryFilter filter{0xFFFFFFFFu, false, &GetTransform()};
    const float walkable = std::cos(Clamp(slopeLimit, 0.f, 90.f) * Deg2Rad);
    const float holdsAbove = std::min(walkable, std::cos(kHoldAngle * Deg2Rad));
    unsigned flags = 0;
    glm::vec3 remaining = motion;
    glm::vec3 prevNormal{0.f};
    bool hadPrev = false;
    for (int iteration = 0; iteration < 5; ++iteration) {
        const float len = glm::length(remaining);
        if (len < 1e-5f) break;
        const glm::vec3 dir = remaining / len;
        RaycastHit hit;
        if (!physics.Sweep(shape, pos, glm::quat(1.f, 0.f, 0.f, 0.f), dir, len, filter, hit, false)) {
            pos += remaining;
            break;
        }
        const glm::vec3 n = hit.normal;
        if (-glm::dot(dir, n) < 1e-3f) {
            // A graze reported where the grown capsule just touches: step off the surface a hair.
            pos += n * kContactOffset;
            continue;
        }
        const float travel = Clamp(hit.distance - kContactOffset, 0.f, len);
        pos += dir * travel;
        remaining -= dir * travel;

        if (n.y > 0.01f)
            flags |= CollisionBelow;
        else if (n.y < -0.01f)
            flags |= CollisionAbove;
        else
            flags |= CollisionSides;

        if (n.y >= walkable && n.y > 0.01f && remaining.y <= 0.f) {
            // Ground: the downward part is absorbed; the horizontal part follows the ground. On
            // the rim of a drop with nothing under the axis, the downward part slides off the rim.
            const glm::vec3 h{remaining.x, 0.f, remaining.z};
            glm::vec3 v{0.f};
            if (remaining.y < 0.f && OverDrop(physics, pos, cap, hit)) {
                v.y = remaining.y;
                v -= n * glm::dot(v, n);
            }
            remaining = h - glm::vec3(0.f, glm::dot(h, n) / n.y, 0.f) + v;
        } else if (n.y > 0.01f && n.y < walkable && motion.y <= 0.f) {
            // Too steep to stand on, met by a walker or a downward push: a wall to the horizontal
            // part, so nothing climbs it.
            glm::vec3 h{remaining.x, 0.f, remaining.z};
            glm::vec3 nh{n.x, 0.f, n.z};
            const float l = glm::length(nh);
            if (l > 1e-5f) {
                nh /= l;
                const float intoH = glm::dot(h, nh);
                if (intoH < 0) h -= nh * intoH;
            }
            // The push down holds on slopes up to kHoldAngle, on anything while walkable ground
            // is right under the feet, and on the edge of ground within a step's height of the
            // feet (where the capsule rests while it climbs a step). Sliding off a slope is the
            // motor's part: a slide made of the push would follow the frame rate. Steeper faces
            // are slid down, and so is the rim of a drop the axis is beyond.
            glm::vec3 v{0.f, std::min(remaining.y, 0.f), 0.f};
            const float feet = pos.y - cap.half - cap.radius - skin;
            bool holds = v.y < 0.f && (n.y >= holdsAbove || OnGround(physics, pos, cap) ||
                                       (hit.point.y - feet <= stepOffset + kContactOffset && StandsOn(physics, hit)));
            if (holds && OverDrop(physics, pos, cap, hit) && !OnGround(physics, pos, cap)) holds = false;
            if (holds)
                v = glm::vec3(0.f);
            else
                v -= n * glm::dot(v, n);
            remaining = h + v;
        } else {
            const float into = glm::dot(remaining, n);
            if (into < 0) remaining -= n * into;
        }
        if (hadPrev && glm::dot(remaining, prevNormal) < 0.f) {
            // Wedged between two surfaces: slide along their crease.
            glm::vec3 crease = glm::cross(prevNormal, n);
            const float cl = glm::length(crease);
            if (cl > 1e-5f) {
                crease /= cl;
                remaining = crease * glm::dot(remaining, crease);
            } else {
                remaining = glm::vec3(0.f);
            }
        }
        prevNormal = n;
        hadPrev = true;
    }
    return flags;
}

// Whether a hit met going down is ground to stand on. The capsule's rounded bottom meets a ledge
// at its edge, whose contact normal leans over however flat the ledge's top is: there the face
// just beyond the edge decides.
bool CharacterController::StandsOn(Physics& physics, const RaycastHit& hit) const {
    const float walkable = std::cos(Clamp(slopeLimit, 0.f, 90.f) * Deg2Rad);
    if (hit.normal.y >= walkable) return true;
    const float l = glm::length(glm::vec2(hit.normal.x, hit.normal.z));
    if (l < 1e-5f) return false;
    const glm::vec3 beyond = -glm::vec3(hit.normal.x, 0.f, hit.normal.z) / l;
    btSphereShape probe(kProbeRadius);
    const QueryFilter filter{0xFFFFFFFFu, false, &GetTransform()};
    RaycastHit face;
    const glm::vec3 from = hit.point + beyond * (2.f * kProbeRadius) + glm::vec3(0.f, 4.f * kProbeRadius, 0.f);
    if (!physics.Sweep(probe, from, glm::quat(1.f, 0.f, 0.f, 0.f), {0.f, -1.f, 0.f}, 8.f * kProbeRadius, filter, face))
        return false;
    return face.normal.y >= walkable;
}

// Whether a contact below is the rim of a drop deeper than a step with the capsule's axis beyond
// it: nothing to stand on under the axis within stepOffset of the rim, and no slope running on
// from the contact's face either.
bool CharacterController::OverDrop(Physics& physics, glm::vec3 pos, const Capsule& cap, const RaycastHit& hit) const {
    const glm::vec3& n = hit.normal;
    const glm::vec2 off{pos.x - hit.point.x, pos.z - hit.point.z};
    if (n.y <= 0.01f || glm::length(off) < 2.f * kProbeRadius) return false;
    // Where the contact's face would be under the axis, were it a slope running on.
    const float face = hit.point.y - (n.x * off.x + n.z * off.y) / n.y;
    const float step = std::max(stepOffset, 0.f);
    const glm::vec3 from{pos.x, pos.y - cap.half, pos.z};
    const float lowest = std::min(hit.point.y - step, face) - 4.f * kProbeRadius - kContactOffset;
    if (from.y <= lowest) return false;
    btSphereShape probe(kProbeRadius);
    const QueryFilter filter{0xFFFFFFFFu, false, &GetTransform()};
    RaycastHit ground;
    if (!physics.Sweep(probe, from, glm::quat(1.f, 0.f, 0.f, 0.f), {0.f, -1.f, 0.f}, from.y - lowest, filter, ground))
        return true;
    if (ground.point.y >= hit.point.y - step - kContactOffset) return false;
    return glm::dot(ground.normal, n) < 0.999f;
}

// Whether walkable ground lies right under the feet, felt by a sphere of half the grown radius
// that nothing leaning against the capsule's side reaches.
bool CharacterController::OnGround(Physics& physics, glm::vec3 pos, const Capsule& cap) const {
    const float walkable = std::cos(Clamp(slopeLimit, 0.f, 90.f) * Deg2Rad);
    const float half = (cap.radius + std::max(skinWidth, 0.f)) * 0.5f;
    btSphereShape feet(half);
    const QueryFilter filter{0xFFFFFFFFu, false, &GetTransform()};
    RaycastHit ground;
    const glm::vec3 from = pos - glm::vec3(0.f, cap.half, 0.f);
    return physics.Sweep(feet, from, glm::quat(1.f, 0.f, 0.f, 0.f), {0.f, -1.f, 0.f}, half + 3.f * kContactOffset,
                         filter, ground) &&
           ground.normal.y >= walkable;
}

CollisionFlags CharacterController::Move(glm::vec3 motion) {
    HL_ERROR_RETURN_VALUE_IF(!IsActiveAndEnabled(), CollisionNone,
                             "CharacterController.Move called on an inactive controller (\"{}\")", Owner().name);
    if (!Finite(motion)) return flags_;
    const float dt = GetWorld().DeltaTime();
    if (glm::length(motion) < minMoveDistance) {
        velocity_ = glm::vec3(0.f);
        return flags_ = CollisionNone;
    }
    Physics& physics = PhysicsWorld();
    physics.SyncIfChanged();
    Transform& t = GetTransform();
    const uint64_t changeBefore = Transform::ChangeCount();
    const glm::vec3 offset = t.TransformPoint(center) - t.Position();
    const Capsule cap = Dimensions();
    const glm::vec3 start = t.Position() + offset;

    glm::vec3 pos = start;
    Depenetrate(physics, pos, cap);
    const glm::vec3 origin = pos;
    unsigned flags = Slide(physics, pos, motion, cap);

    // Step up a ledge that stopped a grounded walker: rise, walk on, come down on the ledge.
    const glm::vec3 horizontal{motion.x, 0.f, motion.z};
    auto flat = [](glm::vec3 v) { return glm::length(glm::vec2(v.x, v.z)); };
    if (grounded_ && stepOffset > 0.f && flat(horizontal) > 1e-5f && flat(pos - origin) < flat(horizontal) - 1e-4f) {
        const float skin = std::max(skinWidth, 0.f);
        btCapsuleShape shape(cap.radius + skin, cap.half * 2.f);
        const QueryFilter filter{0xFFFFFFFFu, false, &t};
        const glm::quat upright(1.f, 0.f, 0.f, 0.f);
        glm::vec3 up = origin;
        RaycastHit hit;
        float rise = stepOffset;
        if (physics.Sweep(shape, up, upright, {0.f, 1.f, 0.f}, stepOffset, filter, hit, false))
            rise = std::max(hit.distance - kContactOffset, 0.f);
        up.y += rise;
        glm::vec3 stepped = up;
        unsigned stepFlags = Slide(physics, stepped, horizontal, cap);
        const float drop = (stepped.y - origin.y) + std::max(-motion.y, 0.f) + kContactOffset;
        // The feet: the lowest point of the grown capsule where the move began.
        const float feet = origin.y - cap.half - cap.radius - skin;
        if (physics.Sweep(shape, stepped, upright, {0.f, -1.f, 0.f}, drop, filter, hit, false) &&
            hit.point.y - feet <= stepOffset + kContactOffset && StandsOn(physics, hit)) {
            stepped.y -= std::max(hit.distance - kContactOffset, 0.f);
            if (flat(stepped - origin) > flat(pos - origin) + 1e-4f) {
                pos = stepped;
                flags = stepFlags | CollisionBelow;
            }
        }
    }

    t.SetPosition(pos - offset);
    physics.SyncMoved(t, changeBefore);
    flags_ = static_cast<CollisionFlags>(flags);
    grounded_ = (flags & CollisionBelow) != 0;
    velocity_ = dt > 0 ? (pos - start) / dt : glm::vec3(0.f);
    return flags_;
}

}  // namespace engine
