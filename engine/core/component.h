#pragma once
// The base of every component: its object, its life and frame steps, its routines and delayed calls.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/overrides.h"
#include "engine/core/reflect.h"
#include "engine/core/routine.h"

namespace engine {

class Component;
class SceneObject;
class StateMachine;
class Transform;
class VariableSet;
class World;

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
    mutable const TypeInfo* type_ = nullptr;  // found on the first ask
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
    // Its place in each frame pass's list (fixed, update, late, GUI), where it stands while live
    // and an idle stand-in while not, so that a pass calls every entry without a test.
    static constexpr uint32_t kNoSlot = UINT32_MAX;
    uint32_t passSlots_[4] = {kNoSlot, kNoSlot, kNoSlot, kNoSlot};
};

// The frame passes a component type takes part in: a pass skips types that do not override its step.
enum FramePass : uint8_t { kFixedPass = 1, kUpdatePass = 2, kLatePass = 4, kGuiPass = 8 };

template <class T>
constexpr uint8_t FramePassesOf() {
    uint8_t passes = 0;
    if constexpr (HL_OVERRIDES(T, Component, FixedUpdate)) passes |= kFixedPass;
    if constexpr (HL_OVERRIDES(T, Component, Update)) passes |= kUpdatePass;
    if constexpr (HL_OVERRIDES(T, Component, LateUpdate)) passes |= kLatePass;
    if constexpr (HL_OVERRIDES(T, Component, OnGUI)) passes |= kGuiPass;
    return passes;
}

}  // namespace engine
