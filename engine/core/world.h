#pragma once
// The world: it owns the objects and runs the frame, the routines, delayed calls and destruction.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/core/main_thread_queue.h"
#include "engine/core/overrides.h"
#include "engine/core/prefs.h"
#include "engine/core/random.h"
#include "engine/core/scene_event.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace engine {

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

private:
    friend class World;
    uint8_t phases_ = 0xFF;  // the frame phases whose step this module's type overrides
};

// The frame phases a module type takes part in: a phase skips modules that do not override its step.
enum ModulePhase : uint8_t {
    kInputPhase = 1,
    kPhysicsStepPhase = 2,
    kAnimatePhase = 4,
    kCameraRigPhase = 8,
    kGuiPhase = 16,
    kEndFramePhase = 32,
};
constexpr int kModulePhaseCount = 6;

template <class M>
constexpr uint8_t ModulePhasesOf() {
    uint8_t phases = 0;
    if constexpr (HL_OVERRIDES(M, WorldModule, Input)) phases |= kInputPhase;
    if constexpr (HL_OVERRIDES(M, WorldModule, PhysicsStep)) phases |= kPhysicsStepPhase;
    if constexpr (HL_OVERRIDES(M, WorldModule, Animate)) phases |= kAnimatePhase;
    if constexpr (HL_OVERRIDES(M, WorldModule, CameraRig)) phases |= kCameraRigPhase;
    if constexpr (HL_OVERRIDES(M, WorldModule, Gui)) phases |= kGuiPhase;
    if constexpr (HL_OVERRIDES(M, WorldModule, EndFrame)) phases |= kEndFramePhase;
    return phases;
}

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
    bool HasMovedTransforms() const { return !movedTransforms_.empty(); }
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
            m->phases_ = ModulePhasesOf<M>();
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
    // Whether anyone listens: callers on hot paths test it before gathering what a trace line needs.
    bool Tracing() const { return !traceSinks_.empty(); }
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
    // The modules of one frame phase only, in the same order.
    template <class F>
    void EachModuleIn(ModulePhase phase, F&& f);
    void JoinPendingModules();
    void SortModules();
    void Register(Component& c);
    void DeliverActivation(SceneObject& o);
    void Deactivate(Component& c);
    void Activate(Component& c);
    void MergeNewBehaviours();
    void RebuildPasses();
    void ShowInPasses(Component& c);  // its entries follow its live flag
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
    // Per frame pass, the behaviours that override its step, in the same order; one that is not
    // live is stood in for by an idle component.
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
    std::vector<WorldModule*> pendingModules_;                   // made during a loop over moduleOrder_
    std::vector<WorldModule*> phaseModules_[kModulePhaseCount];  // moduleOrder_, by the phases they take part in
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

}  // namespace engine
