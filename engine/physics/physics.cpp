#include "engine/physics/physics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/files/scene_file.h"

namespace engine {

namespace {

// Below this a shape counts as touching, not overlapping, for the start of a cast.
constexpr float kStartSlop = 1e-3f;
// A ray's origin is tested as a sphere this small.
constexpr float kPointRadius = 1e-3f;
// Boxes get a thin rounded shell for Bullet's convex algorithms; their extents stay exact.
constexpr float kBoxMargin = 0.004f;

btVector3 ToBt(glm::vec3 v) { return {v.x, v.y, v.z}; }
glm::vec3 ToGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion ToBt(glm::quat q) { return {q.x, q.y, q.z, q.w}; }
btTransform MakeTransform(glm::vec3 p, glm::quat q) { return btTransform(ToBt(q), ToBt(p)); }

bool Finite(float v) { return std::isfinite(v); }
bool Finite(glm::vec3 v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

Collider* ColliderOf(const btCollisionObject* o) { return o ? static_cast<Collider*>(o->getUserPointer()) : nullptr; }

bool Passes(const Collider* c, const QueryFilter& f) {
    if (!c) return false;
    if (c->isTrigger && !f.hitTriggers) return false;
    if (!LayerMask{f.mask}.Contains(c->Owner().layer)) return false;
    if (f.ignoreTree && c->GetTransform().IsChildOf(*f.ignoreTree)) return false;
    return true;
}

bool Passes(const btBroadphaseProxy* proxy, const QueryFilter& f) {
    return Passes(ColliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject)), f);
}

// Calls visit(other object, signed distance (negative), unit push that moves the query shape
// out) for every contact that penetrates by more than a slop.
template <class Visit>
struct OverlapCallback final : btCollisionWorld::ContactResultCallback {
    OverlapCallback(const btCollisionObject* self, const QueryFilter& f, float slop, Visit v)
        : visit(v), self_(self), filter_(f), slop_(slop) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override { return Passes(proxy, filter_); }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        const bool selfFirst = w0->getCollisionObject() == self_;
        const btCollisionObject* other = selfFirst ? w1->getCollisionObject() : w0->getCollisionObject();
        const float d = cp.getDistance();
        if (d >= -slop_) return 0;
        visit(other, d, selfFirst ? ToGlm(cp.m_normalWorldOnB) : -ToGlm(cp.m_normalWorldOnB));
        return 0;
    }
    Visit visit;

private:
    const btCollisionObject* self_;
    const QueryFilter& filter_;
    float slop_;
};

// ---- exact casts against boxes
// Bullet's iterative casts stop about a millimetre short and lose their way on boxes hundreds of
// metres across (a ray a metre over a floor 1.5 km long ends centimetres early, or misses). Boxes are
// therefore cast against in closed form, in double precision in the box's own frame: the distance
// from the cast's core (a point or a segment) to the box is exact, and Newton's method on it never
// steps past the first contact because that distance is convex along the cast.

using Vec = glm::dvec3;

// A box collider's frame: local = basis^T (world - origin), |local| <= half on each axis.
struct BoxFrame {
    Vec half{0.0};
    glm::dmat3 basis{1.0};
    Vec origin{0.0};
    Vec ToLocal(Vec w) const { return glm::transpose(basis) * (w - origin); }
    Vec DirToLocal(Vec w) const { return glm::transpose(basis) * w; }
    Vec ToWorld(Vec l) const { return basis * l + origin; }
    Vec DirToWorld(Vec l) const { return basis * l; }
};

Vec ToVec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btVector3 ToBt(Vec v) { return {static_cast<btScalar>(v.x), static_cast<btScalar>(v.y), static_cast<btScalar>(v.z)}; }

bool BoxFrameOf(const btCollisionObject& o, BoxFrame& f) {
    const btCollisionShape* s = o.getCollisionShape();
    if (!s || s->getShapeType() != BOX_SHAPE_PROXYTYPE) return false;
    const btVector3 h = static_cast<const btBoxShape*>(s)->getHalfExtentsWithMargin();
    const btTransform& t = o.getWorldTransform();
    const btMatrix3x3& b = t.getBasis();
    f.half = ToVec(h);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) f.basis[c][r] = b[r][c];
    f.origin = ToVec(t.getOrigin());
    return true;
}

// The point of the box nearest to p, and its distance.
double PointBoxDistance(Vec p, Vec half, Vec& q) {
    q = glm::clamp(p, -half, half);
    return glm::length(p - q);
}

// Whether the segment a..b meets the closed box.
bool SegmentMeetsBox(Vec a, Vec b, Vec half, Vec& inside) {
    double lo = 0, hi = 1;
    const Vec d = b - a;
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0) {
            if (std::abs(a[i]) > half[i]) return false;
            continue;
        }
        double t0 = (-half[i] - a[i]) / d[i], t1 = (half[i] - a[i]) / d[i];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        if (lo > hi) return false;
    }
    inside = a + d * lo;
    return true;
}

// The nearest points of the segments p1..q1 and p2..q2.
void SegmentSegment(Vec p1, Vec q1, Vec p2, Vec q2, Vec& c1, Vec& c2) {
    const Vec d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const double a = glm::dot(d1, d1), e = glm::dot(d2, d2), f = glm::dot(d2, r);
    double s = 0, t = 0;
    if (a <= 0 && e <= 0) {
    } else if (a <= 0) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = glm::dot(d1, r);
        if (e <= 0) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = glm::dot(d1, d2), denom = a * e - b * b;
            s = denom > 0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    c1 = p1 + d1 * s;
    c2 = p2 + d2 * t;
}

// The distance from the segment a..b (a point when a == b) to the box, with the nearest points p on
// the segment and q on the box. Where the segment does not meet the box, a nearest pair has an end
// of the segment or a point of an edge of the box.
double SegmentBoxDistance(Vec a, Vec b, Vec half, Vec& p, Vec& q) {
    if (SegmentMeetsBox(a, b, half, p)) {
        q = p;
        return 0;
    }
    double best = PointBoxDistance(a, half, q);
    p = a;
    if (a == b) return best;
    Vec qb;
    if (const double db = PointBoxDistance(b, half, qb); db < best) {
        best = db;
        p = b;
        q = qb;
    }
    // An edge whose box lies farther from the segment's box than the best so far cannot be nearer;
    // the small allowance keeps every edge that rounding could make win.
    const Vec lo = glm::min(a, b), hi = glm::max(a, b);
    double cutoff = (best + 1e-7) * (best + 1e-7);
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const double along = std::max({0.0, lo[axis] - half[axis], -half[axis] - hi[axis]});
        for (int corner = 0; corner < 4; ++corner) {
            Vec e0(0.0);
            e0[u] = corner & 1 ? half[u] : -half[u];
            e0[v] = corner & 2 ? half[v] : -half[v];
            const double gu = std::max({0.0, lo[u] - e0[u], e0[u] - hi[u]});
            const double gv = std::max({0.0, lo[v] - e0[v], e0[v] - hi[v]});
            if (along * along + gu * gu + gv * gv > cutoff) continue;
            Vec e1 = e0;
            e0[axis] = -half[axis];
            e1[axis] = half[axis];
            Vec c1, c2;
            SegmentSegment(a, b, e0, e1, c1, c2);
            if (const double d = glm::length(c1 - c2); d < best) {
                best = d;
                cutoff = (best + 1e-7) * (best + 1e-7);
                p = c1;
                q = c2;
            }
        }
    }
    return best;
}

// A cast in a box's frame: the core a..b (a == b for a sphere) of the given radius moves along the
// unit dir for up to maxT.
struct BoxCast {
    Vec a, b, dir;
    double radius, maxT;
};
enum class BoxCastResult { Miss, Hit, StartsInside };

// Where the cast first meets the box: t along dir, the normal from the box towards the shape and the
// point of contact on the box. A start deeper than `slop` is StartsInside when skipStart is set;
// otherwise a shape touching or in the box at the start meets it at once when it moves towards it.
BoxCastResult CastAgainstBox(const BoxCast& c, Vec half, double slop, bool skipStart, double& t, Vec& normal,
                             Vec& point) {
    t = 0;
    for (int iteration = 0; iteration < 64; ++iteration) {
        Vec p, q;
        const double dist = SegmentBoxDistance(c.a + c.dir * t, c.b + c.dir * t, half, p, q);
        const double gap = dist - c.radius;
        if (iteration == 0 && skipStart && gap < -slop) return BoxCastResult::StartsInside;
        normal = dist > 0 ? (p - q) / dist : -c.dir;
        const double approach = -glm::dot(normal, c.dir);  // how fast the gap closes
        if (gap <= 1e-9) {
            if (iteration == 0 && approach <= 0) return BoxCastResult::Miss;  // touching, moving off or along
            point = q;
            return BoxCastResult::Hit;
        }
        if (approach <= 1e-12) return BoxCastResult::Miss;
        t += gap / approach;
        if (t > c.maxT) return BoxCastResult::Miss;
    }
    return BoxCastResult::Miss;
}

// A ray against the box by its slabs: the entry t and the face's normal. A ray from inside the box
// is StartsInside; one from its surface that leaves it is a miss.
BoxCastResult RayAgainstBox(Vec o, Vec d, double maxT, Vec half, double& t, Vec& normal) {
    double enter = -std::numeric_limits<double>::infinity(), exit = std::numeric_limits<double>::infinity();
    int axis = -1;
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        if (!(std::abs(o[i]) < half[i])) inside = false;
        if (d[i] == 0) {
            if (std::abs(o[i]) > half[i]) return BoxCastResult::Miss;
            continue;
        }
        double t0 = (-half[i] - o[i]) / d[i], t1 = (half[i] - o[i]) / d[i];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) {
            enter = t0;
            axis = i;
        }
        exit = std::min(exit, t1);
    }
    if (inside) return BoxCastResult::StartsInside;
    if (axis < 0 || enter > exit || enter < 0 || enter > maxT) return BoxCastResult::Miss;
    t = enter;
    normal = Vec(0.0);
    normal[axis] = d[axis] > 0 ? -1.0 : 1.0;
    return BoxCastResult::Hit;
}

// A sphere or capsule cast in world space; false for other shapes, which Bullet casts alone.
bool BoxCastOf(const btConvexShape& shape, glm::vec3 from, glm::quat rotation, glm::vec3 dir, float distance,
               BoxCast& cast) {
    Vec axis(0.0);
    double radius = 0;
    switch (shape.getShapeType()) {
        case SPHERE_SHAPE_PROXYTYPE:
            radius = static_cast<const btSphereShape&>(shape).getRadius();
            break;
        case CAPSULE_SHAPE_PROXYTYPE: {
            const auto& capsule = static_cast<const btCapsuleShape&>(shape);
            radius = capsule.getRadius();
            Vec up(0.0);
            up[capsule.getUpAxis()] = capsule.getHalfHeight();
            axis = glm::dmat3(glm::mat3_cast(rotation)) * up;
            break;
        }
        default:
            return false;
    }
    const Vec centre(from);
    cast = {centre - axis, centre + axis, Vec(dir), radius, distance};
    return true;
}

// Whether a query's shape, where it starts, is in a collider by more than a slop. Asked only of
// the colliders that the query's own broadphase walk meets: every collider the start is in lies on
// that walk, so no walk of its own is needed. A test without a world finds nothing.
struct StartTest {
    btCollisionWorld* world = nullptr;
    btCollisionObject* probe = nullptr;
    float slop = 0;

    bool In(const btCollisionObject& o) const {
        if (!world) return false;
        struct Deeper final : btCollisionWorld::ContactResultCallback {
            explicit Deeper(float s) : slop(s) {}
            btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                                     const btCollisionObjectWrapper*, int, int) override {
                if (cp.getDistance() < -slop) found = true;
                return 0;
            }
            float slop;
            bool found = false;
        } cb(slop);
        world->contactPairTest(probe, const_cast<btCollisionObject*>(&o), cb);
        return cb.found;
    }
};

// The closest hit of a sweep, skipping what the shape overlaps where it starts.
// Boxes are met in closed form when the cast is a sphere or a capsule (`cast` in world space).
struct SweepCallback final : btCollisionWorld::ConvexResultCallback {
    SweepCallback(const QueryFilter& f, const StartTest& start, const BoxCast* cast, bool skipStart)
        : filter_(f), start_(start), cast_(cast), skipStart_(skipStart) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!Passes(proxy, filter_)) return false;
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        BoxFrame box;
        if (cast_ && BoxFrameOf(*o, box)) {
            const_cast<SweepCallback*>(this)->MeetBox(*o, box);
            return false;
        }
        return !start_.In(*o);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        exact = -1;
        hitObject = r.m_hitCollisionObject;
        normal =
            normalInWorldSpace ? r.m_hitNormalLocal : hitObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        point = r.m_hitPointLocal;
        return r.m_hitFraction;
    }
    const btCollisionObject* hitObject = nullptr;
    btVector3 normal{0, 0, 0};
    btVector3 point{0, 0, 0};
    double exact = -1;  // the distance, when a box was met last

private:
    void MeetBox(const btCollisionObject& o, const BoxFrame& box) {
        const BoxCast local{box.ToLocal(cast_->a), box.ToLocal(cast_->b), box.DirToLocal(cast_->dir), cast_->radius,
                            cast_->maxT};
        double t;
        Vec n, p;
        if (CastAgainstBox(local, box.half, kStartSlop, skipStart_, t, n, p) != BoxCastResult::Hit) return;
        const double fraction = t / cast_->maxT;
        if (fraction > m_closestHitFraction) return;
        m_closestHitFraction = static_cast<btScalar>(fraction);
        exact = t;
        hitObject = &o;
        normal = ToBt(box.DirToWorld(n));
        point = ToBt(box.ToWorld(p));
    }

    const QueryFilter& filter_;
    const StartTest& start_;
    const BoxCast* cast_;
    bool skipStart_;
};

// Boxes are met by their slabs, the rest by Bullet.
struct RayCallback final : btCollisionWorld::RayResultCallback {
    RayCallback(const QueryFilter& f, const StartTest& start, Vec origin, Vec dir, double maxT)
        : filter_(f), start_(start), origin_(origin), dir_(dir), maxT_(maxT) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!Passes(proxy, filter_)) return false;
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        BoxFrame box;
        if (BoxFrameOf(*o, box)) {
            const_cast<RayCallback*>(this)->MeetBox(*o, box);
            return false;
        }
        return !start_.In(*o);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        exact = -1;
        m_collisionObject = r.m_collisionObject;
        normal = normalInWorldSpace ? r.m_hitNormalLocal
                                    : m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
    btVector3 normal{0, 0, 0};
    double exact = -1;  // the distance, when a box was met last

private:
    void MeetBox(const btCollisionObject& o, const BoxFrame& box) {
        double t;
        Vec n;
        if (RayAgainstBox(box.ToLocal(origin_), box.DirToLocal(dir_), maxT_, box.half, t, n) != BoxCastResult::Hit)
            return;
        const double fraction = t / maxT_;
        if (fraction > m_closestHitFraction) return;
        m_closestHitFraction = static_cast<btScalar>(fraction);
        exact = t;
        m_collisionObject = &o;
        normal = ToBt(box.DirToWorld(n));
    }

    const QueryFilter& filter_;
    const StartTest& start_;
    Vec origin_, dir_;
    double maxT_;
};

glm::vec3 AbsScale(const Transform& t) {
    glm::vec3 s = t.LossyScale();
    return {std::abs(s.x), std::abs(s.y), std::abs(s.z)};
}

std::unique_ptr<btConvexShape> MakeCapsule(float radius, float height, int direction) {
    const float straight = std::max(height - 2.f * radius, 0.f);
    if (direction == 0) return std::make_unique<btCapsuleShapeX>(radius, straight);
    if (direction == 2) return std::make_unique<btCapsuleShapeZ>(radius, straight);
    return std::make_unique<btCapsuleShape>(radius, straight);
}

}  // namespace

// ================================================================ layer mask codec

FieldError FieldCodec<LayerMask>::Read(const Json& j, LayerMask& v, LoadContext&) {
    if (j.is_number_integer()) {
        long long x = 0;
        if (!ReadInteger(j, static_cast<long long>(std::numeric_limits<int32_t>::min()),
                         static_cast<long long>(std::numeric_limits<uint32_t>::max()), x))
            return "a layer mask must fit in 32 bits, got " + JsonExcerpt(j);
        v.value = static_cast<uint32_t>(x);
        return {};
    }
    if (j.is_array()) {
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
    if (physics_) physics_->Remove(*this);
}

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

bool Collider::Sync(btCollisionWorld& world, bool force) {
    const glm::vec3 scale = AbsScale(GetTransform());
    const ShapeKey key = Key(scale);
    bool changed = force;
    if (!keyValid_ || !(key == key_) || !shape_) {
        auto shape = BuildShape(scale);
        if (!object_) {
            object_ = std::make_unique<btCollisionObject>();
            object_->setUserPointer(this);
            object_->setCollisionFlags(object_->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        }
        object_->setCollisionShape(shape.get());
        shape_ = std::move(shape);  // the old shape goes only after Bullet forgot it
        key_ = key;
        keyValid_ = true;
        changed = true;
    }
    glm::vec3 p;
    glm::quat q;
    Pose(p, q);
    if (!Finite(p) || !Finite(glm::vec3(q.x, q.y, q.z)) || !std::isfinite(q.w)) {
        p = glm::vec3(0.f);
        q = glm::quat(1.f, 0.f, 0.f, 0.f);
    }
    if (changed || p != lastPosition_ || q != lastRotation_) {
        lastPosition_ = p;
        lastRotation_ = q;
        object_->setWorldTransform(MakeTransform(p, q));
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
Collider::ShapeKey BoxCollider::Key(glm::vec3 scale) const { return {size, center, scale, 0, 0}; }
std::unique_ptr<btCollisionShape> BoxCollider::BuildShape(glm::vec3 scale) {
    glm::vec3 half = glm::max(glm::abs(size) * scale * 0.5f, glm::vec3(1e-4f));
    auto box = std::make_unique<btBoxShape>(ToBt(half));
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
    const int axis = direction >= 0 && direction <= 2 ? direction : 1;
    const float along = scale[axis];
    const float across = axis == 0   ? std::max(scale.y, scale.z)
                         : axis == 1 ? std::max(scale.x, scale.z)
                                     : std::max(scale.x, scale.y);
    const float r = std::max(std::abs(radius) * across, 1e-4f);
    return MakeCapsule(r, std::abs(height) * along, axis);
}

MeshCollider::MeshCollider() = default;
MeshCollider::~MeshCollider() = default;

void MeshCollider::SetMesh(std::vector<glm::vec3> vertices, std::vector<int> triangles) {
    std::vector<int> kept;
    kept.reserve(triangles.size());
    const int n = static_cast<int>(vertices.size());
    size_t dropped = 0;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        int a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) {
            ++dropped;
            continue;
        }
        kept.insert(kept.end(), {a, b, c});
    }
    if (dropped > 0 || triangles.size() % 3 != 0)
        LogError("MeshCollider on \"{}\": {} triangles with invalid indices dropped", Owner().name,
                 dropped + (triangles.size() % 3 ? 1 : 0));
    vertices_ = std::move(vertices);
    triangles_ = std::move(kept);
    ++version_;
}

void MeshCollider::Reflect(Reflector<MeshCollider>& r) { r.Field("isTrigger", &MeshCollider::isTrigger); }
Collider::ShapeKey MeshCollider::Key(glm::vec3 scale) const { return {{0, 0, 0}, center, scale, 0, version_}; }
std::unique_ptr<btCollisionShape> MeshCollider::BuildShape(glm::vec3 scale) {
    auto mesh = std::make_unique<btTriangleMesh>();
    // Equal corners share one vertex, found by hashing: the mesh's own search for them is linear
    // per corner. Vertices come in the order of their first corner, as that search would give.
    struct Corner {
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
        const btVector3 v = ToBt(vertices_[static_cast<size_t>(triangles_[k])] * scale);
        if (std::isnan(v.x()) || std::isnan(v.y()) || std::isnan(v.z())) return mesh->findOrAddVertex(v, false);
        auto [it, added] = shared.try_emplace(Corner{bits(v.x()), bits(v.y()), bits(v.z())}, 0);
        if (added) it->second = mesh->findOrAddVertex(v, false);
        return it->second;
    };
    for (size_t i = 0; i + 2 < triangles_.size(); i += 3) {
        const int a = corner(i), b = corner(i + 1), c = corner(i + 2);
        mesh->addTriangleIndices(a, b, c);
    }
    if (mesh->getNumTriangles() == 0) {
        // Bullet needs a mesh; an empty one is a speck far below everything.
        mesh->addTriangle(btVector3(0, -1e6f, 0), btVector3(1e-3f, -1e6f, 0), btVector3(0, -1e6f, 1e-3f));
    }
    auto shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
    shape->setMargin(0);
    // The old shape still points at the old mesh until Sync swaps it: keep that mesh a while.
    retired_ = std::move(mesh_);
    mesh_ = std::move(mesh);
    return shape;
}

// ================================================================ the physics world

struct Physics::Impl {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btNullPairCache pairs;  // queries only: no pairs are kept
    btDbvtBroadphase broadphase{&pairs};
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    // Nothing keeps pairs here, so a collider that joins or moves is not met against the others
    // then: the boxes' trees are the same, without the walk that would find pairs for nobody.
    Impl() { broadphase.m_deferedcollide = true; }
    // The colliders in the world on each object: the one there is, or null when there are more
    // (they are then found among the object's components, in their order).
    struct OnTransform {
        Collider* only = nullptr;
        int count = 0;
    };
    std::unordered_map<const Transform*, OnTransform> onTransform;
};

Physics::Physics(World& world) : world_(world), impl_(std::make_unique<Impl>()) {
    colliders_.reserve(256);
    moved_.reserve(64);
}

Physics::~Physics() {
    for (Collider* c : colliders_) {
        impl_->world.removeCollisionObject(c->object_.get());
        c->inWorld_ = false;
    }
}

btCollisionWorld& Physics::BulletWorld() { return impl_->world; }

void Physics::Add(Collider& c) {
    if (c.inWorld_) return;
    c.Sync(impl_->world, true);
    impl_->world.addCollisionObject(c.object_.get());
    c.inWorld_ = true;
    colliders_.push_back(&c);
    Impl::OnTransform& on = impl_->onTransform[&c.GetTransform()];
    on.only = ++on.count == 1 ? &c : nullptr;
    c.GetTransform().AddPoseWatcher();
    if (dynamic_cast<CharacterController*>(&c)) fieldWatched_.push_back(&c);
    if (watcher_) watcher_->ColliderChanged(c);
}

void Physics::Remove(Collider& c) {
    if (!c.inWorld_) return;
    impl_->world.removeCollisionObject(c.object_.get());
    c.inWorld_ = false;
    std::erase(colliders_, &c);
    std::erase(fieldWatched_, &c);
    if (auto on = impl_->onTransform.find(&c.GetTransform()); on != impl_->onTransform.end()) {
        if (--on->second.count == 0) {
            impl_->onTransform.erase(on);
        } else if (on->second.count == 1) {
            for (auto& comp : c.Owner().Components()) {
                auto* other = dynamic_cast<Collider*>(comp.get());
                if (other && other->inWorld_ && other->physics_ == this) on->second.only = other;
            }
        }
    }
    c.GetTransform().RemovePoseWatcher();
    if (watcher_) watcher_->ColliderRemoved(c);
}

void Physics::SyncTransforms() {
    world_.TakeMovedTransforms(moved_);
    moved_.clear();
    for (Collider* c : colliders_)
        if (c->Sync(impl_->world, false) && watcher_) watcher_->ColliderChanged(*c);
    syncedFrame_ = world_.FrameCount();
}

void Physics::SyncIfChanged() {
    // Only the objects whose pose changed (the world lists them), and once a frame the colliders
    // whose fields change while running.
    world_.TakeMovedTransforms(moved_);
    for (Transform* t : moved_) SyncObject(*t);
    moved_.clear();
    if (world_.FrameCount() == syncedFrame_) return;
    syncedFrame_ = world_.FrameCount();
    for (Collider* c : fieldWatched_)
        if (c->Sync(impl_->world, false) && watcher_) watcher_->ColliderChanged(*c);
}

void Physics::SyncObject(Transform& t) {
    auto on = impl_->onTransform.find(&t);
    if (on == impl_->onTransform.end()) return;
    if (Collider* c = on->second.only) {
        if (c->Sync(impl_->world, false) && watcher_) watcher_->ColliderChanged(*c);
        return;
    }
    for (auto& comp : t.Owner().Components())
        if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->inWorld_ && c->physics_ == this)
            if (c->Sync(impl_->world, false) && watcher_) watcher_->ColliderChanged(*c);
}

void Physics::SyncMoved(Transform&, uint64_t) { SyncIfChanged(); }

void Physics::PhysicsStep(float) {
    SyncIfChanged();
    // The broadphase's own step: colliders that stopped moving go over to its tree of fixed
    // objects, so that one that moves is placed again among the few that move, not among the
    // whole world, and both trees are kept balanced. Nothing keeps pairs here, so the walk that
    // would find them is left out.
    impl_->broadphase.m_deferedcollide = false;
    impl_->broadphase.collide(&impl_->dispatcher);
    impl_->broadphase.m_deferedcollide = true;
}

bool Physics::HitsTriggers(QueryTriggerInteraction q) const {
    switch (q) {
        case QueryTriggerInteraction::Ignore:
            return false;
        case QueryTriggerInteraction::Collide:
            return true;
        case QueryTriggerInteraction::UseGlobal:
            break;
    }
    return world_.settings.queriesHitTriggers;
}

bool Physics::Sweep(const btConvexShape& shape, glm::vec3 from, glm::quat rotation, glm::vec3 direction, float distance,
                    const QueryFilter& filter, RaycastHit& hit, bool skipStartOverlaps) {
    if (!(distance > 0) || !Finite(distance) || !Finite(from) || !Finite(direction)) return false;
    const float len = glm::length(direction);
    if (!(len > 1e-6f) || !Finite(len)) return false;
    const glm::vec3 dir = direction / len;
    SyncIfChanged();

    // Colliders that the shape overlaps where it starts are never reported.
    btCollisionObject probe;
    probe.setCollisionShape(const_cast<btConvexShape*>(&shape));
    probe.setWorldTransform(MakeTransform(from, rotation));
    const glm::vec3 to = from + dir * distance;
    BoxCast cast;
    const bool exact = BoxCastOf(shape, from, rotation, dir, distance, cast);
    // Boxes met in closed form skip their own start overlaps: only the other colliders are tested.
    StartTest start;
    if (skipStartOverlaps) start = {&impl_->world, &probe, kStartSlop};
    SweepCallback cb(filter, start, exact ? &cast : nullptr, skipStartOverlaps);
    impl_->world.convexSweepTest(&shape, MakeTransform(from, rotation), MakeTransform(to, rotation), cb);
    if (!cb.hitObject) return false;
    hit.distance = cb.exact >= 0 ? static_cast<float>(cb.exact) : cb.m_closestHitFraction * distance;
    hit.point = ToGlm(cb.point);
    glm::vec3 n = ToGlm(cb.normal);
    const float nl = glm::length(n);
    n = nl > 1e-6f ? n / nl : -dir;  // Bullet's normal points from the collider towards the shape
    hit.normal = n;
    hit.collider = ColliderOf(cb.hitObject);
    return true;
}

bool Physics::Raycast(glm::vec3 origin, glm::vec3 direction, RaycastHit& hit, float maxDistance, LayerMask mask,
                      QueryTriggerInteraction triggers) {
    if (!(maxDistance > 0) || !Finite(maxDistance) || !Finite(origin) || !Finite(direction)) return false;
    const float len = glm::length(direction);
    if (!(len > 1e-6f) || !Finite(len)) return false;
    const glm::vec3 dir = direction / len;
    SyncIfChanged();
    const Filter filter{mask.value, HitsTriggers(triggers), nullptr};

    // A collider that holds the origin is not hit from inside.
    btSphereShape point(kPointRadius);
    btCollisionObject probe;
    probe.setCollisionShape(&point);
    probe.setWorldTransform(MakeTransform(origin, glm::quat(1.f, 0.f, 0.f, 0.f)));
    const StartTest start{&impl_->world, &probe, kPointRadius};  // rays meet boxes by their slabs

    const glm::vec3 to = origin + dir * maxDistance;
    RayCallback cb(filter, start, Vec(origin), Vec(dir), maxDistance);
    impl_->world.rayTest(ToBt(origin), ToBt(to), cb);
    if (!cb.m_collisionObject) return false;
    hit.distance = cb.exact >= 0 ? static_cast<float>(cb.exact) : cb.m_closestHitFraction * maxDistance;
    hit.point = origin + dir * hit.distance;
    glm::vec3 n = ToGlm(cb.normal);
    const float nl = glm::length(n);
    n = nl > 1e-6f ? n / nl : -dir;
    hit.normal = n;
    hit.collider = ColliderOf(cb.m_collisionObject);
    return true;
}

bool Physics::SphereCast(glm::vec3 origin, float radius, glm::vec3 direction, RaycastHit& hit, float maxDistance,
                         LayerMask mask, QueryTriggerInteraction triggers) {
    if (!(radius >= 0) || !Finite(radius)) return false;
    btSphereShape sphere(std::max(radius, 1e-4f));
    const Filter filter{mask.value, HitsTriggers(triggers), nullptr};
    return Sweep(sphere, origin, glm::quat(1.f, 0.f, 0.f, 0.f), direction, maxDistance, filter, hit);
}

namespace {
// A capsule between two sphere centres: its midpoint, its rotation (Bullet's capsules lie on y)
// and half the straight segment.
bool CapsuleFrame(glm::vec3 p1, glm::vec3 p2, glm::vec3& mid, glm::quat& rot, float& half) {
    if (!Finite(p1) || !Finite(p2)) return false;
    mid = (p1 + p2) * 0.5f;
    glm::vec3 axis = p2 - p1;
    float l = glm::length(axis);
    half = l * 0.5f;
    rot = l > 1e-6f ? FromToRotation({0.f, 1.f, 0.f}, axis / l) : glm::quat(1.f, 0.f, 0.f, 0.f);
    return true;
}
}  // namespace

bool Physics::CapsuleCast(glm::vec3 point1, glm::vec3 point2, float radius, glm::vec3 direction, RaycastHit& hit,
                          float maxDistance, LayerMask mask, QueryTriggerInteraction triggers) {
    if (!(radius >= 0) || !Finite(radius)) return false;
    glm::vec3 mid;
    glm::quat rot;
    float half;
    if (!CapsuleFrame(point1, point2, mid, rot, half)) return false;
    btCapsuleShape capsule(std::max(radius, 1e-4f), half * 2.f);
    const Filter filter{mask.value, HitsTriggers(triggers), nullptr};
    return Sweep(capsule, mid, rot, direction, maxDistance, filter, hit);
}

int Physics::Overlap(const btCollisionShape& shape, glm::vec3 position, glm::quat rotation, const Filter& filter,
                     std::vector<Collider*>& results) {
    SyncIfChanged();
    btCollisionObject probe;
    probe.setCollisionShape(const_cast<btCollisionShape*>(&shape));
    probe.setWorldTransform(MakeTransform(position, rotation));
    OverlapCallback cb(&probe, filter, 0.f, [&results](const btCollisionObject* o, float, glm::vec3) {
        Collider* c = ColliderOf(o);
        if (c && std::find(results.begin(), results.end(), c) == results.end()) results.push_back(c);
    });
    impl_->world.contactTest(&probe, cb);
    return static_cast<int>(results.size());
}

int Physics::OverlapSphere(glm::vec3 center, float radius, std::vector<Collider*>& results, LayerMask mask,
                           QueryTriggerInteraction triggers) {
    results.clear();
    if (!(radius >= 0) || !Finite(radius) || !Finite(center)) return 0;
    btSphereShape sphere(std::max(radius, 1e-4f));
    return Overlap(sphere, center, glm::quat(1.f, 0.f, 0.f, 0.f), {mask.value, HitsTriggers(triggers), nullptr},
                   results);
}

int Physics::OverlapCapsule(glm::vec3 point1, glm::vec3 point2, float radius, std::vector<Collider*>& results,
                            LayerMask mask, QueryTriggerInteraction triggers) {
    results.clear();
    if (!(radius >= 0) || !Finite(radius)) return 0;
    glm::vec3 mid;
    glm::quat rot;
    float half;
    if (!CapsuleFrame(point1, point2, mid, rot, half)) return 0;
    btCapsuleShape capsule(std::max(radius, 1e-4f), half * 2.f);
    return Overlap(capsule, mid, rot, {mask.value, HitsTriggers(triggers), nullptr}, results);
}

bool Physics::DeepestPenetration(const btCollisionShape& shape, glm::vec3 position, glm::quat rotation,
                                 const Filter& filter, float slop, glm::vec3& push, float& depth) {
    SyncIfChanged();
    btCollisionObject probe;
    probe.setCollisionShape(const_cast<btCollisionShape*>(&shape));
    probe.setWorldTransform(MakeTransform(position, rotation));
    depth = 0;
    OverlapCallback cb(&probe, filter, slop, [&](const btCollisionObject*, float d, glm::vec3 n) {
        if (-d > depth) {
            depth = -d;
            push = n;
        }
    });
    impl_->world.contactTest(&probe, cb);
    return depth > 0;
}

// ================================================================ scene files

namespace {

FieldError ReadCollider(SceneObject& o, const Json& item) {
    if (!item.is_object() || !item.contains("shape") || !item["shape"].is_string())
        return "each collider needs a \"shape\" (box, sphere, capsule or mesh)";
    const std::string shape = item["shape"].get<std::string>();
    LoadContext none;
    auto allowed = [&](std::initializer_list<const char*> keys) -> FieldError {
        for (auto& [k, _] : item.items()) {
            bool ok = k == "shape" || k == "trigger";
            for (const char* a : keys) ok = ok || k == a;
            if (!ok) return "unknown key \"" + k + "\" for a " + shape + " collider";
        }
        return {};
    };
    auto common = [&](Collider& c) -> FieldError {
        if (item.contains("trigger"))
            if (auto e = FieldCodec<bool>::Read(item["trigger"], c.isTrigger, none); !e.empty()) return "trigger: " + e;
        if (item.contains("center"))
            if (auto e = FieldCodec<glm::vec3>::Read(item["center"], c.center, none); !e.empty()) return "center: " + e;
        return {};
    };
    auto nonNegative = [&](const char* key, float& out) -> FieldError {
        if (!item.contains(key)) return {};
        if (auto e = FieldCodec<float>::Read(item[key], out, none); !e.empty()) return std::string(key) + ": " + e;
        if (out < 0) return std::string(key) + ": must not be negative";
        return {};
    };
    if (shape == "box") {
        if (auto e = allowed({"size", "center"}); !e.empty()) return e;
        glm::vec3 size{1.f};
        if (item.contains("size")) {
            if (auto e = FieldCodec<glm::vec3>::Read(item["size"], size, none); !e.empty()) return "size: " + e;
            if (size.x < 0 || size.y < 0 || size.z < 0) return "size: must not be negative";
        }
        auto& c = o.AddComponent<BoxCollider>();
        c.size = size;
        return common(c);
    }
    if (shape == "sphere") {
        if (auto e = allowed({"radius", "center"}); !e.empty()) return e;
        float radius = 0.5f;
        if (auto e = nonNegative("radius", radius); !e.empty()) return e;
        auto& c = o.AddComponent<SphereCollider>();
        c.radius = radius;
        return common(c);
    }
    if (shape == "capsule") {
        if (auto e = allowed({"radius", "height", "direction", "center"}); !e.empty()) return e;
        float radius = 0.5f, height = 2.f;
        int direction = 1;
        if (auto e = nonNegative("radius", radius); !e.empty()) return e;
        if (auto e = nonNegative("height", height); !e.empty()) return e;
        if (item.contains("direction")) {
            if (auto e = FieldCodec<int>::Read(item["direction"], direction, none); !e.empty())
                return "direction: " + e;
            if (direction < 0 || direction > 2) return "direction: expected 0, 1 or 2";
        }
        auto& c = o.AddComponent<CapsuleCollider>();
        c.radius = radius;
        c.height = height;
        c.direction = direction;
        return common(c);
    }
    if (shape == "mesh") {
        if (auto e = allowed({"vertices", "triangles"}); !e.empty()) return e;
        std::vector<glm::vec3> vertices;
        std::vector<int> triangles;
        if (!item.contains("vertices") || !item["vertices"].is_array()) return "vertices: expected a list of [x, y, z]";
        for (size_t i = 0; i < item["vertices"].size(); ++i) {
            glm::vec3 v;
            if (auto e = ReadFloats(item["vertices"][i], &v.x, 3); !e.empty())
                return "vertices[" + std::to_string(i) + "]: " + e;
            vertices.push_back(v);
        }
        if (!item.contains("triangles") || !item["triangles"].is_array())
            return "triangles: expected a list of index triples";
        for (size_t i = 0; i < item["triangles"].size(); ++i) {
            const Json& t = item["triangles"][i];
            std::string at = "triangles[" + std::to_string(i) + "]: ";
            if (!t.is_array() || t.size() != 3) return at + ExpectedType("three vertex indices", t);
            for (auto& idx : t) {
                int index = 0;
                if (!idx.is_number_integer() || !ReadInteger(idx, 0, static_cast<int>(vertices.size()) - 1, index))
                    return at + "index out of range (" + std::to_string(vertices.size()) + " vertices)";
                triangles.push_back(index);
            }
        }
        auto& c = o.AddComponent<MeshCollider>();
        c.SetMesh(std::move(vertices), std::move(triangles));
        return common(c);
    }
    return "unknown collider shape \"" + shape + "\" (box, sphere, capsule or mesh)";
}

}  // namespace

void RegisterPhysicsTypes() {
    Register<BoxCollider>("BoxCollider");
    Register<SphereCollider>("SphereCollider");
    Register<CapsuleCollider>("CapsuleCollider");
    Register<MeshCollider>("MeshCollider");
    Register<CharacterController>("CharacterController");
    RegisterObjectKey("colliders", [](SceneObject& staged, const Json& value, SceneLoad&) -> FieldError {
        if (!value.is_array()) return ExpectedType("a list of colliders", value);
        for (size_t i = 0; i < value.size(); ++i)
            if (auto e = ReadCollider(staged, value[i]); !e.empty()) return "collider " + std::to_string(i) + ": " + e;
        return {};
    });
}

}  // namespace engine
