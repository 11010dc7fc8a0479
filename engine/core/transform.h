#pragma once
// An object's place: position, rotation and scale, its parent and children.
#include <vector>

#include "engine/core/component.h"

namespace engine {

class Transform final : public Component {
public:
    glm::vec3 LocalPosition() const { return localPosition_; }
    glm::quat LocalRotation() const { return localRotation_; }
    glm::vec3 LocalScale() const { return localScale_; }
    glm::vec3 LocalEulerAngles() const { return EulerAngles(localRotation_); }
    void SetLocalPosition(glm::vec3 p);
    void SetLocalRotation(glm::quat q);
    void SetLocalScale(glm::vec3 s);
    void SetLocalEulerAngles(glm::vec3 degrees) { SetLocalRotation(Euler(degrees)); }

    glm::vec3 Position() const {
        Refresh();
        return worldPosition_;
    }
    glm::quat Rotation() const {
        Refresh();
        return worldRotation_;
    }
    glm::vec3 GetEulerAngles() const { return EulerAngles(Rotation()); }
    glm::vec3 LossyScale() const {  // accumulated world scale
        Refresh();
        return worldScale_;
    }
    void SetPosition(glm::vec3 p);
    void SetRotation(glm::quat q);
    void SetEulerAngles(glm::vec3 degrees) { SetRotation(Euler(degrees)); }
    void SetPositionAndRotation(glm::vec3 p, glm::quat q);

    glm::vec3 Forward() const { return Rotate(Rotation(), {0, 0, 1}); }
    glm::vec3 Right() const { return Rotate(Rotation(), {1, 0, 0}); }
    glm::vec3 Up() const { return Rotate(Rotation(), {0, 1, 0}); }

    glm::mat4 LocalToWorld() const {
        Refresh();
        return world_;
    }
    glm::mat4 WorldToLocal() const { return glm::inverse(LocalToWorld()); }
    glm::vec3 TransformPoint(glm::vec3 p) const;
    glm::vec3 InverseTransformPoint(glm::vec3 p) const;
    glm::vec3 TransformDirection(glm::vec3 d) const { return Rotate(Rotation(), d); }
    glm::vec3 InverseTransformDirection(glm::vec3 d) const { return Rotate(glm::inverse(Rotation()), d); }
    glm::vec3 TransformVector(glm::vec3 v) const;

    void Translate(glm::vec3 delta, bool worldSpace = false);
    void RotateBy(glm::vec3 eulerDegrees, bool worldSpace = false);

    Transform* Parent() const { return parent_; }
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int ChildCount() const { return static_cast<int>(children_.size()); }
    Transform* Child(int i) const { return children_.at(static_cast<size_t>(i)); }
    const std::vector<Transform*>& Children() const { return children_; }
    Transform* Find(std::string_view path) const;  // "a/b" below this transform
    Transform* Root();
    bool IsChildOf(const Transform& other) const;
    int SiblingIndex() const;

    // Bumped by every change of any transform.
    static uint64_t ChangeCount() { return changeCount_; }

    // Followers of this object's world pose (colliders): while any is there, a change of the pose
    // here or above queues this transform once in the world's moved list.
    void AddPoseWatcher() { ++poseWatchers_; }
    void RemovePoseWatcher();

    static void Reflect(Reflector<Transform>& r);

private:
    friend class SceneObject;
    friend class World;
    void Touch() {
        ++changeCount_;
        PoseChanged();
    }
    void PoseChanged();
    // A pose set again as it was: nothing below is stale, but its followers hear of it as of a move.
    void PoseSetAgain();
    // The world pose is kept until this transform or one above it changes.
    void Refresh() const {
        if (poseDirty_) Recompute();
    }
    void Recompute() const;
    static inline uint64_t changeCount_ = 0;

    glm::vec3 localPosition_{0.f};
    glm::quat localRotation_{1.f, 0.f, 0.f, 0.f};
    glm::vec3 localScale_{1.f};
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    mutable glm::mat4 world_{1.f};
    mutable glm::mat4 inverse_{1.f};  // of world_, made when first asked for after a change
    mutable glm::quat worldRotation_{1.f, 0.f, 0.f, 0.f};
    mutable glm::vec3 worldPosition_{0.f};
    mutable glm::vec3 worldScale_{1.f};
    mutable bool poseDirty_ = true;
    mutable bool inverseDirty_ = true;
    bool queued_ = false;  // in the world's moved list
    uint32_t poseWatchers_ = 0;
};

}  // namespace engine
