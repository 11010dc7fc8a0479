#pragma once
// Rigid bodies: Bullet's, in a dynamics world of their own that the fixed physics step advances.
//
// - A body's shape is made of the box, sphere and capsule colliders (not triggers) on its object
//   and its descendants, as they are when the body first steps; the colliders stay in the query
//   world, so raycasts still see the body.
// - What the body stands on and bumps into: every other non-trigger collider of the query world
//   (static ones, character controllers) and the other bodies.
// - Each fixed step: the wheels apply their forces, forces added since the last step act for the
//   step (then they are cleared), drag damps the velocities (v *= max(0, 1 - drag * dt)), Bullet
//   integrates and resolves contacts, and the pose is written back to the transform. A transform
//   moved by anything else is taken as a teleport at the next step.
// - The centre of mass is in the object's local space; velocities are world space, the angular
//   one in radians per second. Bodies never sleep, so the same inputs always give the same run.
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/scene.h"
#include "engine/physics/physics.h"

class btCollisionObject;
class btCollisionShape;
class btCompoundShape;
class btRigidBody;

namespace engine {

class Physics;
class RigidbodyWorld;
class WheelCollider;

enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };

// Scene type "Rigidbody".
class Rigidbody final : public Component {
public:
    float mass = 1.f;           // kg
    float drag = 0.f;           // linear damping, 1/s
    float angularDrag = 0.05f;  // angular damping, 1/s
    bool useGravity = true;
    glm::vec3 centerOfMass{0.f};  // local space

    Rigidbody();
    ~Rigidbody() override;

    glm::vec3 velocity() const { return velocity_; }
    void SetVelocity(glm::vec3 v);
    glm::vec3 angularVelocity() const { return angularVelocity_; }
    void SetAngularVelocity(glm::vec3 w);

    // Forces and torques in world space; Force and Acceleration act over the next fixed step,
    // Impulse and VelocityChange change the velocity at once.
    void AddForce(glm::vec3 force, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(glm::vec3 force, glm::vec3 position, ForceMode mode = ForceMode::Force);
    void AddTorque(glm::vec3 torque, ForceMode mode = ForceMode::Force);

    glm::vec3 WorldCenterOfMass() const;
    // The velocity of a world point moving with the body.
    glm::vec3 GetPointVelocity(glm::vec3 worldPoint) const;
    // The force and torque waiting for the next step (world space).
    glm::vec3 PendingForce() const { return force_; }
    glm::vec3 PendingTorque() const { return torque_; }

    static void Reflect(Reflector<Rigidbody>& r);

private:
    friend class RigidbodyWorld;
    void OnEnable() override;
    void OnDisable() override;
    glm::mat3 InverseInertiaWorld() const;

    RigidbodyWorld* module_ = nullptr;
    std::unique_ptr<btRigidBody> body_;
    std::unique_ptr<btCompoundShape> shape_;
    std::vector<std::unique_ptr<btCollisionShape>> parts_;
    glm::vec3 velocity_{0.f};
    glm::vec3 angularVelocity_{0.f};
    glm::vec3 force_{0.f};
    glm::vec3 torque_{0.f};
    glm::vec3 localInertia_{1.f};
    float builtMass_ = -1.f;
    glm::vec3 builtCenter_{0.f};
    bool builtGravity_ = true;
    glm::vec3 writtenPosition_{0.f};
    glm::quat writtenRotation_{1.f, 0.f, 0.f, 0.f};
    bool written_ = false;
    int wheelCount_ = 0;  // wheels attached now (for their share of the mass)
    friend class WheelCollider;
};

// Steps the bodies and wheels in the fixed physics step (a world module).
class RigidbodyWorld final : public WorldModule, private ColliderWatcher {
public:
    explicit RigidbodyWorld(World& world);
    ~RigidbodyWorld() override;

    int Priority() const override { return 10; }  // after the query world has seen the fixed steps' moves
    void PhysicsStep(float dt) override;

    size_t BodyCount() const { return bodies_.size(); }
    glm::vec3 gravity{0.f, -9.81f, 0.f};

private:
    friend class Rigidbody;
    friend class WheelCollider;
    void Add(Rigidbody& b);
    void Remove(Rigidbody& b);
    void Add(WheelCollider& w);
    void Remove(WheelCollider& w);
    void Build(Rigidbody& b);
    void SyncStatics();
    void RescanStatics();
    void MirrorStatic(Collider& c);
    void DropMirror(size_t index);
    void StaticsChanged();
    void ColliderChanged(Collider& c) override;
    void ColliderRemoved(Collider& c) override;
    void ReadPose(Rigidbody& b);
    void WritePose(Rigidbody& b);

    struct Impl;
    struct Mirror {
        const btCollisionObject* source = nullptr;
        const btCollisionShape* shape = nullptr;
        bool seen = false;
    };
    World& world_;
    Physics& physics_;
    std::unique_ptr<Impl> impl_;
    std::vector<Rigidbody*> bodies_;
    std::vector<WheelCollider*> wheels_;
    // The static colliders are the children of one static compound, so that a step's work grows
    // with what the bodies meet, not with the size of the world.
    std::unique_ptr<btCompoundShape> statics_;
    std::unique_ptr<btCollisionObject> staticsObject_;
    bool staticsInWorld_ = false;
    bool staticsChanged_ = false;
    int staticsEdits_ = 0;         // children added or dropped since the tree was last built whole
    std::vector<Mirror> mirrors_;  // one per child of the compound, at its index
    std::unordered_map<const btCollisionObject*, size_t> mirrorOf_;  // by source, into mirrors_
    std::vector<Collider*> changedStatics_;                          // since the last step
    bool rescan_ = true;  // the bodies changed: every collider is looked at again
};

void RegisterRigidbodyTypes();

}  // namespace engine
