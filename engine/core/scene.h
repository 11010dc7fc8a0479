#pragma once
// Scene objects, transforms, components and the world that owns them and runs the frame.
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/prefs.h"
#include "engine/core/random.h"
#include "engine/core/reflect.h"
#include "engine/core/routine.h"
#include "engine/core/time.h"

namespace engine {

class Component;
class SceneObject;
class StateMachine;
class Transform;
class VariableSet;
class World;

// ---------------------------------------------------------------- Component

class Component : public Object {
public:
    ~Component() override;

    SceneObject& Owner() const { return *owner_; }
    Transform& GetTransform() const;
    World& GetWorld() const;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool IsActiveAndEnabled() const;

    // Components of a lower order step first; ties keep creation order.
    virtual int ExecutionOrder() const { return 0; }

    // The registered type, when this component's type was registered (null otherwise).
    const TypeInfo* Type() const;

    // Routines: the first step runs inside the call. Refused (logged, invalid handle) on an inactive object.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();

    // Delayed calls of this component's public entries by name, in scaled time.
    void Invoke(std::string_view entry, float delay);
    void InvokeRepeating(std::string_view entry, float delay, float period);
    void CancelInvoke();
    void CancelInvoke(std::string_view entry);
    bool IsInvoking(std::string_view entry) const;

    bool Started() const { return started_; }
    bool Live() const { return live_; }
    bool DestroyPendingFlag() const { return destroyPending_; }

    // Engine callbacks, named by when they run.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnGUI() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnAnimatorIK(int /*layer*/) {}

private:
    friend class SceneObject;
    friend class World;
    // Runs when the component joins its object, before any creation step of its scene, so that a
    // world-wide list (the main camera) is whole whatever the order of the scene file.
    virtual void Attached() {}

    void UpdateLive();
    SceneObject* owner_ = nullptr;
    uint64_t sequence_ = 0;
    int order_ = 0;
    bool enabled_ = true;
    bool awoken_ = false;
    bool enableDelivered_ = false;
    bool started_ = false;
    bool destroyPending_ = false;
    bool inBehaviours_ = false;
    bool destroying_ = false;  // its destroy steps are running
    uint8_t passes_ = 0xF;     // the frame passes that call it (FramePass bits)
};

// The frame passes a component type takes part in: a pass skips types that do not override its step.
enum FramePass : uint8_t { kFixedPass = 1, kUpdatePass = 2, kLatePass = 4, kGuiPass = 8 };

template <class T>
constexpr uint8_t FramePassesOf() {
    // &T::Step names Component's own step when T does not override it; an override that cannot
    // be named from here (protected or private) counts as one.
    uint8_t passes = 0;
    if constexpr (!requires {
                      { &T::FixedUpdate } -> std::same_as<void (Component::*)()>;
                  })
        passes |= kFixedPass;
    if constexpr (!requires {
                      { &T::Update } -> std::same_as<void (Component::*)()>;
                  })
        passes |= kUpdatePass;
    if constexpr (!requires {
                      { &T::LateUpdate } -> std::same_as<void (Component::*)()>;
                  })
        passes |= kLatePass;
    if constexpr (!requires {
                      { &T::OnGUI } -> std::same_as<void (Component::*)()>;
                  })
        passes |= kGuiPass;
    return passes;
}

// ---------------------------------------------------------------- Transform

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

// ---------------------------------------------------------------- SceneObject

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

// ---------------------------------------------------------------- scene-bound events

// A list of calls that designers set in the scene (object, component, entry, argument), plus
// listeners that code adds; raising it calls every live one in order.
class SceneEvent {
public:
    struct Call {
        Ref<Component> target;
        const EntryInfo* entry = nullptr;
        Value arg;
    };
    std::vector<Call> calls;

    // Code listeners end with their owner: a destroyed owner is never called.
    void AddListener(const Object& owner, std::function<void()> fn);
    void RemoveListeners(const Object& owner);
    void RemoveAllListeners() { listeners_.clear(); }
    void Invoke() const;
    size_t ListenerCount() const { return listeners_.size(); }

private:
    struct Listener {
        std::weak_ptr<LifeToken> owner;
        const Object* key;
        std::function<void()> fn;
    };
    std::vector<Listener> listeners_;
};

// ---------------------------------------------------------------- world modules and trace

// Engine parts beyond the core (physics, input, animation, camera rig...) hook into the frame here.
class WorldModule {
public:
    virtual ~WorldModule() = default;
    virtual int Priority() const { return 0; }  // lower runs first within a phase
    virtual void Input() {}                     // phase 2
    virtual void PhysicsStep(float /*dt*/) {}   // phase 4, after the components' fixed steps
    virtual void Animate() {}                   // phase 7 (animation, then the inverse-kinematics pass)
    virtual void CameraRig() {}                 // phase 9
    virtual void Gui() {}                       // phase 10, after the components' GUI steps
    virtual void EndFrame() {}                  // after deferred destruction
    virtual void ObjectActivityChanged(SceneObject& /*o*/) {}
    virtual void ObjectDestroyed(SceneObject& /*o*/) {}
    virtual void ComponentDestroyed(Component& /*c*/) {}
    virtual void SceneLoaded() {}
};

class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void OnEvent(const StateMachine& /*machine*/, std::string_view /*event*/) {}
    virtual void OnTransition(const StateMachine& /*machine*/, std::string_view /*from*/, std::string_view /*to*/) {}
    virtual void OnService(const Json& /*call*/) {}
};

struct WorldSettings {
    float fixedDeltaTime = 0.02f;
    bool queriesHitTriggers = true;
    float timeScale = 1.f;
    uint64_t seed = 12345;
};

// ---------------------------------------------------------------- World

class World {
public:
    explicit World(WorldSettings settings = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- objects
    SceneObject& CreateObject(std::string name, Transform* parent = nullptr);
    // Deferred to the end of the frame; with a delay, after that many scaled seconds.
    void Destroy(SceneObject& o, float delay = 0);
    void Destroy(Component& c, float delay = 0);
    void DontDestroyOnLoad(SceneObject& o);
    SceneObject* Find(std::string_view path) const;  // an active object: a name at any depth, or a path from the root
    SceneObject* FindAny(std::string_view path) const;  // active or not
    SceneObject* FindWithTag(std::string_view tag) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const;
    template <class T>
    void FindObjectsOfType(std::vector<T*>& out, bool includeInactive = false) const;
    const std::vector<std::unique_ptr<SceneObject>>& Objects() const { return objects_; }

    // ---- scenes
    std::string sceneName;
    Asset& AddAsset(std::unique_ptr<Asset> a);
    Asset* FindAsset(std::string_view name) const;
    // Destroys every object that is not marked to survive, then hands over the staged objects.
    void BeginSceneLoad();
    void CommitStaged(std::vector<SceneObject*>& staged);
    SceneObject& CreateStagedObject(std::string name, Transform* parent);
    void DiscardStaged(std::vector<SceneObject*>& staged);

    // ---- the frame
    void Step(float frameTime);
    const Time& GetTime() const { return time_; }
    float DeltaTime() const { return time_.deltaTime; }
    void SetTimeScale(float s) { time_.timeScale = s; }
    void SetFixedDeltaTime(float s) { time_.fixedDeltaTime = s; }
    void SetTargetFrameRate(int fps) { time_.targetFrameRate = fps; }
    void SetVSyncCount(int n) { time_.vSyncCount = n; }
    uint64_t FrameCount() const { return time_.frameCount; }
    int Phase() const { return phase_; }

    // While held, what is destroyed keeps its memory: a step on the stack may still use it.
    void HoldMemory() { ++destroyDepth_; }
    void ReleaseMemory() { --destroyDepth_; }

    // Watched transforms whose world pose changed since the list was last taken (physics takes it).
    void TakeMovedTransforms(std::vector<Transform*>& out);
    void ForgetMovedTransform(Transform& t);

    WorldSettings settings;
    Random& GetRandom() { return random_; }
    PrefsStore& Prefs() { return prefs_; }
    MainThreadQueue& MainThread() { return mainThread_; }
    VariableSet& Globals() { return *globals_; }

    // ---- application focus and pause
    void SetApplicationFocus(bool focused);
    void SetApplicationPause(bool paused);
    bool HasFocus() const { return focused_; }
    bool IsPaused() const { return paused_; }

    // ---- modules
    template <class M>
    M& Module() {
        // Asked for many times a frame: a slot of the type's own, past the first time, is an index.
        const size_t slot = ModuleSlot<M>();
        if (slot < moduleSlots_.size() && moduleSlots_[slot]) return static_cast<M&>(*moduleSlots_[slot]);
        M* found;
        if (auto it = modules_.find(std::type_index(typeid(M))); it != modules_.end()) {
            found = static_cast<M*>(it->second.get());
        } else {
            auto m = std::make_unique<M>(*this);
            found = m.get();
            AddModule(std::type_index(typeid(M)), std::move(m));
        }
        if (slot >= moduleSlots_.size()) moduleSlots_.resize(slot + 1, nullptr);
        moduleSlots_[slot] = found;
        return *found;
    }
    template <class M>
    M* FindModule() const {
        if (const size_t slot = ModuleSlot<M>(); slot < moduleSlots_.size() && moduleSlots_[slot])
            return static_cast<M*>(moduleSlots_[slot]);
        auto it = modules_.find(std::type_index(typeid(M)));
        return it == modules_.end() ? nullptr : static_cast<M*>(it->second.get());
    }

    // ---- trace
    void AddTraceSink(TraceSink* s) { traceSinks_.push_back(s); }
    void RemoveTraceSink(TraceSink* s);
    void TraceEvent(const StateMachine& m, std::string_view event);
    void TraceTransition(const StateMachine& m, std::string_view from, std::string_view to);
    void TraceService(const Json& call);

    // ---- routines and delayed calls (used by Component)
    RoutineHandle StartRoutine(Component& owner, Routine routine);
    void StopRoutine(RoutineHandle h);
    void StopRoutinesOf(const Component& owner);
    void StopRoutinesOn(const SceneObject& o);
    bool IsRoutineRunning(RoutineHandle h) const;
    size_t RoutineCount() const;
    void Invoke(Component& c, std::string_view entry, float delay, float period);
    void CancelInvoke(const Component& c, std::string_view entry);  // empty entry: all of them
    bool IsInvoking(const Component& c, std::string_view entry) const;

private:
    friend class Component;
    friend class SceneObject;
    friend class Transform;

    struct RoutineEntry {
        uint64_t id = 0;
        Routine::Handle handle;
        Component* owner = nullptr;
        bool running = false;
        bool stopped = false;
    };
    struct InvokeEntry {
        Ref<Component> target;
        const EntryInfo* entry = nullptr;
        double due = 0;
        float period = 0;
        bool repeat = false;
        bool cancelled = false;
    };
    struct PendingDestroy {
        Ref<Object> target;
        bool isObject = false;
        double due = 0;
    };

    void AddModule(std::type_index type, std::unique_ptr<WorldModule> m);
    void AttachTransform(SceneObject& o);
    template <class F>
    void EachModule(F&& f);
    void Register(Component& c);
    void DeliverActivation(SceneObject& o);
    void Deactivate(Component& c);
    void Activate(Component& c);
    void MergeNewBehaviours();
    void RunStarts();
    void ResumeRoutines(bool endOfFrame);
    void ResumeEntry(size_t index);
    void RunInvokes();
    void RunDestruction();
    void DestroyNow(SceneObject& o);
    void DestroyComponentNow(Component& c);
    void MarkPendingTree(SceneObject& o);
    void DestroyBatch(const std::vector<SceneObject*>& roots);
    void ReleaseDeadObjects();  // moves the destroyed out of the object list, outside a batch
    void FlushGraveyard();
    void CompactRoutines();

    Time time_;
    Random random_;
    PrefsStore prefs_;
    MainThreadQueue mainThread_;
    std::unique_ptr<VariableSet> globals_;
    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<std::unique_ptr<Asset>> assets_;
    std::vector<Component*> behaviours_;  // sorted by execution order, then creation
    std::vector<Component*> newBehaviours_;
    // Per frame pass, the behaviours that override its step, in the same order.
    std::vector<Component*> fixedPass_, updatePass_, latePass_, guiPass_;
    std::vector<Component*> unstarted_;  // behaviours whose start step is still due, in order
    std::vector<RoutineEntry> routines_;
    std::vector<InvokeEntry> invokes_;
    std::vector<PendingDestroy> destroys_;
    std::vector<std::unique_ptr<SceneObject>> graveyard_;  // freed after the behaviour list forgets them
    std::vector<std::unique_ptr<Component>> componentGraveyard_;
    std::unordered_map<std::type_index, std::unique_ptr<WorldModule>> modules_;
    static size_t NextModuleSlot();
    template <class M>
    static size_t ModuleSlot() {
        static const size_t slot = NextModuleSlot();
        return slot;
    }
    std::vector<WorldModule*> moduleSlots_;  // by ModuleSlot, filled as the modules are asked for
    std::vector<WorldModule*> moduleOrder_;
    std::vector<WorldModule*> pendingModules_;  // made during a loop over moduleOrder_
    int moduleLoops_ = 0;
    std::vector<TraceSink*> traceSinks_;
    std::vector<Transform*> movedTransforms_;
    uint64_t nextRoutine_ = 0;
    uint64_t nextSequence_ = 0;
    double fixedAccumulator_ = 0;
    int phase_ = 0;
    int destroyDepth_ = 0;   // destroy steps on the stack
    int batchDestroy_ = 0;   // batches of destruction on the stack
    size_t deadListed_ = 0;  // destroyed objects a batch left in the object list
    bool focused_ = true;
    bool paused_ = false;
    bool behavioursDirty_ = false;
};

template <class T>
T* World::FindObjectOfType(bool includeInactive) const {
    for (auto& o : objects_) {
        if (o->staged_ || o->destroyPending_) continue;
        if (!includeInactive && !o->ActiveInHierarchy()) continue;
        if (auto* c = o->GetComponent<T>()) {
            if (includeInactive || c->Enabled()) return c;
        }
    }
    return nullptr;
}

template <class T>
void World::FindObjectsOfType(std::vector<T*>& out, bool includeInactive) const {
    for (auto& o : objects_) {
        if (o->staged_ || o->destroyPending_) continue;
        if (!includeInactive && !o->ActiveInHierarchy()) continue;
        std::vector<T*> found;
        o->GetComponents<T>(found);
        for (auto* c : found)
            if (includeInactive || c->Enabled()) out.push_back(c);
    }
}

// ---------------------------------------------------------------- codecs of references

// { "object": PATH } for a scene object; null for none.
template <>
struct FieldCodec<Ref<SceneObject>> {
    static FieldError Read(const Json& j, Ref<SceneObject>& v, LoadContext& ctx);
    static void Write(const Ref<SceneObject>& v, Json& out);
};

FieldError ReadComponentRef(const Json& j, LoadContext& ctx, const std::function<Component*(SceneObject&)>& pick,
                            const char* what, Component*& out);
Json WriteComponentRef(const Component* c);
void WriteComponentRef(const Component* c, Json& out);
// `fits` tells whether the asset is of the field's kind; null reads as no asset.
FieldError ReadAssetRef(const Json& j, LoadContext& ctx, const std::function<bool(const Asset*)>& fits, Asset*& out);
void WriteAssetRef(const Asset* a, Json& out);

// { "object": PATH } or { "object": PATH, "component": TYPE } for a component of type T.
template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T> && !std::is_same_v<T, StateMachine>>> {
    static FieldError Read(const Json& j, Ref<T>& v, LoadContext& ctx) {
        Component* c = nullptr;
        auto err = ReadComponentRef(
            j, ctx,
            [](SceneObject& o) -> Component* {
                if constexpr (std::is_same_v<T, Transform>)
                    return &o.GetTransform();
                else
                    return o.GetComponent<T>();
            },
            typeid(T).name(), c);
        if (!err.empty()) return err;
        v = Ref<T>(c ? dynamic_cast<T*>(c) : nullptr);
        if (c && !v) return "the component there is not of the field's type";
        return {};
    }
    static void Write(const Ref<T>& v, Json& out) { WriteComponentRef(v.get(), out); }
};

// { "asset": NAME } for an asset that the scene lists.
template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Asset, T>>> {
    static FieldError Read(const Json& j, Ref<T>& v, LoadContext& ctx) {
        Asset* a = nullptr;
        auto err = ReadAssetRef(
            j, ctx, [](const Asset* x) { return dynamic_cast<const T*>(x) != nullptr; }, a);
        if (!err.empty()) return err;
        if (a)
            v = Ref<T>(dynamic_cast<T*>(a));
        else
            v.reset();
        return {};
    }
    static void Write(const Ref<T>& v, Json& out) { WriteAssetRef(v.get(), out); }
};

template <>
struct FieldCodec<SceneEvent> {
    static FieldError Read(const Json& j, SceneEvent& v, LoadContext& ctx);
    static void Write(const SceneEvent& v, Json& out);
};

}  // namespace engine
