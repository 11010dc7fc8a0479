/*
 * Keeps each transform's local pose as the truth and works out its world pose only when asked. A
 * setter stores the local value and marks this transform and those below it stale; the next read
 * goes through Refresh, which recomputes from the parent down. World setters convert into the
 * parent's space and then use the local setters, so change counting and the queueing of watched
 * transforms happen in one place. Reparenting also carries the object's activity over to its new
 * parent.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/field_codecs.h"

namespace engine {

namespace {
// Bit for bit: a pose set again as it is changes nothing, and -0 is not +0.
template <class V>
bool SameBits(const V& a, const V& b) {
    return std::memcmp(&a, &b, sizeof(V)) == 0;
}
}  // namespace

// A pose set again as it was (a camera held in place, a mover at rest) leaves the world poses
// below it as they were: only its followers are told, as of any move.
void Transform::SetLocalPosition(glm::vec3 p) {
    if (SameBits(p, localPosition_)) return PoseSetAgain();
    localPosition_ = p;
    Touch();
}
void Transform::SetLocalRotation(glm::quat q) {
    // Normalized before the comparison, so the stored rotation has unit length and a scaled copy
    // of it can still count as the same pose.
    q = glm::normalize(q);
    if (SameBits(q, localRotation_)) return PoseSetAgain();
    localRotation_ = q;
    Touch();
}
void Transform::SetLocalScale(glm::vec3 s) {
    if (SameBits(s, localScale_)) return PoseSetAgain();
    localScale_ = s;
    Touch();
}

void Transform::Recompute() const {
    const glm::mat4 local = glm::translate(glm::mat4(1.f), localPosition_) * glm::mat4_cast(localRotation_) *
                            glm::scale(glm::mat4(1.f), localScale_);
    if (parent_) {
        // The parent's cached pose must be fresh before it is read; this recurses upward until it
        // meets a pose that is not stale.
        parent_->Refresh();
        world_ = parent_->world_ * local;
        worldPosition_ = glm::vec3(parent_->world_ * glm::vec4(localPosition_, 1.f));
        worldRotation_ = parent_->worldRotation_ * localRotation_;
        // The scale is a plain product per axis. Shear from a rotated child under an unevenly
        // scaled parent shows in the matrix alone.
        worldScale_ = parent_->worldScale_ * localScale_;
    } else {
        world_ = local;
        worldPosition_ = localPosition_;
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
    }
    poseDirty_ = false;
    // The inverse is only marked here, so transforms that are never asked for it do not pay for a
    // matrix inversion.
    inverseDirty_ = true;
}

void Transform::PoseChanged() {
    // Tested before the early return below: a watched transform already taken from the moved list,
    // whose pose nobody has read since, must be queued again.
    if (poseWatchers_ > 0 && !queued_) {
        queued_ = true;
        Owner().GetWorld().movedTransforms_.push_back(this);
    }
    // Below a stale pose every pose is stale already, and queued where watched.
    if (poseDirty_) return;
    poseDirty_ = true;
    for (Transform* c : children_) c->PoseChanged();
}

void Transform::PoseSetAgain() {
    ++changeCount_;
    if (poseWatchers_ > 0 && !queued_) {
        queued_ = true;
        Owner().GetWorld().movedTransforms_.push_back(this);
    }
    if (poseDirty_) return;  // below a stale pose, every watched pose is queued already
    for (Transform* c : children_) c->PoseSetAgain();
}

void Transform::RemovePoseWatcher() {
    // When the last watcher leaves, the entry is taken out of the moved list too, so nobody is
    // told of a pose that is no longer followed.
    if (poseWatchers_ > 0 && --poseWatchers_ == 0 && queued_) {
        queued_ = false;
        Owner().GetWorld().ForgetMovedTransform(*this);
    }
}

// With an unrotated parent at x = 10 and scale 2, world x = 14 becomes local x = (14 - 10) / 2 =
// 2.
void Transform::SetPosition(glm::vec3 p) { SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p); }
void Transform::SetRotation(glm::quat q) { SetLocalRotation(parent_ ? glm::inverse(parent_->Rotation()) * q : q); }
void Transform::SetPositionAndRotation(glm::vec3 p, glm::quat q) {
    SetPosition(p);
    SetRotation(q);
}

glm::vec3 Transform::TransformPoint(glm::vec3 p) const { return glm::vec3(LocalToWorld() * glm::vec4(p, 1.f)); }
glm::vec3 Transform::InverseTransformPoint(glm::vec3 p) const {
    Refresh();
    if (inverseDirty_) {
        inverse_ = glm::inverse(world_);
        inverseDirty_ = false;
    }
    return glm::vec3(inverse_ * glm::vec4(p, 1.f));
}
// The zero fourth component drops the translation, while rotation and scale still apply;
// TransformDirection applies the rotation alone.
glm::vec3 Transform::TransformVector(glm::vec3 v) const { return glm::vec3(LocalToWorld() * glm::vec4(v, 0.f)); }

void Transform::Translate(glm::vec3 delta, bool worldSpace) {
    // A local delta is rotated but not scaled, so its length is in world units whatever the scale
    // of the object.
    SetPosition(Position() + (worldSpace ? delta : TransformDirection(delta)));
}

void Transform::RotateBy(glm::vec3 eulerDegrees, bool worldSpace) {
    glm::quat q = Euler(eulerDegrees);
    if (worldSpace)
        SetRotation(q * Rotation());
    else
        SetLocalRotation(localRotation_ * q);
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_ || parent == this) return;
    // Walks up from the new parent: meeting this transform there would close a loop, and every
    // upward walk, such as Root, would never end.
    for (Transform* p = parent; p; p = p->parent_)
        if (p == this) {
            LogError("SetParent: \"{}\" cannot become a child of its own descendant", Owner().name);
            return;
        }
    // The world pose is read while the old parent is still linked; afterwards Refresh could work
    // it out from the new one.
    glm::vec3 pos = Position();
    glm::quat rot = Rotation();
    glm::vec3 scale = LossyScale();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    if (worldPositionStays) {
        SetPosition(pos);
        SetRotation(rot);
        // A world scale of 6 under a parent scale of 2 gives a local scale of 3. An axis where the
        // parent's scale is zero keeps the world value instead of dividing by zero.
        glm::vec3 ps = parent_ ? parent_->LossyScale() : glm::vec3(1.f);
        SetLocalScale(glm::vec3(ps.x != 0 ? scale.x / ps.x : scale.x, ps.y != 0 ? scale.y / ps.y : scale.y,
                                ps.z != 0 ? scale.z / ps.z : scale.z));
    }
    // Needed even when the local pose kept its bits: under another parent the same local values
    // give another world pose, and the setters alone would not mark it stale.
    Touch();
    SceneObject& o = Owner();
    // A staged object runs no callbacks yet; CommitStaged works out its activity.
    if (!o.staged_) o.SetActiveInHierarchy(parent_ ? parent_->Owner().ActiveInHierarchy() : true);
}

Transform* Transform::Find(std::string_view path) const {
    const Transform* at = this;
    // Takes one name per round. An empty path gives this transform itself, and a trailing slash is
    // ignored: "a/" leaves an empty rest after "a". Of siblings with the same name only the first
    // is followed, with no return to the others.
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* c : at->children_)
            if (c->Owner().name == part) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        at = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Transform*>(at);
}

Transform* Transform::Root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

bool Transform::IsChildOf(const Transform& other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == &other) return true;
    return false;
}

int Transform::SiblingIndex() const {
    if (!parent_) return 0;
    auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
    return static_cast<int>(it - parent_->children_.begin());
}

void Transform::Reflect(Reflector<Transform>& r) {
    // The pose is written by the scene file's own keys; these are for watches.
    auto& info = r.Info();
    auto add = [&info](const char* name, std::function<Json(const Transform&)> get) {
        FieldInfo f;
        f.name = name;
        // Reading is refused with a message, so these fields can be shown but not set through
        // reflection.
        f.read = [](Reflected&, const Json&, LoadContext&) -> LoadError {
            return "the pose is set by the object's position, rotation and scale keys";
        };
        f.writeTo = [get](const Reflected& o, Json& out) { out = get(static_cast<const Transform&>(o)); };
        info.fields.push_back(std::move(f));
    };
    add("position", [](const Transform& t) { return ToJson(t.Position()); });
    add("localPosition", [](const Transform& t) { return ToJson(t.LocalPosition()); });
    add("rotation", [](const Transform& t) { return ToJson(t.GetEulerAngles()); });
    add("localRotation", [](const Transform& t) { return ToJson(t.LocalEulerAngles()); });
    add("localScale", [](const Transform& t) { return ToJson(t.LocalScale()); });
    add("lossyScale", [](const Transform& t) { return ToJson(t.LossyScale()); });
}

}  // namespace engine
