/*
 * Keeps a Bullet collision object in step with each collider component, and converts layer masks
 * to and from JSON. Physics calls Sync when a collider is added and again when its object moves.
 * Sync asks the subclass for a Key made from its fields and scale, and calls BuildShape only if
 * that differs from the last key or no shape exists. Pose then places the object. Scale is baked
 * into the shape, so the Bullet transform carries only position and rotation.
 */
#include "engine/physics/physics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <btBulletCollisionCommon.h>

#include "engine/core/field_codecs.h"
#include "engine/physics/bullet_glue.h"

namespace engine {

using namespace bullet;

namespace {

// Bullet's capsule height is the distance between the two sphere centres, so both caps come off
// the full height: radius 0.5 and height 2 give 1. A height below two radii gives 0, which is a
// sphere.
std::unique_ptr<btConvexShape> MakeCapsule(float radius, float height, int direction) {
    const float straight = std::max(height - 2.f * radius, 0.f);
    if (direction == 0) return std::make_unique<btCapsuleShapeX>(radius, straight);
    if (direction == 2) return std::make_unique<btCapsuleShapeZ>(radius, straight);
    return std::make_unique<btCapsuleShape>(radius, straight);
}

}  // namespace

// ================================================================ layer mask codec

LoadError FieldCodec<LayerMask>::Read(const Json& j, LayerMask& v, LoadContext&) {
    // The range spans signed and unsigned 32-bit values, so -1 and 4294967295 are both accepted
    // and mean the same mask.
    if (j.is_number_integer()) {
        long long x = 0;
        if (!ReadInteger(j, static_cast<long long>(std::numeric_limits<int32_t>::min()),
                         static_cast<long long>(std::numeric_limits<uint32_t>::max()), x))
            return "a layer mask must fit in 32 bits, got " + JsonExcerpt(j);
        // The conversion wraps modulo 2^32: -1 becomes 0xFFFFFFFF.
        v.value = static_cast<uint32_t>(x);
        return {};
    }
    if (j.is_array()) {
        // Collected in a local, so a bad entry leaves v as it was. An empty list gives the empty
        // mask, and a repeated layer changes nothing.
        LayerMask m = LayerMask::Nothing();
        for (auto& e : j) {
            int layer = 0;
            if (!e.is_number_integer() || !ReadInteger(e, 0, 31, layer))
                return ExpectedType("layer numbers from 0 to 31", e);
            m.value |= LayerMask::Layer(layer).value;
        }
        v = m;
        return {};
    }
    return ExpectedType("a layer mask (an integer, or a list of layers)", j);
}

void FieldCodec<LayerMask>::Write(const LayerMask& v, Json& out) {
    // All bits set is written as -1, which Read wraps back. Other masks go out as non-negative
    // numbers, so 0x80000000 becomes 2147483648 and still fits Read's range.
    out = v.value == 0xFFFFFFFFu ? Json(-1) : Json(static_cast<long long>(v.value));
}

// ================================================================ hit records

SceneObject* RaycastHit::Object() const { return collider ? &collider->Owner() : nullptr; }
Transform* RaycastHit::GetTransform() const { return collider ? &collider->GetTransform() : nullptr; }

// ================================================================ colliders

Collider::Collider() = default;
Collider::~Collider() = default;

Physics& Collider::PhysicsWorld() {
    if (!physics_) physics_ = &GetWorld().Module<Physics>();
    return *physics_;
}

void Collider::OnEnable() { PhysicsWorld().Add(*this); }

void Collider::OnDisable() {
    // Uses the cached pointer rather than PhysicsWorld(), so disabling never looks the module up.
    // Remove ignores a collider that is not in the world.
    if (physics_) physics_->Remove(*this);
}

// Gives the world box as of the last Sync, not of a pose changed since. On false, min and max are
// left untouched.
bool Collider::Bounds(glm::vec3& min, glm::vec3& max) const {
    if (!inWorld_ || !object_ || !shape_) return false;
    btVector3 lo, hi;
    shape_->getAabb(object_->getWorldTransform(), lo, hi);
    min = ToGlm(lo);
    max = ToGlm(hi);
    return true;
}

void Collider::Pose(glm::vec3& position, glm::quat& rotation) const {
    const Transform& t = GetTransform();
    position = t.TransformPoint(center);
    rotation = t.Rotation();
}

// Returns whether the shape or pose changed; Physics then raises its revision and tells its
// watcher. Add passes force while the collider is still outside the world, so the object has a
// shape and transform before Bullet receives it.
bool Collider::Sync(btCollisionWorld& world, bool force) {
    const glm::vec3 scale = AbsScale(GetTransform());
    const ShapeKey key = Key(scale);
    bool changed = force;
    if (!keyValid_ || !(key == key_) || !shape_) {
        auto shape = BuildShape(scale);
        if (!object_) {
            object_ = std::make_unique<btCollisionObject>();
            // ColliderOf follows this pointer from a Bullet hit back to the collider.
            object_->setUserPointer(this);
            object_->setCollisionFlags(object_->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        }
        object_->setCollisionShape(shape.get());
        shape_ = std::move(shape);  // the old shape goes only after Bullet forgot it
        key_ = key;
        keyValid_ = true;
        // A new shape can have new bounds at the same pose, so the update below must run even if
        // nothing moved.
        changed = true;
    }
    glm::vec3 p;
    glm::quat q;
    Pose(p, q);
    // A NaN would spoil the broadphase's boxes and also compare unequal to itself, reporting a
    // change on every Sync. The identity pose at the origin is reported once and then stays equal.
    if (!Finite(p) || !Finite(glm::vec3(q.x, q.y, q.z)) || !std::isfinite(q.w)) {
        p = glm::vec3(0.f);
        q = glm::quat(1.f, 0.f, 0.f, 0.f);
    }
    if (changed || p != lastPosition_ || q != lastRotation_) {
        lastPosition_ = p;
        lastRotation_ = q;
        object_->setWorldTransform(MakeTransform(p, q));
        // Outside the world the object has no broadphase proxy to update.
        if (inWorld_) world.updateSingleAabb(object_.get());
        return true;
    }
    return false;
}

void BoxCollider::Reflect(Reflector<BoxCollider>& r) {
    r.Field("isTrigger", &BoxCollider::isTrigger)
        .Field("center", &BoxCollider::center)
        .Field("size", &BoxCollider::size);
}
// isTrigger is left out of the key because the query filter reads it live; toggling it needs no
// new shape.
Collider::ShapeKey BoxCollider::Key(glm::vec3 scale) const { return {size, center, scale, 0, 0}; }
std::unique_ptr<btCollisionShape> BoxCollider::BuildShape(glm::vec3 scale) {
    // Negative sizes count as positive, and a flat axis keeps a small thickness: size 2 at scale 3
    // gives 3, size 0 gives 1e-4.
    glm::vec3 half = glm::max(glm::abs(size) * scale * 0.5f, glm::vec3(1e-4f));
    auto box = std::make_unique<btBoxShape>(ToBt(half));
    // Bullet keeps a box's margin inside its half extents, so the margin must stay below the
    // thinnest one. With half extents 1, 1 and 0.01 it is at most 0.005.
    box->setMargin(std::min(kBoxMargin, std::min(half.x, std::min(half.y, half.z)) * 0.5f));
    return box;
}

void SphereCollider::Reflect(Reflector<SphereCollider>& r) {
    r.Field("isTrigger", &SphereCollider::isTrigger)
        .Field("center", &SphereCollider::center)
        .Field("radius", &SphereCollider::radius);
}
Collider::ShapeKey SphereCollider::Key(glm::vec3 scale) const { return {{radius, 0, 0}, center, scale, 0, 0}; }
std::unique_ptr<btCollisionShape> SphereCollider::BuildShape(glm::vec3 scale) {
    // A sphere cannot stretch, so the largest axis wins: radius 0.5 at scale (1, 2, 3) becomes
    // 1.5.
    const float s = std::max(scale.x, std::max(scale.y, scale.z));
    return std::make_unique<btSphereShape>(std::max(std::abs(radius) * s, 1e-4f));
}

void CapsuleCollider::Reflect(Reflector<CapsuleCollider>& r) {
    r.Field("isTrigger", &CapsuleCollider::isTrigger)
        .Field("center", &CapsuleCollider::center)
        .Field("radius", &CapsuleCollider::radius)
        .Field("height", &CapsuleCollider::height)
        .Field("direction", &CapsuleCollider::direction);
}
Collider::ShapeKey CapsuleCollider::Key(glm::vec3 scale) const {
    return {{radius, height, 0}, center, scale, direction, 0};
}
std::unique_ptr<btCollisionShape> CapsuleCollider::BuildShape(glm::vec3 scale) {
    // Any other direction means y, as in MakeCapsule, and the index into scale stays within its
    // three components.
    const int axis = direction >= 0 && direction <= 2 ? direction : 1;
    const float along = scale[axis];
    // The radius takes the larger scale of the two cross axes. Direction 1, radius 0.5, height 2
    // at scale (2, 3, 1) gives radius 1 and height 6, so a straight part of 4.
    const float across = axis == 0   ? std::max(scale.y, scale.z)
                         : axis == 1 ? std::max(scale.x, scale.z)
                                     : std::max(scale.x, scale.y);
    const float r = std::max(std::abs(radius) * across, 1e-4f);
    return MakeCapsule(r, std::abs(height) * along, axis);
}

MeshCollider::MeshCollider() = default;
MeshCollider::~MeshCollider() = default;

// Stores the mesh without touching the current shape; the next Sync sees the raised version_ in
// the key and rebuilds.
void MeshCollider::SetMesh(std::vector<glm::vec3> vertices, std::vector<int> triangles) {
    std::vector<int> kept;
    kept.reserve(triangles.size());
    const int n = static_cast<int>(vertices.size());
    size_t dropped = 0;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        int a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        // BuildShape indexes vertices_ without a check of its own, so bad indices must be dropped
        // here.
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) {
            ++dropped;
            continue;
        }
        kept.insert(kept.end(), {a, b, c});
    }
    // One or two leftover indices count as one more dropped triangle: 7 indices with two valid
    // triangles log 1.
    if (dropped > 0 || triangles.size() % 3 != 0)
        LogError("MeshCollider on \"{}\": {} triangles with invalid indices dropped", Owner().name,
                 dropped + (triangles.size() % 3 ? 1 : 0));
    vertices_ = std::move(vertices);
    triangles_ = std::move(kept);
    ++version_;
}

void MeshCollider::Reflect(Reflector<MeshCollider>& r) { r.Field("isTrigger", &MeshCollider::isTrigger); }
// version_ stands for the vertices and triangles, which are not compared themselves.
Collider::ShapeKey MeshCollider::Key(glm::vec3 scale) const { return {{0, 0, 0}, center, scale, 0, version_}; }
std::unique_ptr<btCollisionShape> MeshCollider::BuildShape(glm::vec3 scale) {
    auto mesh = std::make_unique<btTriangleMesh>();
    // Equal corners share one vertex, found by hashing: the mesh's own search for them is linear
    // per corner. Vertices come in the order of their first corner, as that search would give.
    struct Corner {
        // Coordinates are held as bit patterns, so only exactly equal corners merge; near ones
        // stay apart.
        uint32_t x, y, z;
        bool operator==(const Corner&) const = default;
    };
    struct CornerHash {
        size_t operator()(const Corner& c) const {
            return (static_cast<size_t>(c.x) * 0x9E3779B97F4A7C15ull) ^
                   (static_cast<size_t>(c.y) * 0xC2B2AE3D27D4EB4Full) ^
                   (static_cast<size_t>(c.z) * 0x165667B19E3779F9ull);
        }
    };
    std::unordered_map<Corner, int, CornerHash> shared;
    shared.reserve(std::min(triangles_.size(), vertices_.size()));
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f + 0.f); };  // -0 and 0 are one corner
    auto corner = [&](size_t k) {
        // Scaling comes before the comparison, so corners that the scale makes coincide share a
        // vertex too.
        const btVector3 v = ToBt(vertices_[static_cast<size_t>(triangles_[k])] * scale);
        // NaN equals nothing, itself included, so such a corner always gets its own vertex instead
        // of matching by bits.
        if (std::isnan(v.x()) || std::isnan(v.y()) || std::isnan(v.z())) return mesh->findOrAddVertex(v, false);
        auto [it, added] = shared.try_emplace(Corner{bits(v.x()), bits(v.y()), bits(v.z())}, 0);
        if (added) it->second = mesh->findOrAddVertex(v, false);
        return it->second;
    };
    for (size_t i = 0; i + 2 < triangles_.size(); i += 3) {
        // Separate declarations fix the order a, b, c. As call arguments the corners could be
        // evaluated in any order, and so could the vertex numbering.
        const int a = corner(i), b = corner(i + 1), c = corner(i + 2);
        mesh->addTriangleIndices(a, b, c);
    }
    if (mesh->getNumTriangles() == 0) {
        // Bullet needs a mesh; an empty one is a speck far below everything.
        mesh->addTriangle(btVector3(0, -1e6f, 0), btVector3(1e-3f, -1e6f, 0), btVector3(0, -1e6f, 1e-3f));
    }
    // The constructor builds the tree from the triangles present, so the mesh must be complete by
    // now. The shape keeps only a pointer to it.
    auto shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
    shape->setMargin(0);
    // The old shape still points at the old mesh until Sync swaps it: keep that mesh a while.
    retired_ = std::move(mesh_);
    // Only one earlier mesh is kept, so each build must be followed by Sync's swap before the
    // next; a second build in between would free the mesh the live shape still uses.
    mesh_ = std::move(mesh);
    return shape;
}

}  // namespace engine
