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
#include "engine/physics/bullet_glue.h"

namespace engine {

namespace {

using namespace bullet;
using bullet::ToBt;  // beside the exact casts' own overload

// Below this a shape counts as touching, not overlapping, for the start of a cast.
constexpr float kStartSlop = 1e-3f;
// A ray's origin is tested as a sphere this small.
constexpr float kPointRadius = 1e-3f;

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
    auto gap = [](double low, double high, double at) { return std::max(0.0, std::max(low - at, at - high)); };
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const double along = std::max(0.0, std::max(lo[axis] - half[axis], -half[axis] - hi[axis]));
        // The cutoff only shrinks: past it here, every edge along this axis is past it.
        if (along * along > cutoff) continue;
        const double gus[2] = {gap(lo[u], hi[u], -half[u]), gap(lo[u], hi[u], half[u])};
        const double gvs[2] = {gap(lo[v], hi[v], -half[v]), gap(lo[v], hi[v], half[v])};
        for (int corner = 0; corner < 4; ++corner) {
            const double gu = gus[corner & 1], gv = gvs[(corner >> 1) & 1];
            if (along * along + gu * gu + gv * gv > cutoff) continue;
            Vec e0(0.0);
            e0[u] = corner & 1 ? half[u] : -half[u];
            e0[v] = corner & 2 ? half[v] : -half[v];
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

}  // namespace

// ================================================================ the physics world

namespace {
// A query holds a collision algorithm and a contact manifold only while it runs: a few of each,
// not the thousands a dynamics world keeps for its pairs.
btDefaultCollisionConstructionInfo QueryPools() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 64;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 64;
    return info;
}
}  // namespace

struct Physics::Impl {
    btDefaultCollisionConfiguration config{QueryPools()};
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
        if (!c) continue;
        impl_->world.removeCollisionObject(c->object_.get());
        c->inWorld_ = false;
    }
}

void Physics::Compact() const {
    if (holes_ == 0) return;
    size_t kept = 0;
    for (Collider* c : colliders_)
        if (c) {
            c->slot_ = kept;
            colliders_[kept++] = c;
        }
    colliders_.resize(kept);
    holes_ = 0;
}

btCollisionWorld& Physics::BulletWorld() { return impl_->world; }

void Physics::Add(Collider& c) {
    if (c.inWorld_) return;
    c.Sync(impl_->world, true);
    impl_->world.addCollisionObject(c.object_.get());
    // Boxes added one after another (a scene as it loads) grow the tree deep, and each insert
    // walks down it: one pass of the tree's own balancing per insert keeps it about half as deep.
    impl_->broadphase.m_sets[0].optimizeIncremental(1);
    c.inWorld_ = true;
    ++revision_;
    c.slot_ = colliders_.size();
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
    ++revision_;
    colliders_[c.slot_] = nullptr;
    // Holes never outnumber colliders, so a world that adds and removes all the time stays small.
    if (++holes_ > colliders_.size() / 2) Compact();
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
    Compact();
    for (Collider* c : colliders_) Synced(*c, c->Sync(impl_->world, false));
    syncedFrame_ = world_.FrameCount();
}

void Physics::Synced(Collider& c, bool changed) {
    if (!changed) return;
    ++revision_;
    if (watcher_) watcher_->ColliderChanged(c);
}

uint64_t Physics::QueryRevision() {
    SyncIfChanged();
    return revision_;
}

void Physics::SyncIfChanged() {
    // Only the objects whose pose changed (the world lists them), and once a frame the colliders
    // whose fields change while running. Most queries find nothing to do.
    if (!world_.HasMovedTransforms() && world_.FrameCount() == syncedFrame_) return;
    world_.TakeMovedTransforms(moved_);
    for (Transform* t : moved_) SyncObject(*t);
    moved_.clear();
    if (world_.FrameCount() == syncedFrame_) return;
    syncedFrame_ = world_.FrameCount();
    for (Collider* c : fieldWatched_) Synced(*c, c->Sync(impl_->world, false));
}

void Physics::SyncObject(Transform& t) {
    auto on = impl_->onTransform.find(&t);
    if (on == impl_->onTransform.end()) return;
    if (Collider* c = on->second.only) {
        Synced(*c, c->Sync(impl_->world, false));
        return;
    }
    for (auto& comp : t.Owner().Components())
        if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->inWorld_ && c->physics_ == this)
            Synced(*c, c->Sync(impl_->world, false));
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
    ++revision_;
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

}  // namespace engine
