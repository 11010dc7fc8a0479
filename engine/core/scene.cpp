/*
 * Runs a scene: objects in a transform tree, the components on them, and the frame step that
 * drives both. Attach registers and awakens a component at once, but MergeNewBehaviours adds it to
 * the sorted pass lists only at the next start steps, so those lists hold still while Step walks
 * them. Loading goes through staged objects, which stay silent until CommitStaged wakes them
 * together. Destruction marks first, runs callbacks later and parks the memory in graveyards,
 * because pass lists, routines and the call stack hold bare pointers. FlushGraveyard removes those
 * pointers before it frees anything.
 */
#include "engine/core/scene.h"

#include <algorithm>
#include <atomic>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/registry.h"
#include "engine/state_machines/state_machine.h"

namespace engine {

// ================================================================ Component

Component::~Component() = default;

Transform& Component::GetTransform() const { return owner_->GetTransform(); }
World& Component::GetWorld() const { return owner_->GetWorld(); }

bool Component::IsActiveAndEnabled() const { return enabled_ && owner_ && owner_->ActiveInHierarchy(); }

// Caches the conditions for per-frame callbacks in one flag, so that the passes in World::Step
// need a single test for each component. Code that changes one of these inputs has to call this
// afterwards, or the component keeps running or stays silent on old state.
void Component::UpdateLive() {
    live_ = started_ && !destroyPending_ && enabled_ && owner_ && owner_->activeInHierarchy_;
}

void Component::SetEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    UpdateLive();
    // A staged object gets its callbacks from CommitStaged, and one marked for destruction gets
    // its OnDisable from the destroy steps, so in both cases only the flags change here. Disabling
    // a component leaves its routines running; deactivating the whole object stops them.
    if (!owner_ || owner_->staged_ || destroyPending_) return;
    // On an inactive object the creation and enable steps wait for its activation.
    if (on) {
        if (owner_->activeInHierarchy_) owner_->world_->Activate(*this);
    } else {
        owner_->world_->Deactivate(*this);
    }
}

const TypeInfo* Component::Type() const {
    // The lookup uses the dynamic type, so it finds the most derived class. The result is cached,
    // but a type that is not registered gives null and is looked up again on the next call.
    if (!type_) type_ = Types().Find(std::type_index(typeid(*this)));
    return type_;
}

RoutineHandle Component::StartRoutine(Routine routine) { return GetWorld().StartRoutine(*this, std::move(routine)); }
void Component::StopRoutine(RoutineHandle handle) { GetWorld().StopRoutine(handle); }
void Component::StopAllRoutines() { GetWorld().StopRoutinesOf(*this); }
// The negative period marks a single call: World::Invoke repeats only when the period is above 0.
void Component::Invoke(std::string_view entry, float delay) { GetWorld().Invoke(*this, entry, delay, -1.f); }
void Component::InvokeRepeating(std::string_view entry, float delay, float period) {
    if (period <= 0) {
        LogError("InvokeRepeating \"{}\": the period must be greater than 0", entry);
        return;
    }
    GetWorld().Invoke(*this, entry, delay, period);
}
void Component::CancelInvoke() { GetWorld().CancelInvoke(*this, {}); }
void Component::CancelInvoke(std::string_view entry) { GetWorld().CancelInvoke(*this, entry); }
bool Component::IsInvoking(std::string_view entry) const { return GetWorld().IsInvoking(*this, entry); }

// ================================================================ Transform

void Transform::SetLocalPosition(glm::vec3 p) {
    localPosition_ = p;
    Touch();
}
void Transform::SetLocalRotation(glm::quat q) {
    // Normalizing keeps rounding errors from building up when a rotation is repeatedly multiplied,
    // as in RotateBy, and keeps scale out of the rotation matrix.
    localRotation_ = glm::normalize(q);
    Touch();
}
void Transform::SetLocalScale(glm::vec3 s) {
    localScale_ = s;
    Touch();
}

// Rebuilds the cached world pose from the local one. The matrix order means a point is scaled
// first, then rotated, then moved.
void Transform::Recompute() const {
    const glm::mat4 local = glm::translate(glm::mat4(1.f), localPosition_) * glm::mat4_cast(localRotation_) *
                            glm::scale(glm::mat4(1.f), localScale_);
    if (parent_) {
        // The parent's cached values are read directly below, so they must be brought up to date
        // first. This climbs the tree as far as there are stale ancestors.
        parent_->Refresh();
        world_ = parent_->world_ * local;
        worldPosition_ = glm::vec3(parent_->world_ * glm::vec4(localPosition_, 1.f));
        worldRotation_ = parent_->worldRotation_ * localRotation_;
        // A product per axis: parent (2, 1, 1) and local (3, 1, 1) give (6, 1, 1). When a rotated
        // child sits under an unevenly scaled parent, the matrix also holds shear that this vector
        // cannot express.
        worldScale_ = parent_->worldScale_ * localScale_;
    } else {
        world_ = local;
        worldPosition_ = localPosition_;
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
    }
    poseDirty_ = false;
    // The inverse is only marked stale, as InverseTransformPoint computes it on demand and many
    // transforms are never asked for it.
    inverseDirty_ = true;
}

// Marks this pose and those below it as stale and queues the watched ones for TakeMovedTransforms.
// The queue step comes before the early return, because a transform may already have been taken
// from the queue while its pose is still stale, and a further move must queue it again.
void Transform::PoseChanged() {
    if (poseWatchers_ > 0 && !queued_) {
        queued_ = true;
        Owner().GetWorld().movedTransforms_.push_back(this);
    }
    // Below a stale pose every pose is stale already, and queued where watched.
    if (poseDirty_) return;
    // The flag is set before the descent to keep the rule that nothing below a stale pose is
    // fresh. Recompute keeps the same rule from the other side by refreshing the parent first.
    poseDirty_ = true;
    for (Transform* c : children_) c->PoseChanged();
}

void Transform::RemovePoseWatcher() {
    // Once the last watcher is gone, nobody needs the pending entry, so the transform leaves the
    // queue. Calls beyond the number of watchers are ignored and the count does not drop below
    // zero.
    if (poseWatchers_ > 0 && --poseWatchers_ == 0 && queued_) {
        queued_ = false;
        Owner().GetWorld().ForgetMovedTransform(*this);
    }
}

void Transform::SetPosition(glm::vec3 p) { SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p); }
// World rotation is the parent's times the local one, so the parent's inverse goes on the left.
// With a parent turned 90 degrees and a target of 120 about the same axis, the local rotation
// becomes 30.
void Transform::SetRotation(glm::quat q) { SetLocalRotation(parent_ ? glm::inverse(parent_->Rotation()) * q : q); }
void Transform::SetPositionAndRotation(glm::vec3 p, glm::quat q) {
    SetPosition(p);
    SetRotation(q);
}

glm::vec3 Transform::TransformPoint(glm::vec3 p) const { return glm::vec3(LocalToWorld() * glm::vec4(p, 1.f)); }
glm::vec3 Transform::InverseTransformPoint(glm::vec3 p) const {
    Refresh();
    // The inverse is kept until the next Recompute, so converting many points against an unmoved
    // transform inverts the matrix once.
    if (inverseDirty_) {
        inverse_ = glm::inverse(world_);
        inverseDirty_ = false;
    }
    return glm::vec3(inverse_ * glm::vec4(p, 1.f));
}
// The zero fourth component drops the translation, so rotation and scale apply but position does
// not.
glm::vec3 Transform::TransformVector(glm::vec3 v) const { return glm::vec3(LocalToWorld() * glm::vec4(v, 0.f)); }

void Transform::Translate(glm::vec3 delta, bool worldSpace) {
    SetPosition(Position() + (worldSpace ? delta : TransformDirection(delta)));
}

void Transform::RotateBy(glm::vec3 eulerDegrees, bool worldSpace) {
    glm::quat q = Euler(eulerDegrees);
    // Multiplying on the left turns about the world axes, on the right about the object's own
    // axes.
    if (worldSpace)
        SetRotation(q * Rotation());
    else
        SetLocalRotation(localRotation_ * q);
}

// Moves this transform under another parent, or to the root when given null. With
// worldPositionStays the local values are recomputed to hold the world pose; without it the local
// values stay and the world pose follows the new parent.
void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_ || parent == this) return;
    // A cycle would make every walk up or down the tree endless, so all ancestors of the new
    // parent are checked before anything changes.
    for (Transform* p = parent; p; p = p->parent_)
        if (p == this) {
            LogError("SetParent: \"{}\" cannot become a child of its own descendant", Owner().name);
            return;
        }
    // The world pose has to be read before the links change, since these getters work through the
    // current parent.
    glm::vec3 pos = Position();
    glm::quat rot = Rotation();
    glm::vec3 scale = LossyScale();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    if (worldPositionStays) {
        SetPosition(pos);
        SetRotation(rot);
        // The local scale is the world scale divided by the new parent's: 6 under a parent of 2
        // becomes 3. On an axis where the parent's scale is 0 no division is possible, and the
        // world value is stored as it is.
        glm::vec3 ps = parent_ ? parent_->LossyScale() : glm::vec3(1.f);
        SetLocalScale(glm::vec3(ps.x != 0 ? scale.x / ps.x : scale.x, ps.y != 0 ? scale.y / ps.y : scale.y,
                                ps.z != 0 ? scale.z / ps.z : scale.z));
    }
    // Needed even if no local value was set, because the new parent alone changes the world pose
    // of this transform and its descendants.
    Touch();
    SceneObject& o = Owner();
    // Active state is inherited, so the move can switch the object on or off and run its
    // callbacks. Staged objects are left out, as CommitStaged works out their state.
    if (!o.staged_) o.SetActiveInHierarchy(parent_ ? parent_->Owner().ActiveInHierarchy() : true);
}

// Follows child names separated by slashes, starting below this transform. An empty path gives
// this transform itself, and a trailing slash changes nothing. The first child of a matching name
// is taken with no return to a later namesake, and inactive children are found too.
Transform* Transform::Find(std::string_view path) const {
    const Transform* at = this;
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
        // Loading through these fields is refused with a message, so they serve as read-only
        // values for whoever inspects a transform.
        f.read = [](Reflected&, const Json&, LoadContext&) -> FieldError {
            return "the pose is set by the object's position, rotation and scale keys";
        };
        f.write = [get](const Reflected& o) { return get(static_cast<const Transform&>(o)); };
        info.fields.push_back(std::move(f));
    };
    add("position", [](const Transform& t) { return FieldCodec<glm::vec3>::Write(t.Position()); });
    add("localPosition", [](const Transform& t) { return FieldCodec<glm::vec3>::Write(t.LocalPosition()); });
    add("rotation", [](const Transform& t) { return FieldCodec<glm::vec3>::Write(t.GetEulerAngles()); });
    add("localRotation", [](const Transform& t) { return FieldCodec<glm::vec3>::Write(t.LocalEulerAngles()); });
    add("localScale", [](const Transform& t) { return FieldCodec<glm::vec3>::Write(t.LocalScale()); });
    add("lossyScale", [](const Transform& t) { return FieldCodec<glm::vec3>::Write(t.LossyScale()); });
}

// ================================================================ SceneObject

std::string SceneObject::Path() const {
    // Sized first and filled from the end: prepending each ancestor grew with the square of the depth.
    size_t size = name.size();
    for (Transform* t = transform_->Parent(); t; t = t->Parent()) size += t->Owner().name.size() + 1;
    // Filling the string with slashes puts the separators in place beforehand. For Gun under Arm
    // under Hero the size is 3 + 4 + 5 = 12: Gun goes to 9, Arm to 5, Hero to 0, and the untouched
    // slashes at 8 and 4 complete Hero/Arm/Gun.
    std::string p(size, '/');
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

// Takes ownership of the component and brings it into the world. On a live object it is
// registered, and if the object is active, Awake and OnEnable run before this returns. On a staged
// object both wait for CommitStaged.
Component& SceneObject::Attach(std::unique_ptr<Component> c) {
    Component& ref = *c;
    ref.owner_ = this;
    ref.order_ = ref.ExecutionOrder();
    // The running number breaks ties between equal execution orders, so such components run in the
    // order they were attached.
    ref.sequence_ = world_->nextSequence_++;
    components_.push_back(std::move(c));
    // The first transform attached becomes the object's transform for good. CreateObject and
    // CreateStagedObject attach one before handing out the object, and much of the code uses
    // transform_ without a null test.
    if (!transform_) transform_ = dynamic_cast<Transform*>(&ref);
    ref.Attached();
    if (!staged_) {
        world_->Register(ref);
        if (activeInHierarchy_) world_->Activate(ref);
    }
    return ref;
}

// Matches the exact dynamic type, so asking for a base class does not find a derived component.
// Components marked for destruction are skipped, which makes them vanish from lookups before their
// destroy steps run.
Component* SceneObject::GetComponent(const TypeInfo& type) const {
    for (auto& c : components_) {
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
    // A staged object changes state without callbacks, and its children are not visited.
    // CommitStaged recomputes the state of each staged object from its parents down.
    if (staged_) {
        activeInHierarchy_ = on && (!transform_->Parent() || transform_->Parent()->Owner().activeInHierarchy_);
        for (auto& c : components_) c->UpdateLive();
        return;
    }
    SetActiveInHierarchy(transform_->Parent() ? transform_->Parent()->Owner().ActiveInHierarchy() : true);
}

// Applies a change of inherited activity to this object and then to its subtree. An object whose
// own switch is off stays off whatever its parent does, and an unchanged result ends the walk,
// because nothing below can change either.
void SceneObject::SetActiveInHierarchy(bool parentActive) {
    bool now = parentActive && activeSelf_;
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    // All components get the new live state before the first callback runs, so a callback sees its
    // siblings in a consistent state.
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
    // Copied, because callbacks in the subtree may reparent or create objects and change the child
    // list during the walk.
    std::vector<Transform*> children = transform_->Children();
    for (Transform* child : children) child->Owner().SetActiveInHierarchy(activeInHierarchy_);
}

// ================================================================ SceneEvent

void SceneEvent::AddListener(const Object& owner, std::function<void()> fn) {
    // The listener keeps a weak link to its owner's life record and the owner's address. The first
    // lets Invoke skip the dead, the second is the key for RemoveListeners.
    listeners_.push_back({owner.Life(), &owner, std::move(fn)});
}

void SceneEvent::RemoveListeners(const Object& owner) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.key == &owner; });
}

void SceneEvent::Invoke() const {
    for (const auto& call : calls)
        if (call.target && call.entry) call.entry->call(*call.target, call.arg);
    // Working on a copy means a listener added during the call is first heard next time, and one
    // removed during the call still runs this time if its owner lives.
    auto listeners = listeners_;  // a listener may add or remove listeners
    for (const auto& l : listeners) {
        // Tested just before each call, as an earlier listener may have destroyed the owner of a
        // later one.
        auto life = l.owner.lock();
        if (life && life->alive && l.fn) l.fn();
    }
}

// ================================================================ World

World::World(WorldSettings s) : settings(s), random_(s.seed), globals_(std::make_unique<VariableSet>()) {
    time_.fixedDeltaTime = s.fixedDeltaTime;
    time_.timeScale = s.timeScale;
    behaviours_.reserve(1024);
    routines_.reserve(256);
    invokes_.reserve(64);
    destroys_.reserve(64);
    moduleSlots_.reserve(64);
}

size_t World::NextModuleSlot() {
    // One counter serves all worlds in the process, and being atomic it gives distinct numbers
    // even when two threads ask at once.
    static std::atomic<size_t> next{0};
    return next++;
}

World::~World() {
    // Destroy objects with their callbacks so that components can let go of what they hold.
    std::vector<SceneObject*> roots;
    for (auto& o : objects_)
        if (!o->transform_->Parent()) roots.push_back(o.get());
    // The callbacks run here while modules, routines and object storage still exist, since
    // OnDisable and OnDestroy may use them. The containers are emptied afterwards, with the
    // modules last.
    DestroyBatch(roots);
    graveyard_.clear();
    componentGraveyard_.clear();
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    routines_.clear();
    objects_.clear();
    moduleOrder_.clear();
    pendingModules_.clear();
    moduleSlots_.clear();
    modules_.clear();
}

void World::AddModule(std::type_index type, std::unique_ptr<WorldModule> m) {
    WorldModule* raw = m.get();
    modules_.emplace(type, std::move(m));
    // A module made by another module's hook joins when the loop over the modules is done: the
    // list must not grow or reorder under that loop.
    if (moduleLoops_ > 0) {
        pendingModules_.push_back(raw);
        return;
    }
    moduleOrder_.push_back(raw);
    // Modules with a lower priority value run first, and the stable sort keeps equal ones in the
    // order they were added.
    std::stable_sort(moduleOrder_.begin(), moduleOrder_.end(),
                     [](WorldModule* a, WorldModule* b) { return a->Priority() < b->Priority(); });
}

template <class F>
void World::EachModule(F&& f) {
    ++moduleLoops_;
    for (size_t i = 0; i < moduleOrder_.size(); ++i) f(*moduleOrder_[i]);
    // Hooks can start loops of their own, so only the outermost loop may admit the waiting
    // modules. A module added by a hook therefore misses the loop that created it and takes part
    // from the next one.
    if (--moduleLoops_ > 0 || pendingModules_.empty()) return;
    for (WorldModule* m : pendingModules_) moduleOrder_.push_back(m);
    pendingModules_.clear();
    std::stable_sort(moduleOrder_.begin(), moduleOrder_.end(),
                     [](WorldModule* a, WorldModule* b) { return a->Priority() < b->Priority(); });
}

SceneObject& World::CreateObject(std::string name, Transform* parent) {
    auto o = std::make_unique<SceneObject>();
    SceneObject& ref = *o;
    ref.name = std::move(name);
    // The world must be set before the transform is attached, as Attach takes its sequence number
    // and registers through it.
    ref.world_ = this;
    objects_.push_back(std::move(o));
    AttachTransform(ref);
    if (parent) ref.transform_->SetParent(parent, false);
    return ref;
}

void World::AttachTransform(SceneObject& o) {
    auto t = std::make_unique<Transform>();
    // The mask of frame callbacks has to be set before the component is merged, because
    // MergeNewBehaviours sorts components into the pass lists by it.
    t->passes_ = FramePassesOf<Transform>();
    o.Attach(std::move(t));
}

SceneObject& World::CreateStagedObject(std::string name, Transform* parent) {
    auto o = std::make_unique<SceneObject>();
    SceneObject& ref = *o;
    ref.name = std::move(name);
    ref.world_ = this;
    // Set before the transform is attached and parented, so that neither step registers the object
    // or runs a callback.
    ref.staged_ = true;
    objects_.push_back(std::move(o));
    AttachTransform(ref);
    if (parent) ref.transform_->SetParent(parent, false);
    return ref;
}

// Drops objects of an abandoned load. They were neither registered nor awoken by Attach, so they
// go without disable or destroy steps.
void World::DiscardStaged(std::vector<SceneObject*>& staged) {
    std::erase_if(objects_, [&](const std::unique_ptr<SceneObject>& o) {
        return o->staged_ && std::find(staged.begin(), staged.end(), o.get()) != staged.end();
    });
    staged.clear();
}

void World::BeginSceneLoad() {
    std::vector<SceneObject*> doomed;
    // Only roots are collected, as DestroyNow takes their children along. Persistent roots keep
    // their whole subtree, and staged objects of the coming scene are left alone.
    for (auto& o : objects_)
        if (!o->staged_ && !o->transform_->Parent() && !o->persistent_) doomed.push_back(o.get());
    DestroyBatch(doomed);
    FlushGraveyard();
}

void World::CommitStaged(std::vector<SceneObject*>& staged) {
    // Staged objects come parents first.
    for (auto* o : staged) {
        Transform* p = o->transform_->Parent();
        o->activeInHierarchy_ = o->activeSelf_ && (!p || p->Owner().activeInHierarchy_);
        for (auto& c : o->components_) c->UpdateLive();
    }
    // All objects are made live and registered before the first Awake, so an Awake can find any
    // object of the scene, including later ones in the list.
    for (auto* o : staged) {
        o->staged_ = false;
        for (auto& c : o->components_) Register(*c);
    }
    // Creation and enable steps for every object of the scene before any start step.
    for (auto* o : staged) {
        // An Awake of an earlier object may have destroyed this one or switched it off, so its
        // state is read again here.
        if (!o->Alive() || !o->activeInHierarchy_) continue;
        for (size_t i = 0; i < o->components_.size(); ++i) Activate(*o->components_[i]);
    }
    staged.clear();
    EachModule([&](WorldModule& m) { m.SceneLoaded(); });
}

Asset& World::AddAsset(std::unique_ptr<Asset> a) {
    assets_.push_back(std::move(a));
    return *assets_.back();
}

Asset* World::FindAsset(std::string_view name) const {
    // The newest of a name wins, so a later scene may replace an asset.
    for (auto it = assets_.rbegin(); it != assets_.rend(); ++it)
        if ((*it)->name == name) return it->get();
    return nullptr;
}

// The mark goes on the root because BeginSceneLoad looks only at roots. The whole tree that
// contains the object survives the load.
void World::DontDestroyOnLoad(SceneObject& o) { o.GetTransform().Root()->Owner().persistent_ = true; }

SceneObject* World::FindAny(std::string_view path) const {
    size_t slash = path.find('/');
    std::string_view root = path.substr(0, slash);
    for (auto& o : objects_) {
        if (o->staged_ || o->destroyPending_ || o->transform_->Parent() || o->name != root) continue;
        if (slash == std::string_view::npos) return o.get();
        // When the rest of the path is not below this root, the search goes on with the next root
        // of the same name. Inactive objects are found as well.
        if (Transform* t = o->transform_->Find(path.substr(slash + 1))) return &t->Owner();
    }
    return nullptr;
}

SceneObject* World::Find(std::string_view path) const {
    // A plain name is looked for at any depth, and an inactive namesake does not hide an active one.
    if (path.find('/') == std::string_view::npos) {
        for (auto& o : objects_)
            if (!o->staged_ && !o->destroyPending_ && o->name == path && o->ActiveInHierarchy()) return o.get();
        return nullptr;
    }
    SceneObject* o = FindAny(path);
    return o && o->ActiveInHierarchy() ? o : nullptr;
}

SceneObject* World::FindWithTag(std::string_view tag) const {
    for (auto& o : objects_)
        if (!o->staged_ && !o->destroyPending_ && o->ActiveInHierarchy() && o->tag == tag) return o.get();
    return nullptr;
}

void World::TakeMovedTransforms(std::vector<Transform*>& out) {
    // The swap hands over the list without copying and lets the world reuse the caller's buffer;
    // what the caller had in it is discarded. Clearing the queued flags lets later moves enter the
    // new list.
    out.swap(movedTransforms_);
    movedTransforms_.clear();
    for (Transform* t : out) t->queued_ = false;
}

void World::ForgetMovedTransform(Transform& t) { std::erase(movedTransforms_, &t); }

// New components wait in a separate list until the next start steps. One created during Update in
// frame 5 is awoken at once on an active object, but gets Start and its first Update in frame 6.
void World::Register(Component& c) {
    if (c.inBehaviours_) return;
    c.inBehaviours_ = true;
    newBehaviours_.push_back(&c);
}

// Delivers Awake once in a component's life and OnEnable once per enabled period. Awake runs even
// if the component is disabled, provided its object is active. Each flag is set before its
// callback, so a callback that leads back here does not repeat itself.
void World::Activate(Component& c) {
    if (c.destroyPending_) return;
    Ref<Component> alive(&c);
    if (!c.awoken_) {
        c.awoken_ = true;
        c.Awake();
        // Awake may destroy its own component, so the reference is tested before the component is
        // touched again.
        if (!alive || c.destroyPending_) return;
    }
    // Read after Awake, which may have disabled the component or deactivated its object; then
    // OnEnable is held back.
    if (c.enabled_ && !c.enableDelivered_ && c.owner_->activeInHierarchy_) {
        c.enableDelivered_ = true;
        c.OnEnable();
    }
}

void World::Deactivate(Component& c) {
    // OnDisable is paired with a delivered OnEnable, so a component that was never enabled, or is
    // already disabled, gets none.
    if (!c.enableDelivered_) return;
    c.enableDelivered_ = false;
    c.OnDisable();
}

void World::MergeNewBehaviours() {
    if (newBehaviours_.empty()) return;
    for (Component* c : newBehaviours_)
        if (c->Alive()) behaviours_.push_back(c);
    newBehaviours_.clear();
    // Keys are unique, so an unstable sort is deterministic and needs no buffer.
    std::sort(behaviours_.begin(), behaviours_.end(), [](const Component* a, const Component* b) {
        return a->order_ != b->order_ ? a->order_ < b->order_ : a->sequence_ < b->sequence_;
    });
    fixedPass_.clear();
    updatePass_.clear();
    latePass_.clear();
    guiPass_.clear();
    // The pass lists are rebuilt from the sorted whole, which gives each the same order. Unstarted
    // components from earlier frames are found again through their flag, so nothing is lost by
    // clearing.
    unstarted_.clear();
    for (Component* c : behaviours_) {
        if (!c->started_) unstarted_.push_back(c);
        if (c->passes_ & kFixedPass) fixedPass_.push_back(c);
        if (c->passes_ & kUpdatePass) updatePass_.push_back(c);
        if (c->passes_ & kLatePass) latePass_.push_back(c);
        if (c->passes_ & kGuiPass) guiPass_.push_back(c);
    }
}

void World::RunStarts() {
    // Only what has not started is visited, so a frame of a large scene does not walk all of it.
    const size_t n = unstarted_.size();
    if (n == 0) return;
    for (size_t i = 0; i < n; ++i) {
        Component* c = unstarted_[i];
        // A component that is disabled or on an inactive object stays in the list and is tried
        // again each frame until it can start.
        if (c->started_ || c->destroyPending_ || !c->IsActiveAndEnabled()) continue;
        // The flag must be set before UpdateLive, which requires it. The component is then live
        // during its own Start and joins this frame's later passes.
        c->started_ = true;
        c->UpdateLive();
        c->Start();
    }
    std::erase_if(unstarted_, [](const Component* c) { return c->started_; });
}

namespace {
inline bool Steps(const Component* c) { return c->Live(); }
}  // namespace

// Advances the world by one frame in a fixed order: input, start steps, fixed steps, updates,
// routines and delayed calls, animation, late updates, camera, interface, end-of-frame routines,
// destruction. While phase_ is neither 0 nor 12, FlushGraveyard frees nothing, so the bare
// pointers in the passes stay valid.
void World::Step(float frameTime) {
    // Written as a negated test so that a NaN is caught along with negative times and counts as 0.
    if (!(frameTime >= 0)) frameTime = 0;
    time_.frameCount++;
    time_.unscaledDeltaTime = frameTime;
    time_.realtimeSinceStartup += frameTime;
    // Scaled time drives fixed steps, WaitSeconds and delayed calls. With a time scale of 0 these
    // stand still, while WaitRealSeconds goes on with the unscaled clock.
    time_.deltaTime = frameTime * time_.timeScale;
    time_.time += time_.deltaTime;

    phase_ = 1;
    mainThread_.Drain();

    phase_ = 2;
    EachModule([&](WorldModule& m) { m.Input(); });

    phase_ = 3;
    MergeNewBehaviours();
    RunStarts();

    phase_ = 4;
    {
        const float frameDelta = time_.deltaTime;
        const double fixed = time_.fixedDeltaTime;
        if (fixed > 0) {
            // Catch up at most maximumDeltaTime of fixed steps in one frame.
            const double earliest = time_.time - std::max<double>(time_.maximumDeltaTime, fixed);
            // Example with a step of 0.25 and a limit of 1: at time 10.1 with the fixed clock at
            // 5, the earliest point is 9.1, which rounds down to 9.0. Steps up to 10.0 follow, at
            // most four, and the time from 5 to 9 is skipped.
            if (time_.fixedTime < earliest) time_.fixedTime = std::floor(earliest / fixed) * fixed;
            // The small tolerance keeps rounding from losing a step. With steps of 0.02, a sum
            // that should reach 0.1 can land a hair above it, and that step would otherwise slip
            // to the next frame.
            for (int steps = 0; time_.fixedTime + fixed <= time_.time + 1e-9; ++steps) {
                // A step too small to move the clock, or more steps than a frame may take: the
                // fixed clock jumps to now and the lost steps are dropped.
                if (steps == kMaxFixedStepsPerFrame || time_.fixedTime + fixed <= time_.fixedTime) {
                    time_.fixedTime = time_.time;
                    break;
                }
                time_.fixedTime += fixed;
                time_.inFixedStep = true;
                // Callbacks in a fixed step read the step length as deltaTime. The frame's own
                // value is put back after each step, so Update and later passes see the right one.
                time_.deltaTime = static_cast<float>(fixed);
                // The lists do not change during a pass (new behaviours join at the start steps).
                Component* const* pass = fixedPass_.data();
                const size_t n = fixedPass_.size();
                for (size_t i = 0; i < n; ++i)
                    if (Component* c = pass[i]; Steps(c)) c->FixedUpdate();
                EachModule([&](WorldModule& m) { m.PhysicsStep(static_cast<float>(fixed)); });
                time_.inFixedStep = false;
                time_.deltaTime = frameDelta;
            }
        }
    }

    phase_ = 5;
    {
        Component* const* pass = updatePass_.data();
        const size_t n = updatePass_.size();
        for (size_t i = 0; i < n; ++i)
            if (Component* c = pass[i]; Steps(c)) c->Update();
    }

    phase_ = 6;
    ResumeRoutines(false);
    RunInvokes();

    phase_ = 7;
    EachModule([&](WorldModule& m) { m.Animate(); });

    phase_ = 8;
    {
        Component* const* pass = latePass_.data();
        const size_t n = latePass_.size();
        for (size_t i = 0; i < n; ++i)
            if (Component* c = pass[i]; Steps(c)) c->LateUpdate();
    }

    phase_ = 9;
    EachModule([&](WorldModule& m) { m.CameraRig(); });

    phase_ = 10;
    {
        Component* const* pass = guiPass_.data();
        const size_t n = guiPass_.size();
        for (size_t i = 0; i < n; ++i)
            if (Component* c = pass[i]; Steps(c)) c->OnGUI();
    }
    EachModule([&](WorldModule& m) { m.Gui(); });

    phase_ = 11;
    ResumeRoutines(true);

    phase_ = 12;
    // Objects destroyed earlier in the frame get their destroy steps here, after all passes and
    // routines, and before the modules' EndFrame.
    RunDestruction();

    EachModule([&](WorldModule& m) { m.EndFrame(); });
    phase_ = 0;
}

// ---------------------------------------------------------------- focus and pause

void World::SetApplicationFocus(bool focused) {
    focused_ = focused;
    const size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i)
        if (behaviours_[i]->awoken_ && !behaviours_[i]->destroyPending_ && behaviours_[i]->IsActiveAndEnabled())
            behaviours_[i]->OnApplicationFocus(focused);
}

void World::SetApplicationPause(bool paused) {
    paused_ = paused;
    const size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i)
        if (behaviours_[i]->awoken_ && !behaviours_[i]->destroyPending_ && behaviours_[i]->IsActiveAndEnabled())
            behaviours_[i]->OnApplicationPause(paused);
}

// ---------------------------------------------------------------- trace

void World::RemoveTraceSink(TraceSink* s) { std::erase(traceSinks_, s); }
void World::TraceEvent(const StateMachine& m, std::string_view event) {
    for (auto* s : traceSinks_) s->OnEvent(m, event);
}
void World::TraceTransition(const StateMachine& m, std::string_view from, std::string_view to) {
    for (auto* s : traceSinks_) s->OnTransition(m, from, to);
}
void World::TraceService(const Json& call) {
    for (auto* s : traceSinks_) s->OnService(call);
}

// ---------------------------------------------------------------- routines

Routine::promise_type::Suspend Routine::promise_type::await_transform(NextFrame) {
    // The whole wait record is reset in each of these overloads, so that a condition or negation
    // left from the previous wait cannot affect the new one.
    wait = {};
    wait.kind = WaitKind::Frame;
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(WaitSeconds w) {
    wait = {};
    wait.kind = WaitKind::Seconds;
    wait.seconds = w.seconds;
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(WaitRealSeconds w) {
    wait = {};
    wait.kind = WaitKind::RealSeconds;
    wait.seconds = w.seconds;
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(EndOfFrame) {
    wait = {};
    wait.kind = WaitKind::EndOfFrame;
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(WaitUntil w) {
    wait = {};
    wait.kind = WaitKind::Condition;
    wait.condition = std::move(w.condition);
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(WaitWhile w) {
    wait = {};
    wait.kind = WaitKind::Condition;
    wait.condition = std::move(w.condition);
    // Same wait as WaitUntil with the result inverted: the routine goes on when the condition
    // turns false.
    wait.conditionNegated = true;
    return {};
}
Routine::promise_type::Suspend Routine::promise_type::await_transform(RoutineHandle h) {
    wait = {};
    wait.kind = WaitKind::Routine;
    wait.routine = h.id;
    // The value is true when there is nothing to wait for: no world is set, or the other routine
    // has already ended.
    return {!world || !world->IsRoutineRunning(h)};
}

// Starts a routine and runs it to its first wait before returning, so the handle may already
// belong to a finished one. The object must be active, but a disabled component may start routines
// too.
RoutineHandle World::StartRoutine(Component& owner, Routine routine) {
    if (!routine) return {};
    if (!owner.owner_ || !owner.owner_->ActiveInHierarchy() || owner.destroyPending_) {
        LogError("Routine not started: object \"{}\" is inactive", owner.owner_ ? owner.owner_->name : std::string());
        return {};
    }
    RoutineEntry e;
    e.id = ++nextRoutine_;
    e.handle = routine.Release();
    // Set before the first step, because awaiting another routine asks the world whether that one
    // is still running.
    e.handle.promise().world = this;
    e.owner = &owner;
    routines_.push_back(e);
    RoutineHandle h{e.id};
    ResumeEntry(routines_.size() - 1);
    return h;
}

// Runs one step of a routine and then either cleans it up or records when its wait ends. The
// running flag keeps the stop methods from destroying a coroutine that is on the stack, and keeps
// CompactRoutines from shifting the indices.
void World::ResumeEntry(size_t index) {
    Routine::Handle h = routines_[index].handle;
    routines_[index].running = true;
    h.resume();
    // The list may have grown while the routine ran; indices stay valid, references do not.
    RoutineEntry& e = routines_[index];
    e.running = false;
    if (h.done() || e.stopped) {
        // The coroutine keeps an escaped exception in its promise. It is rethrown here just to log
        // its message, so one failing routine does not stop the others or the frame.
        if (h.done() && h.promise().error) {
            try {
                std::rethrow_exception(h.promise().error);
            } catch (const std::exception& ex) {
                LogError("Routine on \"{}\" failed: {}", e.owner->Owner().name, ex.what());
            } catch (...) {
                LogError("Routine on \"{}\" failed", e.owner->Owner().name);
            }
        }
        h.destroy();
        e.handle = {};
        e.stopped = true;
        return;
    }
    WaitState& w = h.promise().wait;
    // The wait is dated from the moment the routine paused. WaitSeconds of 2 at time 5 gives 7,
    // and the routine resumes in the first pass of a later frame whose time has reached that.
    w.frame = time_.frameCount;
    if (w.kind == WaitKind::Seconds)
        w.until = time_.time + w.seconds;
    else if (w.kind == WaitKind::RealSeconds)
        w.until = time_.realtimeSinceStartup + w.seconds;
}

void World::ResumeRoutines(bool endOfFrame) {
    // Routines started during this pass lie beyond the fixed count. They have already run their
    // first step and are not visited again until the next pass.
    const size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry& e = routines_[i];
        if (e.stopped || e.running || !e.handle) continue;
        WaitState& w = e.handle.promise().wait;
        const bool later = time_.frameCount > w.frame;
        bool ready = false;
        switch (w.kind) {
            case WaitKind::EndOfFrame:
                // Has no test for a later frame, so a routine that starts waiting during Update
                // resumes at the end of the same frame. One that waits again from there is not
                // revisited in this pass and resumes a frame later.
                ready = endOfFrame;
                break;
            case WaitKind::Frame:
                ready = !endOfFrame && later;
                break;
            case WaitKind::Seconds:
                ready = !endOfFrame && later && time_.time >= w.until;
                break;
            case WaitKind::RealSeconds:
                ready = !endOfFrame && later && time_.realtimeSinceStartup >= w.until;
                break;
            case WaitKind::Condition:
                ready = !endOfFrame && later && w.condition && (w.condition() != w.conditionNegated);
                break;
            case WaitKind::Routine:
                // Can be met in the same pass: if the awaited routine stands earlier in the list
                // and ends now, the waiting one resumes right after it. In the other order it
                // resumes in the next frame.
                ready = !endOfFrame && !IsRoutineRunning({w.routine});
                break;
            case WaitKind::None:
                ready = !endOfFrame;
                break;
        }
        // The entry is fetched again by index because a condition may have started routines and
        // moved the list's storage.
        if (ready && !routines_[i].stopped) ResumeEntry(i);
    }
    CompactRoutines();
}

void World::CompactRoutines() {
    for (const auto& e : routines_)
        if (e.running) return;  // never while a routine is on the stack
    std::erase_if(routines_, [](const RoutineEntry& e) { return e.stopped && !e.handle; });
}

void World::StopRoutine(RoutineHandle h) {
    if (!h) return;
    for (auto& e : routines_) {
        if (e.id != h.id || e.stopped) continue;
        e.stopped = true;
        // A running routine finishes its current step; the resumer destroys it.
        if (!e.running && e.handle) {
            e.handle.destroy();
            e.handle = {};
        }
        return;
    }
}

void World::StopRoutinesOf(const Component& owner) {
    for (auto& e : routines_) {
        if (e.owner != &owner || e.stopped) continue;
        e.stopped = true;
        if (!e.running && e.handle) {
            e.handle.destroy();
            e.handle = {};
        }
    }
}

void World::StopRoutinesOn(const SceneObject& o) {
    for (auto& e : routines_) {
        if (e.stopped || &e.owner->Owner() != &o) continue;
        e.stopped = true;
        if (!e.running && e.handle) {
            e.handle.destroy();
            e.handle = {};
        }
    }
}

bool World::IsRoutineRunning(RoutineHandle h) const {
    if (!h) return false;
    for (const auto& e : routines_)
        if (e.id == h.id) return !e.stopped;
    return false;
}

size_t World::RoutineCount() const {
    size_t n = 0;
    for (const auto& e : routines_) n += e.stopped ? 0 : 1;
    return n;
}

// ---------------------------------------------------------------- delayed calls

void World::Invoke(Component& c, std::string_view entry, float delay, float period) {
    const TypeInfo* type = c.Type();
    const EntryInfo* e = type ? type->FindEntry(entry) : nullptr;
    if (!e || e->arg != ArgKind::None) {
        LogError("Invoke: \"{}\" has no entry \"{}\" without arguments", type ? type->name : "component", entry);
        return;
    }
    InvokeEntry in;
    in.target = Ref<Component>(&c);
    in.entry = e;
    in.due = time_.time + std::max(0.f, delay);
    in.period = period;
    in.repeat = period > 0;
    invokes_.push_back(in);
}

void World::CancelInvoke(const Component& c, std::string_view entry) {
    // Entries are only marked, since this can be called from inside RunInvokes while it walks the
    // list. An empty name matches all entries of the component.
    for (auto& e : invokes_)
        if (e.target.get() == &c && (entry.empty() || e.entry->name == entry)) e.cancelled = true;
}

bool World::IsInvoking(const Component& c, std::string_view entry) const {
    for (const auto& e : invokes_)
        if (!e.cancelled && e.target.get() == &c && (entry.empty() || e.entry->name == entry)) return true;
    return false;
}

void World::RunInvokes() {
    // Calls scheduled by the entries run below wait for the next pass, which keeps an entry that
    // reschedules itself without delay from looping forever.
    const size_t n = invokes_.size();
    for (size_t i = 0; i < n; ++i) {
        if (invokes_[i].cancelled) continue;
        if (!invokes_[i].target) {
            invokes_[i].cancelled = true;
            continue;
        }
        if (time_.time < invokes_[i].due) continue;
        // Copied out of the list, because the call may schedule others and move the list's
        // storage. The schedule is also updated before the call, so that the entry can cancel its
        // own repetition.
        const EntryInfo* entry = invokes_[i].entry;
        Ref<Component> target = invokes_[i].target;
        if (invokes_[i].repeat) {
            // One call per frame at most; the schedule keeps its period.
            invokes_[i].due += invokes_[i].period;
            // With due 1.0 and period 0.5, a pass at 1.1 sets the next call to 1.5 and keeps the
            // rhythm. A pass at 1.7 finds 1.5 already past, so the missed call is dropped and the
            // next is due at 2.2.
            if (invokes_[i].due <= time_.time) invokes_[i].due = time_.time + invokes_[i].period;
        } else {
            invokes_[i].cancelled = true;
        }
        entry->call(*target, Value{});
    }
    std::erase_if(invokes_, [](const InvokeEntry& e) { return e.cancelled; });
}

// ---------------------------------------------------------------- destruction

void World::Destroy(SceneObject& o, float delay) {
    PendingDestroy d;
    d.target = Ref<Object>(&o);
    d.isObject = true;
    // Here -1 means due at once; RunDestruction uses -2 for entries that are finished and can be
    // removed.
    d.due = delay > 0 ? time_.time + delay : -1;
    if (delay <= 0) MarkPendingTree(o);
    destroys_.push_back(std::move(d));
}

void World::Destroy(Component& c, float delay) {
    // The tree, paths and activity all go through an object's transform, so it leaves only
    // together with the object.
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
        for (size_t i = 0; i < destroys_.size(); ++i) {
            PendingDestroy& d = destroys_[i];
            if (!d.target) {
                d.due = -2;  // gone already
                continue;
            }
            if (d.due >= 0 && time_.time < d.due) continue;
            Object* target = d.target.get();
            // Marked as done before the callbacks run. They may queue more destruction and move
            // the list, so the entry must not be used after the destroy call.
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

// Takes a single component off a living object: routines and delayed calls stop first, then
// OnDisable and OnDestroy run, then it is declared dead. The flag at the top keeps a callback that
// destroys the same component from running the steps twice.
void World::DestroyComponentNow(Component& c) {
    if (!c.Alive() || c.destroying_) return;
    c.destroying_ = true;
    ++destroyDepth_;
    c.destroyPending_ = true;
    c.UpdateLive();
    StopRoutinesOf(c);
    CancelInvoke(c, {});
    if (c.enableDelivered_) {
        c.enableDelivered_ = false;
        c.OnDisable();
    }
    // A component that never had Awake gets no OnDestroy, so the two come in pairs.
    if (c.awoken_) c.OnDestroy();
    EachModule([&](WorldModule& m) { m.ComponentDestroyed(c); });
    c.MarkDead();
    SceneObject& o = c.Owner();
    for (auto it = o.components_.begin(); it != o.components_.end(); ++it) {
        if (it->get() == &c) {
            // Ownership moves to the graveyard instead of being freed, because this may have been
            // called from one of the component's own methods and the pass lists still point at it.
            componentGraveyard_.push_back(std::move(*it));
            o.components_.erase(it);
            break;
        }
    }
    --destroyDepth_;
}

// Tears down an object with its subtree, children before parents. All components are disabled
// before the first OnDestroy, so each destroy callback finds its siblings still present but
// already switched off.
void World::DestroyNow(SceneObject& o) {
    // A destroy step that loads a scene reaches this object again: its steps run once.
    if (!o.Alive() || o.destroying_) return;
    o.destroying_ = true;
    ++destroyDepth_;
    MarkPendingTree(o);
    // Copied, because each destroyed child removes itself from the parent's list.
    std::vector<Transform*> children = o.transform_->Children();
    for (Transform* child : children) DestroyNow(child->Owner());
    StopRoutinesOn(o);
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
    // Declared dead only after all callbacks and module hooks, which can thus still reach the
    // object and its components through references.
    for (auto& c : o.components_) c->MarkDead();
    o.MarkDead();
    if (Transform* parent = o.transform_->Parent()) std::erase(parent->children_, o.transform_);
    o.transform_->parent_ = nullptr;
    // Within a batch the dead leave the object list in one pass at its end: an erase each made
    // tearing down a large scene quadratic.
    if (batchDestroy_ > 0) {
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
    for (auto* o : roots)
        if (o->Alive()) DestroyNow(*o);
    --batchDestroy_;
    ReleaseDeadObjects();
}

void World::ReleaseDeadObjects() {
    // Inner batches leave the sweep to the outermost one, so the object list is compacted once.
    if (batchDestroy_ > 0 || deadListed_ == 0) return;
    deadListed_ = 0;
    size_t kept = 0;
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (!objects_[i]->Alive())
            graveyard_.push_back(std::move(objects_[i]));
        else if (kept++ != i)
            objects_[kept - 1] = std::move(objects_[i]);
    }
    objects_.resize(kept);
}

// Frees destroyed objects and components when nothing on the stack can still use them; otherwise
// it returns and leaves the graveyards for a later call.
void World::FlushGraveyard() {
    if (graveyard_.empty() && componentGraveyard_.empty()) return;
    // The memory of what was destroyed outlives every step on the stack that may still use it:
    // a scene loaded from a per-frame step, a routine or a destroy step frees it at the frame's end.
    if (destroyDepth_ > 0 || (phase_ != 0 && phase_ != 12)) return;
    for (const auto& e : routines_)
        if (e.running) return;
    auto dead = [](const Component* c) { return !c->Alive(); };
    // The lists hold bare pointers, so the dead must leave all of them before the memory goes, as
    // even asking whether a component is alive would read freed memory.
    std::erase_if(behaviours_, dead);
    std::erase_if(fixedPass_, dead);
    std::erase_if(updatePass_, dead);
    std::erase_if(latePass_, dead);
    std::erase_if(guiPass_, dead);
    std::erase_if(unstarted_, dead);
    std::erase_if(newBehaviours_, [](const Component* c) { return !c->Alive(); });
    // Entries of stopped routines still point at their owners, so they too are dropped before the
    // owners are freed. No routine is running at this point, so the compaction goes through.
    CompactRoutines();
    componentGraveyard_.clear();
    graveyard_.clear();
}

}  // namespace engine
