#pragma once
// Wheel colliders: our own wheel model on Bullet ray tests (the query world's Raycast), applying
// its forces to the rigid body on the wheel's object or its nearest ancestor.
//
// Each fixed step, before the bodies move: a ray from the wheel's mount point (its object's
// TransformPoint(center)) straight down the object's -up axis, suspensionDistance + radius long,
// finds the ground; colliders of the wheel's own body are passed through.
// - Suspension: along the object's up axis, force = sprung mass × g + spring × (compression −
//   rest compression) + damper × compression speed (how fast the ray to the ground shortens: the
//   contact point's speed into the ground along the ray), never pulling. The sprung mass is the
//   body's mass shared equally by its wheels; the rest compression is (1 − targetPosition) ×
//   suspensionDistance (targetPosition 1: the suspension rests fully extended, 0: compressed).
// - Tyre, at the contact point: the longitudinal force is motorTorque / radius, with the brake
//   (up to brakeTorque / radius) opposing the wheel's rolling speed but never reversing it; the
//   lateral force cancels the contact's sideways speed. Their demand against the grip (the load
//   × extremumValue × stiffness of each curve) is the slip measure: within the grip the force is
//   what is asked; beyond it the curves fall toward their asymptotes (a friction ellipse).
// - The wheel's spin follows the ground when it rolls, stops when the brake locks it, and in the
//   air turns by motor and brake torque on its inertia (mass × radius² / 2).
#include "engine/core/scene.h"
#include "engine/physics/physics.h"

namespace engine {

class Rigidbody;
class RigidbodyWorld;

// The tyre's force (as a share of the load) by slip: rising to the extremum, falling to the
// asymptote, flat beyond; stiffness scales it.
struct WheelFrictionCurve {
    float extremumSlip = 0.4f;
    float extremumValue = 1.f;
    float asymptoteSlip = 0.8f;
    float asymptoteValue = 0.5f;
    float stiffness = 1.f;

    float Evaluate(float slip) const;  // without stiffness
    friend bool operator==(const WheelFrictionCurve&, const WheelFrictionCurve&) = default;
};

struct JointSpring {
    float spring = 35000.f;  // N/m
    float damper = 4500.f;   // N·s/m
    float targetPosition = 0.5f;
    friend bool operator==(const JointSpring&, const JointSpring&) = default;
};

template <>
struct FieldCodec<WheelFrictionCurve> {
    static LoadError Read(const Json& j, WheelFrictionCurve& v, LoadContext& ctx);
    static void Write(const WheelFrictionCurve& v, Json& out);
};
template <>
struct FieldCodec<JointSpring> {
    static LoadError Read(const Json& j, JointSpring& v, LoadContext& ctx);
    static void Write(const JointSpring& v, Json& out);
};

// The wheel's contact in the last fixed step.
struct WheelHit {
    glm::vec3 point{0.f};
    glm::vec3 normal{0.f};
    glm::vec3 forwardDir{0.f};
    glm::vec3 sidewaysDir{0.f};
    float force = 0;  // the suspension's load, N
    float forwardSlip = 0;
    float sidewaysSlip = 0;
    Collider* collider = nullptr;
};

// Scene type "WheelCollider".
class WheelCollider final : public Component {
public:
    glm::vec3 center{0.f};  // the mount point, in the object's local space
    float radius = 0.5f;    // m
    float mass = 20.f;      // kg
    float wheelDampingRate = 0.25f;
    float suspensionDistance = 0.3f;  // m
    JointSpring suspensionSpring;
    WheelFrictionCurve forwardFriction;
    WheelFrictionCurve sidewaysFriction{0.2f, 1.f, 0.5f, 0.75f, 1.f};
    float motorTorque = 0;  // N·m, positive drives forward
    float brakeTorque = 0;  // N·m, not negative
    float steerAngle = 0;   // degrees about the object's up axis

    WheelCollider();
    ~WheelCollider() override;

    bool isGrounded() const { return grounded_; }
    float rpm() const { return rpm_; }
    // False when the wheel touched nothing in the last fixed step.
    bool GetGroundHit(WheelHit& hit) const;
    // Where the visible wheel is: on the suspension, steered and spun.
    void GetWorldPose(glm::vec3& position, glm::quat& rotation) const;
    Rigidbody* AttachedBody() const { return body_.get(); }

    static void Reflect(Reflector<WheelCollider>& r);

private:
    friend class RigidbodyWorld;
    void OnEnable() override;
    void OnDisable() override;
    void Simulate(float dt);
    Rigidbody* ResolveBody();
    bool CastGround(glm::vec3 origin, glm::vec3 down, float length, RaycastHit& hit);

    RigidbodyWorld* module_ = nullptr;
    Ref<Rigidbody> body_;
    WheelHit hit_;
    bool grounded_ = false;
    float travel_ = 0;        // suspension extension: 0 compressed, suspensionDistance extended
    float angularSpeed_ = 0;  // rad/s
    float spin_ = 0;          // degrees
    float rpm_ = 0;
    LogOnce noBodyLog_;  // cleared at enable
};

}  // namespace engine
