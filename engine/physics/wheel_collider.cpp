/*
 * Models a wheel as one ray cast down from its mount and works out suspension load, tyre force and
 * spin from the ground it hits. In a physics step RigidbodyWorld first resolves the body of every
 * wheel and counts the wheels per body, then calls Simulate, which relies on both and queues its
 * force on the body before Bullet steps. Contact, travel and spin stay in the wheel between steps,
 * where GetGroundHit and GetWorldPose read them. The friction curve and spring are loaded and
 * saved as JSON objects.
 */
#include "engine/physics/wheel_collider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/field_codecs.h"
#include "engine/physics/rigidbody.h"

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979f;
// The wheels of one body pull on each other through its rotation: each asks for half of what
// would stop its own share in one step, which settles without ringing.
constexpr float kSolve = 0.5f;

// Writes straight into the target: a member without a key keeps its value, and keys read before a
// failing one stay written.
LoadError ReadMembers(const Json& j, std::initializer_list<std::pair<const char*, float*>> members) {
    if (!j.is_object()) return ExpectedType("an object", j);
    for (auto& [key, value] : j.items()) {
        float* out = nullptr;
        for (auto& [name, ptr] : members)
            if (key == name) out = ptr;
        if (!out) return "unknown key \"" + key + "\"";
        if (auto e = ReadFloat(value, *out); e.Failed()) return key + ": " + e;
    }
    return {};
}

}  // namespace

// ================================================================ curves and springs

float WheelFrictionCurve::Evaluate(float slip) const {
    // The sign is dropped, so the curve is symmetric. With extremum 0.4/1 and asymptote 0.8/0.5,
    // slip 0.2 gives 0.5, slip 0.6 gives 0.75, and 0.8 or more gives 0.5. Stiffness is left to the
    // caller.
    const float s = std::abs(slip);
    // An extremum at slip 0 would divide 0 by 0 here, so it returns the peak value instead.
    if (s <= extremumSlip) return extremumSlip > 0 ? extremumValue * s / extremumSlip : extremumValue;
    if (s >= asymptoteSlip) return asymptoteValue;
    // Both returns above have failed, so asymptoteSlip is greater than extremumSlip and the
    // divisor is positive.
    const float t = (s - extremumSlip) / (asymptoteSlip - extremumSlip);
    return extremumValue + (asymptoteValue - extremumValue) * t;
}

LoadError FieldCodec<WheelFrictionCurve>::Read(const Json& j, WheelFrictionCurve& v, LoadContext&) {
    return ReadMembers(j, {{"extremumSlip", &v.extremumSlip},
                           {"extremumValue", &v.extremumValue},
                           {"asymptoteSlip", &v.asymptoteSlip},
                           {"asymptoteValue", &v.asymptoteValue},
                           {"stiffness", &v.stiffness}});
}

void FieldCodec<WheelFrictionCurve>::Write(const WheelFrictionCurve& v, Json& out) {
    out = {{"extremumSlip", v.extremumSlip},
           {"extremumValue", v.extremumValue},
           {"asymptoteSlip", v.asymptoteSlip},
           {"asymptoteValue", v.asymptoteValue},
           {"stiffness", v.stiffness}};
}

LoadError FieldCodec<JointSpring>::Read(const Json& j, JointSpring& v, LoadContext&) {
    return ReadMembers(j, {{"spring", &v.spring}, {"damper", &v.damper}, {"targetPosition", &v.targetPosition}});
}

void FieldCodec<JointSpring>::Write(const JointSpring& v, Json& out) {
    out = {{"spring", v.spring}, {"damper", v.damper}, {"targetPosition", v.targetPosition}};
}

// ================================================================ the wheel

WheelCollider::WheelCollider() = default;

WheelCollider::~WheelCollider() {
    // The world's module clears module_ when it goes first; a wheel already taken out by OnDisable
    // is simply not found.
    if (module_) module_->Remove(*this);
}

void WheelCollider::Reflect(Reflector<WheelCollider>& r) {
    r.Field("center", &WheelCollider::center)
        .Field("radius", &WheelCollider::radius)
        .Field("mass", &WheelCollider::mass)
        .Field("wheelDampingRate", &WheelCollider::wheelDampingRate)
        .Field("suspensionDistance", &WheelCollider::suspensionDistance)
        .Field("suspensionSpring", &WheelCollider::suspensionSpring)
        .Field("forwardFriction", &WheelCollider::forwardFriction)
        .Field("sidewaysFriction", &WheelCollider::sidewaysFriction)
        .Field("motorTorque", &WheelCollider::motorTorque)
        .Field("brakeTorque", &WheelCollider::brakeTorque)
        .Field("steerAngle", &WheelCollider::steerAngle);
}

void WheelCollider::OnEnable() {
    if (!module_) module_ = &GetWorld().Module<RigidbodyWorld>();
    module_->Add(*this);
    noBodyLog_.Reset();
}

// Looked up at the step, not at enable: a scene builds a wheel before its parent's body.
Rigidbody* WheelCollider::ResolveBody() {
    if (body_) return body_.get();
    body_ = Ref<Rigidbody>(Owner().GetComponentInParent<Rigidbody>(true));
    if (!body_ && noBodyLog_.Due())
        LogWarning("WheelCollider on \"{}\" has no Rigidbody on it or above it; it does nothing", Owner().name);
    return body_.get();
}

void WheelCollider::OnDisable() {
    if (module_) module_->Remove(*this);
    grounded_ = false;
    hit_ = {};
}

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
    if (!grounded_) return false;
    // Left untouched when the wheel is in the air, so callers must check the result.
    hit = hit_;
    return true;
}

void WheelCollider::GetWorldPose(glm::vec3& position, glm::quat& rotation) const {
    const Transform& t = GetTransform();
    const glm::vec3 up = t.Up();
    // Without ground contact the wheel hangs at full suspension length.
    position = t.TransformPoint(center) - up * (grounded_ ? travel_ : suspensionDistance);
    // Order matters: spin turns about the axle after steering has turned it; the other way round,
    // the steering axis would tumble with the wheel.
    rotation = t.Rotation() * glm::angleAxis(steerAngle * kPi / 180.f, glm::vec3(0, 1, 0)) *
               glm::angleAxis(spin_ * kPi / 180.f, glm::vec3(1, 0, 0));
}

// The nearest ground below that is not part of the wheel's own body.
bool WheelCollider::CastGround(glm::vec3 origin, glm::vec3 down, float length, RaycastHit& hit) {
    Physics& physics = GetWorld().Module<Physics>();
    const Transform* own = body_ ? &body_->GetTransform() : nullptr;
    float skipped = 0;
    // A hit on the body's own colliders restarts the ray just past it, at most four casts in all.
    // An own hit at 0.2 m makes the next ray start at 0.201 m.
    for (int i = 0; i < 4; ++i) {
        if (!physics.Raycast(origin + down * skipped, down, hit, length - skipped, LayerMask::Everything(),
                             QueryTriggerInteraction::Ignore))
            return false;
        if (!own || !hit.collider || !hit.collider->GetTransform().IsChildOf(*own)) {
            // Makes the distance count from the original origin again, as the suspension needs.
            hit.distance += skipped;
            return true;
        }
        skipped += hit.distance + 1e-3f;
        if (skipped >= length) return false;
    }
    return false;
}

void WheelCollider::Simulate(float dt) {
    Rigidbody* body = body_.get();
    // Radius and inertia (a solid disc, half m r squared) are divisors below, so both are kept
    // above zero.
    const float r = std::max(radius, 1e-3f);
    const float inertia = std::max(0.5f * mass * r * r, 1e-4f);
    const float brake = std::max(brakeTorque, 0.f);
    grounded_ = false;
    if (!body || !body->IsActiveAndEnabled()) return;

    const Transform& t = GetTransform();
    const glm::vec3 up = t.Up();
    const glm::vec3 down = -up;
    const glm::vec3 mount = t.TransformPoint(center);
    // From the mount to the bottom of the tyre at full extension: 0.3 m of suspension and a 0.5 m
    // radius reach 0.8 m.
    const float reach = std::max(suspensionDistance, 0.f) + r;
    RaycastHit ray;
    if (!CastGround(mount, down, reach, ray)) {
        // In the air: the wheel spins by its own torques.
        travel_ = suspensionDistance;
        float w = angularSpeed_ + motorTorque / inertia * dt;
        const float stop = brake / inertia * dt;
        // The brake takes off at most the speed that is left, so it never reverses the wheel: with
        // stop 0.5, a speed of 0.3 becomes 0 and -2 becomes -1.5.
        w = std::abs(w) <= stop ? 0.f : w - std::copysign(stop, w);
        w *= std::max(0.f, 1.f - wheelDampingRate * dt);
        angularSpeed_ = w;
        spin_ = std::fmod(spin_ + angularSpeed_ * dt * 180.f / kPi, 360.f);
        rpm_ = angularSpeed_ * 60.f / (2.f * kPi);
        return;
    }

    // ---- suspension
    const float travel = std::clamp(ray.distance - r, 0.f, std::max(suspensionDistance, 0.f));
    const float compression = suspensionDistance - travel;
    const float restCompression = (1.f - std::clamp(suspensionSpring.targetPosition, 0.f, 1.f)) * suspensionDistance;
    // An equal split of the mass: 1200 kg on four wheels is 300 kg each.
    const float share = body->mass / static_cast<float>(std::max(body->wheelCount_, 1));
    const glm::vec3 pointVelocity = body->GetPointVelocity(ray.point);
    // How fast the ray shortens: the contact point's speed into the ground, along the ray. Not the
    // body's own up axis: on a pitched car that reads forward speed as compression, and the damper
    // then pumps the body up and down the harder the faster it goes.
    const glm::vec3 n = ray.normal;
    // The floor of 0.1 limits the gain to ten times when the ray runs almost along the surface.
    const float compressionSpeed = -glm::dot(pointVelocity, n) / std::max(glm::dot(up, n), 0.1f);
    const float g = std::abs(GetWorld().Module<RigidbodyWorld>().gravity.y);
    // The spring acts on the distance from rest, so at rest compression the load is just the
    // share's weight, 2943 N for 300 kg.
    float load = share * g + suspensionSpring.spring * (compression - restCompression) +
                 suspensionSpring.damper * compressionSpeed;
    // The ground can push the wheel but not pull it.
    load = std::max(load, 0.f);
    travel_ = travel;

    // ---- tyre frame on the ground
    glm::vec3 forward = Rotate(t.Rotation() * glm::angleAxis(steerAngle * kPi / 180.f, glm::vec3(0, 1, 0)), {0, 0, 1});
    // Flattened onto the ground plane, so tyre forces have no part along the normal.
    forward -= n * glm::dot(forward, n);
    const float fl = glm::length(forward);
    forward = fl > 1e-5f ? forward / fl : t.Forward();
    const glm::vec3 sideways = glm::cross(n, forward);
    const float vLong = glm::dot(pointVelocity, forward);
    const float vLat = glm::dot(pointVelocity, sideways);

    // ---- demanded forces: drive, brake against rolling, and no sideways slide
    const float drive = motorTorque / r;
    // With a 300 kg share at 2 m/s and dt 0.02, this is -15000 N.
    const float stopForce = -vLong * share / dt * kSolve;
    const float brakeMax = brake / r;
    // The brake moves the drive force towards stopForce by at most brakeMax, and so cannot push
    // the car backwards. Without drive, a 4000 N brake gives -4000 N at 2 m/s but only -750 N at
    // 0.1 m/s. With no brake the clamp yields 0 and the wheel rolls freely.
    const float demandLong = drive + std::clamp(stopForce - drive, -brakeMax, brakeMax);
    const float demandLat = -vLat * share / dt * kSolve;

    const float gripLong = load * forwardFriction.extremumValue * forwardFriction.stiffness;
    const float gripLat = load * sidewaysFriction.extremumValue * sidewaysFriction.stiffness;
    // Any demand without grip counts as far past the limit, which avoids a division by zero.
    const float ratioLong = gripLong > 1e-6f ? demandLong / gripLong : (std::abs(demandLong) > 0 ? 1e6f : 0.f);
    const float ratioLat = gripLat > 1e-6f ? demandLat / gripLat : (std::abs(demandLat) > 0 ? 1e6f : 0.f);
    // Both directions share one grip ellipse, so hard braking leaves less for cornering: ratios
    // 0.6 and 0.8 together already reach the limit of 1.
    const float ratio = std::sqrt(ratioLong * ratioLong + ratioLat * ratioLat);
    float forceLong = demandLong;
    float forceLat = demandLat;
    bool sliding = false;
    if (ratio > 1.f) {
        // Past the grip: each curve read at the slip the demand implies.
        sliding = true;
        const float slipLong = ratio * forwardFriction.extremumSlip;
        const float slipLat = ratio * sidewaysFriction.extremumSlip;
        const float keepLong = forwardFriction.extremumValue > 0
                                   ? forwardFriction.Evaluate(slipLong) / forwardFriction.extremumValue
                                   : 0.f;
        const float keepLat = sidewaysFriction.extremumValue > 0
                                  ? sidewaysFriction.Evaluate(slipLat) / sidewaysFriction.extremumValue
                                  : 0.f;
        // Dividing by ratio brings the demand back to the ellipse, and keepLong then lowers it
        // along the curve. A demand of 6000 N on 4000 N of grip has ratio 1.5; if the curve keeps
        // 0.75 there, 3000 N remain.
        forceLong = gripLong > 1e-6f ? demandLong / ratio * keepLong : 0.f;
        forceLat = gripLat > 1e-6f ? demandLat / ratio * keepLat : 0.f;
    }

    // Only queued here: the body's velocity does not change until every wheel has run, so their
    // order does not affect what they read.
    body->AddForceAtPosition(up * load + forward * forceLong + sideways * forceLat, ray.point);

    // ---- spin
    const bool locked = sliding && brakeMax > std::abs(drive) && brakeMax > 0;
    const bool spinning = sliding && std::abs(drive) > brakeMax;
    if (locked) {
        angularSpeed_ = 0;
    } else if (spinning) {
        angularSpeed_ += (motorTorque - forceLong * r) / inertia * dt;
        // A spinning wheel turns the way the motor drives it and no slower than rolling speed.
        angularSpeed_ = std::copysign(std::max(std::abs(angularSpeed_), std::abs(vLong / r)), motorTorque);
    } else {
        angularSpeed_ = vLong / r;
    }
    spin_ = std::fmod(spin_ + angularSpeed_ * dt * 180.f / kPi, 360.f);
    rpm_ = angularSpeed_ * 60.f / (2.f * kPi);

    grounded_ = true;
    hit_.point = ray.point;
    hit_.normal = n;
    hit_.forwardDir = forward;
    hit_.sidewaysDir = sideways;
    hit_.force = load;
    // Signed like the demand and taken from this axis alone: half the grip with extremumSlip 0.4
    // reports 0.2.
    hit_.forwardSlip = gripLong > 1e-6f ? ratioLong * forwardFriction.extremumSlip : 0.f;
    hit_.sidewaysSlip = gripLat > 1e-6f ? ratioLat * sidewaysFriction.extremumSlip : 0.f;
    hit_.collider = ray.collider;
}

}  // namespace engine
