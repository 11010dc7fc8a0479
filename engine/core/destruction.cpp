/*
 * Takes objects and components apart in two stages: their disable and destroy steps run first, and
 * their memory is freed later. Destroy queues a request and, without a delay, also marks the
 * target as pending, which ends its live state at once. RunDestruction carries out the due
 * requests, and the dead move from their owning lists to the graveyards. FlushGraveyard empties
 * those once the destroy depth, the frame phase and the routines allow it.
 */
#include "engine/core/scene.h"

#include <algorithm>

#include "engine/core/world_modules.h"

namespace engine {

void World::Destroy(SceneObject& o, float delay) {
    PendingDestroy d;
    d.target = Ref<Object>(&o);
    d.isObject = true;
    // A due of -1 runs in the next RunDestruction whatever the clock says, 0 or more is a time to
    // wait for, and -2 later marks the request as handled.
    d.due = delay > 0 ? time_.time + delay : -1;
    if (delay <= 0) MarkPendingTree(o);
    destroys_.push_back(std::move(d));
}

void World::Destroy(Component& c, float delay) {
    if (dynamic_cast<Transform*>(&c)) {
        LogError("Destroy: a transform cannot be removed from \"{}\"", c.Owner().name);
        return;
    }
    PendingDestroy d;
    d.target = Ref<Object>(&c);
    d.isObject = false;
    d.due = delay > 0 ? time_.time + delay : -1;
    if (delay <= 0) {
        c.destroyPending_ = true;
        c.UpdateLive();
    }
    destroys_.push_back(std::move(d));
}

void World::MarkPendingTree(SceneObject& o) {
    o.destroyPending_ = true;
    for (auto& c : o.components_) {
        // Set before UpdateLive, which reads it: the component stops being live here, ahead of its
        // destroy steps.
        c->destroyPending_ = true;
        c->UpdateLive();
    }
    for (Transform* child : o.transform_->Children()) MarkPendingTree(child->Owner());
}

void World::RunDestruction() {
    if (destroys_.empty()) {
        FlushGraveyard();
        return;
    }
    ++batchDestroy_;
    // Destroy steps may destroy more; they go in the same pass.
    for (int guard = 0; guard < 64 && !destroys_.empty(); ++guard) {
        bool any = false;
        // The size is read afresh each turn because a destroy step may queue more. That can move
        // the list, so d is not touched once the steps begin.
        for (size_t i = 0; i < destroys_.size(); ++i) {
            PendingDestroy& d = destroys_[i];
            if (!d.target) {
                d.due = -2;  // gone already
                continue;
            }
            if (d.due >= 0 && time_.time < d.due) continue;
            Object* target = d.target.get();
            d.due = -2;
            any = true;
            if (d.isObject)
                DestroyNow(static_cast<SceneObject&>(*target));
            else
                DestroyComponentNow(static_cast<Component&>(*target));
        }
        std::erase_if(destroys_, [](const PendingDestroy& d) { return d.due == -2; });
        if (!any) break;
    }
    --batchDestroy_;
    ReleaseDeadObjects();
    FlushGraveyard();
}

void World::DestroyComponentNow(Component& c) {
    // The destroying_ flag is set before any step runs, so a step that leads back to this
    // component returns here.
    if (!c.Alive() || c.destroying_) return;
    c.destroying_ = true;
    ++destroyDepth_;
    c.destroyPending_ = true;
    c.UpdateLive();
    StopRoutinesOf(c);
    CancelInvoke(c, {});
    // OnDisable goes only to a component that got its enable step, and OnDestroy only to one that
    // was awoken. The flag is cleared before the call so that code testing it does not deliver
    // OnDisable twice.
    if (c.enableDelivered_) {
        c.enableDelivered_ = false;
        c.OnDisable();
    }
    if (c.awoken_) c.OnDestroy();
    EachModule([&](WorldModule& m) { m.ComponentDestroyed(c); });
    c.MarkDead();
    SceneObject& o = c.Owner();
    for (auto it = o.components_.begin(); it != o.components_.end(); ++it) {
        if (it->get() == &c) {
            // Ownership moves out before the erase, so removing the emptied slot does not delete a
            // component whose method may still be on the stack.
            componentGraveyard_.push_back(std::move(*it));
            o.components_.erase(it);
            break;
        }
    }
    --destroyDepth_;
}

void World::DestroyNow(SceneObject& o) {
    // A destroy step that loads a scene reaches this object again: its steps run once.
    if (!o.Alive() || o.destroying_) return;
    o.destroying_ = true;
    ++destroyDepth_;
    MarkPendingTree(o);
    // A copy, because each child's DestroyNow erases that child from this object's own list. Whole
    // subtrees are finished before the parent's steps begin.
    std::vector<Transform*> children = o.transform_->Children();
    for (Transform* child : children) DestroyNow(child->Owner());
    StopRoutinesOn(o);
    // Two separate loops, so each component has had its OnDisable before the first OnDestroy runs
    // and may still find its siblings intact.
    for (size_t i = 0; i < o.components_.size(); ++i) {
        Component& c = *o.components_[i];
        CancelInvoke(c, {});
        if (c.enableDelivered_) {
            c.enableDelivered_ = false;
            c.OnDisable();
        }
    }
    for (size_t i = 0; i < o.components_.size(); ++i) {
        Component& c = *o.components_[i];
        if (c.awoken_) c.OnDestroy();
        EachModule([&](WorldModule& m) { m.ComponentDestroyed(c); });
    }
    StopRoutinesOn(o);  // a destroy step may have started one
    EachModule([&](WorldModule& m) { m.ObjectDestroyed(o); });
    // Marked only now, so the destroy steps and the modules still saw Alive() as true.
    for (auto& c : o.components_) c->MarkDead();
    o.MarkDead();
    if (Transform* parent = o.transform_->Parent()) std::erase(parent->children_, o.transform_);
    o.transform_->parent_ = nullptr;
    // Within a batch the dead leave the object list in one pass at its end: an erase each made
    // tearing down a large scene quadratic.
    if (batchDestroy_ > 0) {
        // The count lets ReleaseDeadObjects skip its scan when nothing died.
        ++deadListed_;
    } else {
        for (auto it = objects_.begin(); it != objects_.end(); ++it) {
            if (it->get() == &o) {
                graveyard_.push_back(std::move(*it));
                objects_.erase(it);
                break;
            }
        }
    }
    --destroyDepth_;
}

void World::DestroyBatch(const std::vector<SceneObject*>& roots) {
    ++batchDestroy_;
    // A root may have died already, inside another root's tree or through a destroy step.
    for (auto* o : roots)
        if (o->Alive()) DestroyNow(*o);
    --batchDestroy_;
    ReleaseDeadObjects();
}

void World::ReleaseDeadObjects() {
    // A nested batch leaves the sweep to the outermost one.
    if (batchDestroy_ > 0 || deadListed_ == 0) return;
    deadListed_ = 0;
    // Closes the gaps and keeps the order: for A, dead B, C, kept is 1 when C is reached at i = 2,
    // so C moves to slot 1 and the resize to 2 cuts the tail.
    size_t kept = 0;
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (!objects_[i]->Alive())
            graveyard_.push_back(std::move(objects_[i]));
        else if (kept++ != i)
            objects_[kept - 1] = std::move(objects_[i]);
    }
    objects_.resize(kept);
}

void World::FlushGraveyard() {
    if (graveyard_.empty() && componentGraveyard_.empty()) return;
    // The memory of what was destroyed outlives every step on the stack that may still use it:
    // a scene loaded from a per-frame step, a routine or a destroy step frees it at the frame's end.
    if (destroyDepth_ > 0 || (phase_ != 0 && phase_ != 12)) return;
    // A routine in mid-step may belong to something dead, so it holds back the whole flush.
    for (const auto& e : routines_)
        if (e.running) return;
    auto dead = [](const Component* c) { return !c->Alive(); };
    const size_t before = behaviours_.size();
    // The lists below hold bare pointers, so the dead must leave them before the graveyards are
    // cleared. The pass lists are rebuilt only if a behaviour was dropped.
    std::erase_if(behaviours_, [](Component* c) {
        if (c->Alive()) return false;
        for (uint32_t& slot : c->passSlots_) slot = Component::kNoSlot;
        return true;
    });
    if (behaviours_.size() != before) RebuildPasses();
    std::erase_if(unstarted_, dead);
    std::erase_if(newBehaviours_, [](const Component* c) { return !c->Alive(); });
    CompactRoutines();
    componentGraveyard_.clear();
    graveyard_.clear();
}

}  // namespace engine
