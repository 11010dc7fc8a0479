#pragma once
// An object of the scene: its name, tag, layer, activity and components.
#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/core/transform.h"

namespace engine {

class SceneObject final : public Object {
public:
    std::string tag = "Untagged";
    int layer = 0;

    World& GetWorld() const { return *world_; }
    Transform& GetTransform() const { return *transform_; }

    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const { return activeInHierarchy_; }
    // Activation delivers the creation and enable steps inside the call; deactivation the disable steps.
    void SetActive(bool on);
    bool CompareTag(std::string_view t) const { return tag == t; }
    std::string Path() const;  // "Player/Camera"
    bool DestroyPending() const { return destroyPending_; }

    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = ComponentAs<T>(c.get()); t && !c->destroyPending_) return t;
        return nullptr;
    }
    template <class T>
    void GetComponents(std::vector<T*>& out) const {
        for (auto& c : components_)
            if (auto* t = ComponentAs<T>(c.get()); t && !c->destroyPending_) out.push_back(t);
    }
    // A type nothing derives from is told by its type alone, without walking the classes.
    template <class T>
    static T* ComponentAs(Component* c) {
        if constexpr (std::is_final_v<T>)
            return c && typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
        else
            return dynamic_cast<T*>(c);
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const;
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;

    Component* GetComponent(const TypeInfo& type) const;
    Component* GetComponent(std::string_view typeName) const;

    // Adds a component (and first the ones it requires); on an active object its creation
    // and enable steps run inside the call.
    template <class T>
    T& AddComponent();
    // Adds a registered component by type name; null when the name is unknown.
    Component* AddComponent(const TypeInfo& type) { return type.addComponent ? type.addComponent(*this) : nullptr; }

    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

private:
    friend class World;
    friend class Component;
    friend class Transform;
    Component& Attach(std::unique_ptr<Component> c);
    void SetActiveInHierarchy(bool parentActive);

    World* world_ = nullptr;
    Transform* transform_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyPending_ = false;
    bool persistent_ = false;
    bool staged_ = false;      // built by a scene load that has not committed yet
    bool destroying_ = false;  // its destroy steps are running
};

// A component may require others on its object: declare `using Requires = std::tuple<A, B>;`.
template <class T>
concept HasRequires = requires {
    typename T::Requires;
};

template <class T>
void AddRequired(SceneObject& o);

template <class T>
T& SceneObject::AddComponent() {
    if constexpr (HasRequires<T>) AddRequired<typename T::Requires>(*this);
    auto c = std::make_unique<T>();
    T& ref = *c;
    ref.passes_ = FramePassesOf<T>();
    Attach(std::move(c));
    return ref;
}

template <class Tuple>
struct RequiredAdder;
template <class... R>
struct RequiredAdder<std::tuple<R...>> {
    static void Add(SceneObject& o) { ((o.GetComponent<R>() ? void() : void(o.AddComponent<R>())), ...); }
};
template <class Tuple>
void AddRequired(SceneObject& o) {
    RequiredAdder<Tuple>::Add(o);
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto* child : transform_->Children())
        if (auto* t = child->Owner().GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
void SceneObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    GetComponents<T>(out);
    for (auto* child : transform_->Children()) child->Owner().GetComponentsInChildren<T>(out, includeInactive);
}

template <class T>
T* SceneObject::GetComponentInParent(bool includeInactive) const {
    for (const Transform* t = transform_; t; t = t->Parent()) {
        const SceneObject& o = t->Owner();
        if (!includeInactive && !o.activeInHierarchy_) continue;
        if (auto* c = o.GetComponent<T>()) return c;
    }
    return nullptr;
}

}  // namespace engine
