#include "engine/physics/rigidbody.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

#include "engine/core/registry.h"
#include "engine/physics/bullet_glue.h"
#include "engine/physics/physics.h"
#include "engine/physics/wheel_collider.h"

namespace engine {

namespace {

using namespace bullet;

// Bullet keeps a thin margin around convex shapes; the body rests this much above the floor.
constexpr float kMargin = 0.01f;

// What the world is sized for when it is made, so that the first contacts of a running game
// take from Bullet's pools and arrays instead of growing them inside a frame: touching pairs
// (each up to four points) and bodies in one island. More still works; it allocates then.
constexpr int kTouchingPairs = 256;
constexpr int kContactPoints = kTouchingPairs * 4;
constexpr int kIslandBodies = 64;
constexpr float kStaticsReach = 1000.f;  // m
constexpr int kTreeEdits = 64;           // edits of the level's tree before it is built again whole

btDefaultCollisionConstructionInfo DynamicsPools() {
    btDefaultCollisionConstructionInfo info;
    // Bullet's default of 4096 of each is 4 MB; pairs near each other need a pool entry too.
    info.m_defaultMaxPersistentManifoldPoolSize = 2 * kTouchingPairs;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 2 * kTouchingPairs;
    return info;
}

// Bullet keeps the dispatcher's and the solver's working arrays protected: reserved here.
struct Dispatcher final : btCollisionDispatcher {
    explicit Dispatcher(btCollisionConfiguration* config) : btCollisionDispatcher(config) {
        m_manifoldsPtr.reserve(kTouchingPairs);
    }
};

struct Solver final : btSequentialImpulseConstraintSolver {
    Solver() {
        m_tmpSolverBodyPool.reserve(kIslandBodies + 1);  // and the shared fixed body
        m_tmpSolverContactConstraintPool.reserve(kContactPoints);
        m_orderTmpConstraintPool.reserve(kContactPoints);
        // One friction row per point, two with two friction directions.
        m_tmpSolverContactFrictionConstraintPool.reserve(2 * kContactPoints);
        m_orderFrictionConstraintPool.reserve(2 * kContactPoints);
    }
};

}  // namespace

struct RigidbodyWorld::Impl {
    btDefaultCollisionConfiguration config{DynamicsPools()};
    Dispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    Solver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    Impl() {
        // Static mirrors rest, as Bullet's own static bodies do, and their boxes are updated when
        // they move: a step does not walk every static object.
        world.setForceUpdateAllAabbs(false);
        // Each island goes to the solver as it comes: batching islands would gather them in an
        // array of the world's own, out of reach, that grows with the first contacts.
        world.getSolverInfo().m_minimumSolverBatchSize = 1;
        ReserveIslandManifolds();
    }
    // The island manager keeps its list of the step's touching pairs private: it is grown once
    // here by letting it sort as many empty pairs of two stand-ins, which are then given back
    // to the pool in the order they came from it.
    void ReserveIslandManifolds() {
        btSphereShape shape(1.f);
        btCollisionObject a, b;
        for (btCollisionObject* o : {&a, &b}) {
            o->setCollisionShape(&shape);
            o->setCollisionFlags(0);  // two moving bodies: their pairs need a response
        }
        std::array<btPersistentManifold*, kTouchingPairs> made{};
        for (btPersistentManifold*& m : made) m = dispatcher.getNewManifold(&a, &b);
        world.getSimulationIslandManager()->buildIslands(&dispatcher, &world);
        for (size_t i = made.size(); i-- > 0;) dispatcher.releaseManifold(made[i]);
    }
};

// ================================================================ Rigidbody

Rigidbody::Rigidbody() = default;

Rigidbody::~Rigidbody() {
    if (module_) module_->Remove(*this);
}

void Rigidbody::Reflect(Reflector<Rigidbody>& r) {
    r.Field("mass", &Rigidbody::mass)
        .Field("drag", &Rigidbody::drag)
        .Field("angularDrag", &Rigidbody::angularDrag)
        .Field("useGravity", &Rigidbody::useGravity)
        .Field("centerOfMass", &Rigidbody::centerOfMass);
}

void Rigidbody::OnEnable() {
    if (!module_) module_ = &GetWorld().Module<RigidbodyWorld>();
    module_->Add(*this);
}

void Rigidbody::OnDisable() {
    if (module_) module_->Remove(*this);
}

void Rigidbody::SetVelocity(glm::vec3 v) {
    if (Finite(v)) velocity_ = v;
}

void Rigidbody::SetAngularVelocity(glm::vec3 w) {
    if (Finite(w)) angularVelocity_ = w;
}

glm::vec3 Rigidbody::WorldCenterOfMass() const { return GetTransform().TransformPoint(centerOfMass); }

glm::vec3 Rigidbody::GetPointVelocity(glm::vec3 worldPoint) const {
    return velocity_ + glm::cross(angularVelocity_, worldPoint - WorldCenterOfMass());
}

glm::mat3 Rigidbody::InverseInertiaWorld() const {
    const glm::mat3 r = glm::mat3_cast(GetTransform().Rotation());
    glm::vec3 inv{0.f};
    for (int i = 0; i < 3; ++i) inv[i] = localInertia_[i] > 0 ? 1.f / localInertia_[i] : 0.f;
    return r * glm::mat3(glm::vec3(inv.x, 0, 0), glm::vec3(0, inv.y, 0), glm::vec3(0, 0, inv.z)) * glm::transpose(r);
}

void Rigidbody::AddForce(glm::vec3 force, ForceMode mode) {
    if (!Finite(force)) return;
    const float m = std::max(mass, 1e-7f);
    switch (mode) {
        case ForceMode::Force:
            force_ += force;
            break;
        case ForceMode::Acceleration:
            force_ += force * m;
            break;
        case ForceMode::Impulse:
            velocity_ += force / m;
            break;
        case ForceMode::VelocityChange:
            velocity_ += force;
            break;
    }
}

void Rigidbody::AddForceAtPosition(glm::vec3 force, glm::vec3 position, ForceMode mode) {
    if (!Finite(force) || !Finite(position)) return;
    const glm::vec3 arm = position - WorldCenterOfMass();
    AddForce(force, mode);
    AddTorque(glm::cross(arm, force), mode);
}

void Rigidbody::AddTorque(glm::vec3 torque, ForceMode mode) {
    if (!Finite(torque)) return;
    switch (mode) {
        case ForceMode::Force:
            torque_ += torque;
            break;
        case ForceMode::Impulse:
            angularVelocity_ += InverseInertiaWorld() * torque;
            break;
        case ForceMode::Acceleration: {
            // An angular acceleration whatever the inertia: the torque that gives it.
            const glm::mat3 r = glm::mat3_cast(GetTransform().Rotation());
            const glm::vec3 local = glm::transpose(r) * torque;
            torque_ += r * (local * localInertia_);
            break;
        }
        case ForceMode::VelocityChange:
            angularVelocity_ += torque;
            break;
    }
}

// ================================================================ the module

RigidbodyWorld::RigidbodyWorld(World& world)
    : world_(world), physics_(world.Module<Physics>()), impl_(std::make_unique<Impl>()) {
    bodies_.reserve(32);
    wheels_.reserve(64);
    mirrors_.reserve(256);
    changedStatics_.reserve(64);
    statics_ = std::make_unique<btCompoundShape>(true, 256);
    // Its box reaches far past the colliders, so that each body pairs with it at its first step
    // and keeps the pair: Bullet builds a pair's compound-on-compound algorithm, which allocates,
    // when their boxes first meet, and would otherwise do it at a body's first touch of a floor.
    statics_->setMargin(kStaticsReach);
    staticsObject_ = std::make_unique<btCollisionObject>();
    staticsObject_->setCollisionShape(statics_.get());
    staticsObject_->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    staticsObject_->setFriction(0.6f);
    staticsObject_->setRestitution(0.f);
    staticsObject_->setActivationState(ISLAND_SLEEPING);
    physics_.SetWatcher(this);
}

RigidbodyWorld::~RigidbodyWorld() {
    for (Rigidbody* b : bodies_) {
        if (b->body_) impl_->world.removeRigidBody(b->body_.get());
        b->module_ = nullptr;
    }
    for (WheelCollider* w : wheels_) w->module_ = nullptr;
    if (staticsInWorld_) impl_->world.removeCollisionObject(staticsObject_.get());
    // The query world may be gone already (modules go together) and calls no watcher then.
}

void RigidbodyWorld::Add(Rigidbody& b) {
    if (std::find(bodies_.begin(), bodies_.end(), &b) != bodies_.end()) return;
    bodies_.push_back(&b);
    rescan_ = true;
    b.written_ = false;
    if (b.body_) impl_->world.addRigidBody(b.body_.get());
}

void RigidbodyWorld::Remove(Rigidbody& b) {
    auto it = std::find(bodies_.begin(), bodies_.end(), &b);
    if (it == bodies_.end()) return;
    bodies_.erase(it);
    rescan_ = true;
    if (b.body_) impl_->world.removeRigidBody(b.body_.get());
}

void RigidbodyWorld::Add(WheelCollider& w) {
    if (std::find(wheels_.begin(), wheels_.end(), &w) == wheels_.end()) wheels_.push_back(&w);
}

void RigidbodyWorld::Remove(WheelCollider& w) { std::erase(wheels_, &w); }

// The body's compound shape from its colliders, placed around the centre of mass.
void RigidbodyWorld::Build(Rigidbody& b) {
    if (b.body_) impl_->world.removeRigidBody(b.body_.get());
    const Transform& root = b.GetTransform();
    const glm::quat rootInv = glm::inverse(root.Rotation());
    const glm::vec3 rootScale = root.LossyScale();
    auto shape = std::make_unique<btCompoundShape>();
    std::vector<std::unique_ptr<btCollisionShape>> parts;
    std::vector<Collider*> colliders;
    b.Owner().GetComponentsInChildren<Collider>(colliders, true);
    for (Collider* c : colliders) {
        if (c->isTrigger || dynamic_cast<CharacterController*>(c) || dynamic_cast<MeshCollider*>(c)) continue;
        const Transform& t = c->GetTransform();
        const glm::vec3 s = glm::abs(t.LossyScale());
        std::unique_ptr<btCollisionShape> part;
        if (auto* box = dynamic_cast<BoxCollider*>(c)) {
            const glm::vec3 half = glm::max(glm::abs(box->size) * s * 0.5f, glm::vec3(1e-3f));
            auto bx = std::make_unique<btBoxShape>(ToBt(half));
            bx->setMargin(std::min(kMargin, std::min(half.x, std::min(half.y, half.z)) * 0.5f));
            part = std::move(bx);
        } else if (auto* sphere = dynamic_cast<SphereCollider*>(c)) {
            part = std::make_unique<btSphereShape>(
                std::max(std::abs(sphere->radius) * std::max(s.x, std::max(s.y, s.z)), 1e-3f));
        } else if (auto* capsule = dynamic_cast<CapsuleCollider*>(c)) {
            const int axis = capsule->direction >= 0 && capsule->direction <= 2 ? capsule->direction : 1;
            const float across = axis == 0 ? std::max(s.y, s.z) : axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y);
            const float r = std::max(std::abs(capsule->radius) * across, 1e-3f);
            const float straight = std::max(std::abs(capsule->height) * s[axis] - 2.f * r, 0.f);
            if (axis == 0)
                part = std::make_unique<btCapsuleShapeX>(r, straight);
            else if (axis == 2)
                part = std::make_unique<btCapsuleShapeZ>(r, straight);
            else
                part = std::make_unique<btCapsuleShape>(r, straight);
        }
        if (!part) continue;
        // Child pose in the body's frame, whose origin is the centre of mass.
        const glm::vec3 worldCentre = t.TransformPoint(c->center);
        const glm::vec3 local = Rotate(rootInv, worldCentre - root.Position());  // world units
        const glm::vec3 fromCom = local - b.centerOfMass * rootScale;
        const glm::quat rot = rootInv * t.Rotation();
        shape->addChildShape(btTransform(ToBt(rot), ToBt(fromCom)), part.get());
        parts.push_back(std::move(part));
    }
    b.localInertia_ = glm::vec3(1.f);
    const float m = std::max(b.mass, 1e-7f);
    if (shape->getNumChildShapes() > 0) {
        btVector3 inertia;
        shape->calculateLocalInertia(m, inertia);
        b.localInertia_ = ToGlm(inertia);
    } else {
        b.localInertia_ = glm::vec3(m * 0.1f);  // a point-like body still turns
    }
    btRigidBody::btRigidBodyConstructionInfo info(m, nullptr, shape.get(), ToBt(b.localInertia_));
    info.m_friction = 0.6f;
    info.m_restitution = 0.f;
    auto body = std::make_unique<btRigidBody>(info);
    body->setActivationState(DISABLE_DEACTIVATION);
    body->setDamping(0, 0);  // our drag is applied before each step
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setUserPointer(&b);
    // Fast cars must not tunnel through thin floors.
    body->setCcdMotionThreshold(0.2f);
    body->setCcdSweptSphereRadius(0.1f);
    b.body_ = std::move(body);
    b.shape_ = std::move(shape);
    b.parts_ = std::move(parts);
    b.builtMass_ = b.mass;
    b.builtCenter_ = b.centerOfMass;
    impl_->world.addRigidBody(b.body_.get());
}

// Every non-trigger collider of the query world that belongs to no body becomes a static
// object here, sharing the query world's shape. The query world tells which colliders joined,
// moved, were rebuilt or left; a rebuilt or removed collider is dropped before Bullet could
// touch its old shape. Only a change of the bodies looks at every collider again.
void RigidbodyWorld::SyncStatics() {
    physics_.SyncIfChanged();
    if (rescan_) {
        RescanStatics();
    } else {
        for (size_t i = 0; i < changedStatics_.size(); ++i) MirrorStatic(*changedStatics_[i]);
        changedStatics_.clear();
    }
    StaticsChanged();
}

void RigidbodyWorld::RescanStatics() {
    rescan_ = false;
    changedStatics_.clear();
    for (Mirror& m : mirrors_) m.seen = false;
    const btCollisionObjectArray& objects = physics_.BulletWorld().getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i)
        if (auto* c = static_cast<Collider*>(objects[i]->getUserPointer())) MirrorStatic(*c);
    // Dropping moves the last child into the gap; walking down, that one was seen already.
    for (size_t i = mirrors_.size(); i-- > 0;)
        if (!mirrors_[i].seen) DropMirror(i);
}

void RigidbodyWorld::MirrorStatic(Collider& c) {
    const btCollisionObject* src = c.object_.get();
    if (!src || !c.inWorld_) return;
    auto found = mirrorOf_.find(src);
    const bool wanted = !c.isTrigger && !c.Owner().GetComponentInParent<Rigidbody>(true);
    if (found != mirrorOf_.end() && (!wanted || mirrors_[found->second].shape != src->getCollisionShape())) {
        DropMirror(found->second);
        found = mirrorOf_.end();
    }
    if (!wanted) return;
    if (found == mirrorOf_.end()) {
        Mirror m;
        m.source = src;
        m.shape = src->getCollisionShape();
        m.seen = true;
        statics_->addChildShape(src->getWorldTransform(), const_cast<btCollisionShape*>(m.shape));
        ++staticsEdits_;
        mirrorOf_[src] = mirrors_.size();
        mirrors_.push_back(m);
        staticsChanged_ = true;
        return;
    }
    const size_t i = found->second;
    mirrors_[i].seen = true;
    if (!(statics_->getChildTransform(static_cast<int>(i)) == src->getWorldTransform())) {
        statics_->updateChildTransform(static_cast<int>(i), src->getWorldTransform(), false);
        staticsChanged_ = true;
    }
}

void RigidbodyWorld::DropMirror(size_t index) {
    mirrorOf_.erase(mirrors_[index].source);
    statics_->removeChildShapeByIndex(static_cast<int>(index));
    ++staticsEdits_;
    if (index + 1 != mirrors_.size()) {
        mirrors_[index] = mirrors_.back();
        mirrorOf_[mirrors_[index].source] = index;
    }
    mirrors_.pop_back();
    staticsChanged_ = true;
}

void RigidbodyWorld::StaticsChanged() {
    if (!staticsChanged_) return;
    staticsChanged_ = false;
    // A tree grown one child at a time (a whole level as it loads) culls poorly: a body among
    // thousands of colliders would walk much of it each step. It is built again whole, top down,
    // once edits reach a quarter of it; a few edits, or children that only move, keep it as it is.
    if (staticsEdits_ >= std::max(kTreeEdits, statics_->getNumChildShapes() / 4)) {
        if (btDbvt* tree = statics_->getDynamicAabbTree()) tree->optimizeTopDown();
        staticsEdits_ = 0;
    }
    statics_->recalculateLocalAabb();
    if (mirrors_.empty()) {
        if (staticsInWorld_) impl_->world.removeCollisionObject(staticsObject_.get());
        staticsInWorld_ = false;
    } else if (!staticsInWorld_) {
        impl_->world.addCollisionObject(staticsObject_.get());
        staticsInWorld_ = true;
    } else {
        impl_->world.updateSingleAabb(staticsObject_.get());
    }
}

void RigidbodyWorld::ColliderChanged(Collider& c) {
    // Without bodies nothing steps here: the first body looks at everything.
    if (bodies_.empty()) {
        rescan_ = true;
        return;
    }
    if (!rescan_) changedStatics_.push_back(&c);
}

void RigidbodyWorld::ColliderRemoved(Collider& c) {
    std::erase(changedStatics_, &c);
    auto found = mirrorOf_.find(c.object_.get());
    if (found == mirrorOf_.end()) return;
    // Bullet must not meet the old shape: the compound forgets it now (its box is redone at the
    // next step, once the other changes are in).
    DropMirror(found->second);
}

void RigidbodyWorld::ReadPose(Rigidbody& b) {
    const Transform& t = b.GetTransform();
    const glm::vec3 p = t.Position();
    const glm::quat q = t.Rotation();
    if (b.written_ && p == b.writtenPosition_ && q == b.writtenRotation_) return;
    // Placed by something else (or new): the body jumps there.
    btTransform xf(ToBt(q), ToBt(t.TransformPoint(b.centerOfMass)));
    b.body_->setWorldTransform(xf);
    b.body_->setInterpolationWorldTransform(xf);
}

void RigidbodyWorld::WritePose(Rigidbody& b) {
    const btTransform& xf = b.body_->getWorldTransform();
    const glm::quat q = glm::normalize(ToGlm(xf.getRotation()));
    const glm::vec3 com = ToGlm(xf.getOrigin());
    Transform& t = b.GetTransform();
    // The centre of mass sits at `centerOfMass` in the object's (scaled) local space.
    const glm::vec3 offset = Rotate(q, b.centerOfMass * t.LossyScale());
    t.SetPositionAndRotation(com - offset, q);
    b.writtenPosition_ = t.Position();
    b.writtenRotation_ = t.Rotation();
    b.written_ = true;
}

void RigidbodyWorld::PhysicsStep(float dt) {
    if (bodies_.empty() || !(dt > 0)) return;
    SyncStatics();
    for (Rigidbody* b : bodies_) {
        if (!b->body_ || b->builtMass_ != b->mass || b->builtCenter_ != b->centerOfMass) {
            Build(*b);
            b->written_ = false;
        }
        ReadPose(*b);
        b->wheelCount_ = 0;
    }
    for (WheelCollider* w : wheels_)
        if (Rigidbody* b = w->ResolveBody()) ++b->wheelCount_;
    for (WheelCollider* w : wheels_) w->Simulate(dt);

    for (Rigidbody* b : bodies_) {
        btRigidBody& body = *b->body_;
        const float linear = std::max(0.f, 1.f - b->drag * dt);
        const float angular = std::max(0.f, 1.f - b->angularDrag * dt);
        body.setLinearVelocity(ToBt(b->velocity_ * linear));
        body.setAngularVelocity(ToBt(b->angularVelocity_ * angular));
        body.clearForces();
        body.setGravity(b->useGravity ? ToBt(gravity) : btVector3(0, 0, 0));
        body.applyCentralForce(ToBt(b->force_));
        body.applyTorque(ToBt(b->torque_));
        b->force_ = glm::vec3(0.f);
        b->torque_ = glm::vec3(0.f);
    }
    // Exactly one step of the given length: the world's fixed step is already the substep.
    impl_->world.stepSimulation(dt, 0, dt);
    for (Rigidbody* b : bodies_) {
        const btRigidBody& body = *b->body_;
        b->velocity_ = ToGlm(body.getLinearVelocity());
        b->angularVelocity_ = ToGlm(body.getAngularVelocity());
        WritePose(*b);
    }
}

void RegisterRigidbodyTypes() {
    Register<Rigidbody>("Rigidbody");
    Register<WheelCollider>("WheelCollider");
}

}  // namespace engine
