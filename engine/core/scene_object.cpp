/*
 * Attaches and finds components, passes activity down the object tree and raises scene events. A
 * new component gets its owner and sort keys first, then is registered and activated in the world;
 * on a staged object both wait for CommitStaged. An object counts as active when its own flag and
 * its parent's result are both true, and SetActiveInHierarchy restores that rule below a change by
 * recursion.
 */
#include "engine/core/scene.h"

#include <algorithm>

#include "engine/core/registry.h"
#include "engine/core/world_modules.h"

namespace engine {

std::string SceneObject::Path() const {
    // Sized first and filled from the end: prepending each ancestor grew with the square of the depth.
    size_t size = name.size();
    for (Transform* t = transform_->Parent(); t; t = t->Parent()) size += t->Owner().name.size() + 1;
    std::string p(size, '/');
    // For "Player/Camera" the size is 6 + 6 + 1 = 13: "Camera" goes in at 7, then the end drops to
    // 0 for "Player", and the fill character at 6 stays as the slash.
    size_t end = size;
    p.replace(end - name.size(), name.size(), name);
    end -= name.size();
    for (Transform* t = transform_->Parent(); t; t = t->Parent()) {
        const std::string& n = t->Owner().name;
        end -= 1 + n.size();
        p.replace(end, n.size(), n);
    }
    return p;
}

Component& SceneObject::Attach(std::unique_ptr<Component> c) {
    Component& ref = *c;
    ref.owner_ = this;
    ref.order_ = ref.ExecutionOrder();
    ref.sequence_ = world_->nextSequence_++;
    components_.push_back(std::move(c));
    if (!transform_) transform_ = dynamic_cast<Transform*>(&ref);
    ref.Attached();
    if (!staged_) {
        world_->Register(ref);
        if (activeInHierarchy_) world_->Activate(ref);
    }
    return ref;
}

Component* SceneObject::GetComponent(const TypeInfo& type) const {
    for (auto& c : components_) {
        // The exact type must match: a component of a derived class is not found here by its base.
        const Component& component = *c;
        if (!component.destroyPending_ && std::type_index(typeid(component)) == type.type) return c.get();
    }
    return nullptr;
}

Component* SceneObject::GetComponent(std::string_view typeName) const {
    const TypeInfo* t = Types().Find(typeName);
    return t ? GetComponent(*t) : nullptr;
}

void SceneObject::SetActive(bool on) {
    if (activeSelf_ == on || destroyPending_) return;
    activeSelf_ = on;
    if (staged_) {
        activeInHierarchy_ = on && (!transform_->Parent() || transform_->Parent()->Owner().activeInHierarchy_);
        for (auto& c : components_) c->UpdateLive();
        return;
    }
    SetActiveInHierarchy(transform_->Parent() ? transform_->Parent()->Owner().ActiveInHierarchy() : true);
}

void SceneObject::SetActiveInHierarchy(bool parentActive) {
    bool now = parentActive && activeSelf_;
    // An object switched off by its own flag stays off under an active parent, so the walk ends
    // here and its whole subtree is left alone.
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    for (auto& c : components_) c->UpdateLive();
    if (!now) world_->StopRoutinesOn(*this);
    // Callbacks may add components: walk by index.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component& c = *components_[i];
        if (now)
            world_->Activate(c);
        else
            world_->Deactivate(c);
        if (activeInHierarchy_ != now) return;  // a callback flipped it back; that call finished the job
    }
    world_->EachModule([&](WorldModule& m) { m.ObjectActivityChanged(*this); });
    // Walks a copy, since callbacks in a child may reparent objects and change the list.
    std::vector<Transform*> children = transform_->Children();
    for (Transform* child : children) child->Owner().SetActiveInHierarchy(activeInHierarchy_);
}

// ================================================================ SceneEvent

void SceneEvent::AddListener(const Object& owner, std::function<void()> fn) {
    listeners_.push_back({owner.Life(), &owner, std::move(fn)});
}

void SceneEvent::RemoveListeners(const Object& owner) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.key == &owner; });
}

void SceneEvent::Invoke() const {
    for (const auto& call : calls)
        if (call.target && call.entry) call.entry->call(*call.target, call.arg);
    auto listeners = listeners_;  // a listener may add or remove listeners
    for (const auto& l : listeners) {
        // The lock keeps the token in memory for the test; its flag also catches an owner
        // destroyed by an earlier listener of this same call.
        auto life = l.owner.lock();
        if (life && life->alive && l.fn) l.fn();
    }
}

}  // namespace engine
