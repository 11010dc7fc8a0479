#pragma once
// Physics: a Bullet collision world owned by the scene world, colliders on scene objects,
// queries (ray, sphere and capsule casts, sphere and capsule overlaps) and our own
// character controller, a collide-and-slide on Bullet sweeps.
//
// Rules every query follows:
// - Layers: a collider's layer is its scene object's layer, read at query time; a query sees
//   only colliders whose layer bit is set in its mask.
// - Triggers: QueryTriggerInteraction::UseGlobal follows the world setting queriesHitTriggers
//   (scene key "settings"), Ignore skips trigger colliders, Collide reports them.
// - A cast reports the first collider that the moving shape meets within maxDistance, and
//   never one that the shape already overlaps where it starts (a ray: that its origin is inside).
//   Touching is not overlapping: a collider touched at the start is met at distance 0.
// - Casts meet box colliders exactly (to float precision), however large and far from the origin.
// - A maxDistance of 0 or less, a zero direction, a radius below 0, or any NaN or infinite
//   input is a miss (an overlap of such a shape finds nothing). Pass a finite distance.
// - Colliders follow their objects: the world's poses are brought up to date before each query
//   when any transform changed. Disabled colliders and colliders of inactive objects are absent.
// - Hit records point at colliders that live at least until the end of the frame; keep a
//   Ref<Collider> to hold on to one longer.
// - Nothing here allocates per query in steady state; overlap results go into a vector that
//   the caller owns (cleared first, reserve it once).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/scene.h"

class btCollisionObject;
class btCollisionShape;
class btCollisionWorld;
class btConvexShape;
class btTriangleMesh;

namespace engine {

class Collider;
class Physics;

// Told when a collider joined the physics world, changed its shape or pose, or left it.
class ColliderWatcher {
public:
    virtual ~ColliderWatcher() = default;
    virtual void ColliderChanged(Collider& c) = 0;
    virtual void ColliderRemoved(Collider& c) = 0;
};

// ---------------------------------------------------------------- layers and triggers

// A set of layers 0..31. Scene files write an integer bit mask (-1 for every layer) or a list
// of layer numbers ([0, 8]).
struct LayerMask {
    uint32_t value = 0xFFFFFFFFu;

    static constexpr LayerMask Everything() { return {0xFFFFFFFFu}; }
    static constexpr LayerMask Nothing() { return {0u}; }
    static constexpr LayerMask Layer(int layer) {
        return {layer >= 0 && layer < 32 ? (1u << static_cast<unsigned>(layer)) : 0u};
    }
    constexpr bool Contains(int layer) const {
        return layer >= 0 && layer < 32 && (value & (1u << static_cast<unsigned>(layer))) != 0;
    }
    friend constexpr bool operator==(LayerMask a, LayerMask b) { return a.value == b.value; }
};

template <>
struct FieldCodec<LayerMask> {
    static LoadError Read(const Json& j, LayerMask& v, LoadContext& ctx);
    static void Write(const LayerMask& v, Json& out);
};

enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

template <>
struct EnumNames<QueryTriggerInteraction> {
    static constexpr const char* const names[] = {"UseGlobal", "Ignore", "Collide"};
    static constexpr int count = 3;
};

// ---------------------------------------------------------------- hit records

struct RaycastHit {
    float distance = 0;     // along the query's direction, from its start
    glm::vec3 point{0.f};   // world point of contact
    glm::vec3 normal{0.f};  // unit surface normal, pointing back towards the query
    Collider* collider = nullptr;

    SceneObject* Object() const;
    Transform* GetTransform() const;
};

// Which sides of the character controller touched something during its last move.
enum CollisionFlags : unsigned {
    CollisionNone = 0,
    CollisionSides = 1,
    CollisionAbove = 2,
    CollisionBelow = 4,
};

// ---------------------------------------------------------------- colliders

// A shape on a scene object, placed from the object's world pose and accumulated world scale.
// It joins the collision world when enabled on an active object and leaves it when disabled,
// deactivated or destroyed. Only what moved is brought up to date: a change of a field (size,
// radius, centre...) is seen when the object or one above it next moves, at once after
// Physics::SyncTransforms(), and on a character controller from the next frame on.
class Collider : public Component {
public:
    bool isTrigger = false;
    glm::vec3 center{0.f};  // in the object's local space

    Collider();
    ~Collider() override;

    // The world-space box around the shape as the physics world holds it; false while the
    // collider is not in the world.
    bool Bounds(glm::vec3& min, glm::vec3& max) const;

    // What the shape was built from; a change rebuilds it.
    struct ShapeKey {
        glm::vec3 a{0.f};
        glm::vec3 b{0.f};
        glm::vec3 scale{0.f};
        int direction = 0;
        uint64_t version = 0;
        friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
    };

protected:
    void OnEnable() override;
    void OnDisable() override;
    // The world's physics, found once when first enabled (the module lives as long as the world).
    Physics& PhysicsWorld();

    virtual ShapeKey Key(glm::vec3 scale) const = 0;
    virtual std::unique_ptr<btCollisionShape> BuildShape(glm::vec3 scale) = 0;
    // Where the shape sits: by default the object's pose with `center` in its local space.
    virtual void Pose(glm::vec3& position, glm::quat& rotation) const;

private:
    friend class Physics;
    friend class RigidbodyWorld;
    // True when the shape or its pose changed.
    bool Sync(btCollisionWorld& world, bool force);

    std::unique_ptr<btCollisionObject> object_;
    std::unique_ptr<btCollisionShape> shape_;
    Physics* physics_ = nullptr;
    ShapeKey key_;
    bool keyValid_ = false;
    glm::vec3 lastPosition_{0.f};
    glm::quat lastRotation_{1.f, 0.f, 0.f, 0.f};
    bool inWorld_ = false;
    size_t slot_ = 0;  // its place in the physics world's list while in the world
};

class BoxCollider final : public Collider {
public:
    glm::vec3 size{1.f};
    static void Reflect(Reflector<BoxCollider>& r);

protected:
    ShapeKey Key(glm::vec3 scale) const override;
    std::unique_ptr<btCollisionShape> BuildShape(glm::vec3 scale) override;
};

class SphereCollider final : public Collider {
public:
    float radius = 0.5f;
    static void Reflect(Reflector<SphereCollider>& r);

protected:
    ShapeKey Key(glm::vec3 scale) const override;
    std::unique_ptr<btCollisionShape> BuildShape(glm::vec3 scale) override;
};

class CapsuleCollider final : public Collider {
public:
    float radius = 0.5f;
    float height = 2.f;  // end to end, caps included
    int direction = 1;   // the axis: 0 x, 1 y, 2 z
    static void Reflect(Reflector<CapsuleCollider>& r);

protected:
    ShapeKey Key(glm::vec3 scale) const override;
    std::unique_ptr<btCollisionShape> BuildShape(glm::vec3 scale) override;
};

// A static triangle mesh; its faces collide from both sides for casts and overlaps.
class MeshCollider final : public Collider {
public:
    MeshCollider();
    ~MeshCollider() override;
    // Replaces the mesh (index triples into vertices); invalid indices are dropped with an error.
    void SetMesh(std::vector<glm::vec3> vertices, std::vector<int> triangles);
    const std::vector<glm::vec3>& Vertices() const { return vertices_; }
    const std::vector<int>& Triangles() const { return triangles_; }
    static void Reflect(Reflector<MeshCollider>& r);

protected:
    ShapeKey Key(glm::vec3 scale) const override;
    std::unique_ptr<btCollisionShape> BuildShape(glm::vec3 scale) override;

private:
    std::vector<glm::vec3> vertices_;
    std::vector<int> triangles_;
    uint64_t version_ = 0;
    std::unique_ptr<btTriangleMesh> mesh_;
    std::unique_ptr<btTriangleMesh> retired_;
};

// ---------------------------------------------------------------- character controller

// The character controller: an upright capsule collider of its object's layer, moved only by
// Move(). Move slides along what it meets (a few sweeps per call), keeps a gap of skinWidth to
// every surface, does not climb slopes steeper than slopeLimit by walking into them, steps up
// ledges no higher than stepOffset while grounded (and never a higher one), and never passes
// through a collider however fast it goes (each step is a continuous sweep). It collides with
// every non-trigger collider of every layer except those of its own object and its descendants;
// it passes through triggers. If it starts a move inside something, it is first pushed out.
// A push down does not slide it down a slope too steep to stand on, up to 70 degrees (sliding is
// its mover's part), nor off the edge of ground that it could step onto, nor away from a face
// while it stands on walkable ground; steeper faces it slides down. Resting on the rim of a drop
// deeper than stepOffset with its axis beyond the rim, a push down slides it off the rim.
// Its capsule stays upright; the object's world scale grows the radius by max(|x|, |z|) and the
// height by |y|. A move shorter than minMoveDistance, or with a NaN or infinite part, does not
// move it; Move on a disabled controller or an inactive object logs an error and does nothing.
// isGrounded: the last move touched something below; collisionFlags: what it touched.
class CharacterController final : public Collider {
public:
    float slopeLimit = 45.f;         // degrees
    float stepOffset = 0.3f;         // m
    float skinWidth = 0.08f;         // m
    float minMoveDistance = 0.001f;  // m; shorter moves do nothing
    // `center` (inherited) is the capsule's centre in the object's local space.
    float radius = 0.5f;
    float height = 2.f;

    // Moves by a world displacement; returns (and keeps) the sides touched during this move.
    CollisionFlags Move(glm::vec3 motion);
    bool isGrounded() const { return grounded_; }
    CollisionFlags collisionFlags() const { return flags_; }
    glm::vec3 velocity() const { return velocity_; }  // of the last move, m/s

    static void Reflect(Reflector<CharacterController>& r);

protected:
    ShapeKey Key(glm::vec3 scale) const override;
    std::unique_ptr<btCollisionShape> BuildShape(glm::vec3 scale) override;
    void Pose(glm::vec3& position, glm::quat& rotation) const override;

private:
    struct Capsule {
        float radius;
        float half;  // half the straight segment
    };
    Capsule Dimensions() const;
    void Depenetrate(Physics& physics, glm::vec3& pos, const Capsule& cap) const;
    unsigned Slide(Physics& physics, glm::vec3& pos, glm::vec3 motion, const Capsule& cap) const;
    bool StandsOn(Physics& physics, const RaycastHit& hit) const;
    bool OnGround(Physics& physics, glm::vec3 pos, const Capsule& cap) const;
    bool OverDrop(Physics& physics, glm::vec3 pos, const Capsule& cap, const RaycastHit& hit) const;

    CollisionFlags flags_ = CollisionNone;
    bool grounded_ = false;
    glm::vec3 velocity_{0.f};
};

// ---------------------------------------------------------------- the physics world

// What a query lets through (inside the physics world; the queries build it from their arguments).
struct QueryFilter {
    uint32_t mask = 0xFFFFFFFFu;
    bool hitTriggers = false;
    const Transform* ignoreTree = nullptr;  // this transform and its descendants are skipped
};

class Physics final : public WorldModule {
public:
    explicit Physics(World& world);
    ~Physics() override;

    bool Raycast(glm::vec3 origin, glm::vec3 direction, RaycastHit& hit, float maxDistance,
                 LayerMask mask = LayerMask::Everything(),
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    bool SphereCast(glm::vec3 origin, float radius, glm::vec3 direction, RaycastHit& hit, float maxDistance,
                    LayerMask mask = LayerMask::Everything(),
                    QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // point1 and point2 are the centres of the capsule's end spheres.
    bool CapsuleCast(glm::vec3 point1, glm::vec3 point2, float radius, glm::vec3 direction, RaycastHit& hit,
                     float maxDistance, LayerMask mask = LayerMask::Everything(),
                     QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Every collider that the shape overlaps (touching is not overlapping), each once, in the
    // broadphase's order. Returns the count.
    int OverlapSphere(glm::vec3 center, float radius, std::vector<Collider*>& results,
                      LayerMask mask = LayerMask::Everything(),
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    int OverlapCapsule(glm::vec3 point1, glm::vec3 point2, float radius, std::vector<Collider*>& results,
                       LayerMask mask = LayerMask::Everything(),
                       QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    // Brings every collider up to its object's pose and fields now. Queries bring up to date
    // the colliders whose object moved, and once per frame the character controllers' fields.
    void SyncTransforms();
    // Bumped whenever what the queries meet may have changed: a collider joined, left, changed
    // its shape or pose, or the broadphase was stepped. Brought up to date first, as a query
    // would be. Layers, trigger flags and parents are read by each query and are not counted.
    uint64_t QueryRevision();
    size_t ColliderCount() const { return colliders_.size() - holes_; }
    // The colliders in the world now (enabled, on active objects), in the order they joined.
    const std::vector<Collider*>& Colliders() const {
        Compact();
        return colliders_;
    }
    // The Bullet world, for benchmarks and diagnostics; gameplay code uses the queries above.
    btCollisionWorld& BulletWorld();
    // One watcher at a time (the rigid-body world); null to stop.
    void SetWatcher(ColliderWatcher* w) { watcher_ = w; }

    void PhysicsStep(float dt) override;

private:
    // ---- for colliders and the character controller
    friend class Collider;
    friend class CharacterController;
    friend class RigidbodyWorld;
    using Filter = QueryFilter;
    void Add(Collider& c);
    void Remove(Collider& c);
    void SyncIfChanged();
    // skipStartOverlaps false: what the shape starts in is met at once when the shape moves
    // towards it (the controller's rule), instead of never.
    bool Sweep(const btConvexShape& shape, glm::vec3 from, glm::quat rotation, glm::vec3 direction, float distance,
               const Filter& filter, RaycastHit& hit, bool skipStartOverlaps = true);
    // The deepest penetration of the shape into anything the filter passes: push (unit, away
    // from the other collider) and depth; false when nothing penetrates by more than `slop`.
    bool DeepestPenetration(const btCollisionShape& shape, glm::vec3 position, glm::quat rotation, const Filter& filter,
                            float slop, glm::vec3& push, float& depth);
    // After a controller moved its own object: what moved is brought up to date.
    void SyncMoved(Transform& moved, uint64_t changeBefore);

    struct Impl;
    bool HitsTriggers(QueryTriggerInteraction q) const;
    int Overlap(const btCollisionShape& shape, glm::vec3 position, glm::quat rotation, const Filter& filter,
                std::vector<Collider*>& results);
    void SyncObject(Transform& t);
    // After a collider's Sync: counts and reports a change.
    void Synced(Collider& c, bool changed);
    // Closes the holes that removed colliders left, keeping the order they joined in.
    void Compact() const;

    World& world_;
    std::unique_ptr<Impl> impl_;
    // A collider that leaves leaves a null hole, closed before the list is next walked: removing
    // the colliders of a whole scene one by one costs one pass, not one per collider.
    mutable std::vector<Collider*> colliders_;
    mutable size_t holes_ = 0;
    std::vector<Collider*> fieldWatched_;  // colliders whose fields gameplay changes while running
    std::vector<Transform*> moved_;        // taken from the world's moved list
    ColliderWatcher* watcher_ = nullptr;
    uint64_t syncedFrame_ = ~0ull;
    uint64_t revision_ = 0;
};

// Registers the collider and controller types and the scene file's "colliders" object key:
//   "colliders": [ { "shape": "box", "size": [x, y, z], "center": [x, y, z], "trigger": false },
//                  { "shape": "sphere", "radius": r }, { "shape": "capsule", "radius": r, "height": h, "direction": 1 },
//                  { "shape": "mesh", "vertices": [[x, y, z], ...], "triangles": [[0, 1, 2], ...] } ]
void RegisterPhysicsTypes();

}  // namespace engine
