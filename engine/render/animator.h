#pragma once
// The animator model: parameters, layers with weights and states, per-layer playback with
// normalised time and transitions, runtime controllers with their clips and override
// controllers, and the inverse-kinematics pass. It holds the data and the rules; it poses nothing.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scene.h"

namespace engine {

// ---------------------------------------------------------------- assets

class AnimationClip final : public Asset {
public:
    float length = 1.f;  // seconds

    static void Reflect(Reflector<AnimationClip>& r);
};

class RuntimeAnimatorController : public Asset {
public:
    // The clips in effect, in the controller's order.
    virtual void GetAnimationClips(std::vector<Ref<AnimationClip>>& out) const = 0;
};

class AnimatorController final : public RuntimeAnimatorController {
public:
    std::vector<Ref<AnimationClip>> clips;

    void GetAnimationClips(std::vector<Ref<AnimationClip>>& out) const override;
    static void Reflect(Reflector<AnimatorController>& r);
};

struct ClipOverride {
    Ref<AnimationClip> original;
    Ref<AnimationClip> override;  // none: the original plays
};

class AnimatorOverrideController final : public RuntimeAnimatorController {
public:
    Ref<RuntimeAnimatorController> controller;  // the controller it overrides
    std::vector<ClipOverride> overrides;        // set pairs; originals not listed play themselves

    // A new override controller over `base` (which may be none), owned by the world's assets.
    static AnimatorOverrideController& Create(World& world, Ref<RuntimeAnimatorController> base);

    // Clears `out` and fills it with one (original, override) pair per clip of the controller, in its order.
    void GetOverrides(std::vector<ClipOverride>& out) const;
    void SetOverride(const AnimationClip& original, Ref<AnimationClip> clip);
    Ref<AnimationClip> GetOverride(const AnimationClip& original) const;  // none when not overridden

    void GetAnimationClips(std::vector<Ref<AnimationClip>>& out) const override;
    static void Reflect(Reflector<AnimatorOverrideController>& r);
};

// ---------------------------------------------------------------- parameters and layers

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
template <>
struct EnumNames<AnimatorParameterType> {
    static constexpr const char* const kNames[] = {"float", "int", "bool", "trigger"};
    static constexpr const char* const* names = kNames;
    static constexpr int count = 4;
};

struct AnimatorParameter {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Float;
    float floatValue = 0;
    int intValue = 0;
    bool boolValue = false;  // bools and triggers

    int nameHash = 0;  // filled by Animator::Rebuild
};

struct AnimatorState {
    std::string name;
    std::string tag;
    float length = 1.f;  // seconds at speed 1
    bool loop = false;
    float speed = 1.f;

    int nameHash = 0, tagHash = 0, fullPathHash = 0;  // filled by Animator::Rebuild
};

struct AnimatorLayer {
    std::string name;
    float weight = 1.f;
    bool ikPass = false;
    std::string defaultState;  // empty: the first state
    std::vector<AnimatorState> states;

    // Playback, not designer data.
    int current = -2;       // -2: not started yet (the default state is taken); -1: no state
    float currentTime = 0;  // normalised
    int next = -1;          // the transition's target, -1 when none
    float nextTime = 0;
    float transitionDuration = 0;  // seconds
    float transitionElapsed = 0;
    int pendingState = -1;  // a Play waiting for the next update
    float pendingTime = 0;  // NaN: keep the time when the state is already current
};

// What a layer plays: views into the animator's layers, valid until its layers change.
struct AnimatorStateInfo {
    bool valid = false;
    std::string_view name;
    std::string_view tag;
    std::string_view layerName;
    int shortNameHash = 0, tagHash = 0, fullPathHash = 0;
    float normalizedTime = 0;  // whole part: completed loops; a non-looping state passes 1 when held
    float length = 0;          // seconds
    float speed = 1;
    bool loop = false;

    bool IsName(std::string_view n) const;  // the state's name or "LayerName.StateName"
    bool IsTag(std::string_view t) const { return valid && tag == t; }
};

// ---------------------------------------------------------------- Animator

class Animator final : public Component {
public:
    std::vector<AnimatorParameter> parameters;
    std::vector<AnimatorLayer> layers;
    float speed = 1.f;
    Ref<RuntimeAnimatorController> controller;

    // A stable 32-bit id of a name (FNV-1a), for names resolved once.
    static int StringToHash(std::string_view name);

    // Recomputes name ids and starts layers that have not started; keeps what layers play.
    // Call it after editing `parameters` or `layers` in code.
    void Rebuild();
    AnimatorLayer& AddLayer(std::string name, std::vector<AnimatorState> states, float weight = 1.f);
    void AddParameter(std::string name, AnimatorParameterType type);

    // Parameters by name or id. A write by an unknown name or of another type is ignored
    // (warned once per name); a read of one gives the type's zero.
    void SetFloat(std::string_view name, float v);
    void SetFloat(int id, float v);
    void SetInteger(std::string_view name, int v);
    void SetInteger(int id, int v);
    void SetBool(std::string_view name, bool v);
    void SetBool(int id, bool v);
    void SetTrigger(std::string_view name);
    void SetTrigger(int id);
    void ResetTrigger(std::string_view name);
    void ResetTrigger(int id);
    float GetFloat(std::string_view name) const;
    float GetFloat(int id) const;
    int GetInteger(std::string_view name) const;
    int GetInteger(int id) const;
    bool GetBool(std::string_view name) const;
    bool GetBool(int id) const;
    int parameterCount() const { return static_cast<int>(parameters.size()); }
    const AnimatorParameter* GetParameter(int index) const;

    // Layers.
    int layerCount() const { return static_cast<int>(layers.size()); }
    std::string_view GetLayerName(int layer) const;
    int GetLayerIndex(std::string_view layerName) const;  // -1 when missing
    float GetLayerWeight(int layer) const;
    void SetLayerWeight(int layer, float weight);

    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;  // invalid outside a transition
    bool IsInTransition(int layer) const;

    // Plays a state (its name or "Layer.State") from the next update on; layer -1 takes the first
    // layer that has it. The default time keeps a state that is already current where it is, else 0.
    void Play(std::string_view state, int layer = -1, float normalizedTime = -std::numeric_limits<float>::infinity());
    // Advances by deltaTime × speed after applying pending plays; 0 applies a Play at once.
    void Update(float deltaTime);

    // For tests and scenes: what a layer plays now, and a transition in progress.
    bool SetLayerState(int layer, std::string_view state, float normalizedTime = 0);
    bool BeginTransition(int layer, std::string_view state, float duration, float normalizedTime = 0);

    RuntimeAnimatorController* runtimeAnimatorController() const { return controller.get(); }
    void SetRuntimeAnimatorController(Ref<RuntimeAnimatorController> c) { controller = std::move(c); }

    static void Reflect(Reflector<Animator>& r);

private:
    // The animator advances through Update(deltaTime) above; the frame's Update() callback stays as the
    // component has it.
    using Component::Update;
    void Awake() override;
    void Start() override { Rebuild(); }

    AnimatorParameter* FindParameter(std::string_view name, AnimatorParameterType type, bool write);
    AnimatorParameter* FindParameter(int id, AnimatorParameterType type, bool write);
    const AnimatorParameter* FindParameter(std::string_view name, AnimatorParameterType type) const;
    const AnimatorParameter* FindParameter(int id, AnimatorParameterType type) const;
    void WarnUnknown(std::string_view what);
    bool CheckLayer(int layer, const char* call) const;
    int FindState(const AnimatorLayer& l, std::string_view state) const;
    void StartLayer(AnimatorLayer& l) const;
    AnimatorStateInfo Info(const AnimatorLayer& l, int state, float time) const;

    std::vector<std::string> warned_;  // unknown names already reported
};

// ---------------------------------------------------------------- the frame's animation phase

// Advances every active and enabled animator by the scaled frame time, then runs the
// inverse-kinematics pass: OnAnimatorIK(layer) on the animator's object for each IK layer.
class AnimationModule final : public WorldModule {
public:
    explicit AnimationModule(World& world) : world_(world) {}
    int Priority() const override { return 0; }
    void Animate() override;
    void Add(Animator& a);

private:
    World& world_;
    std::vector<Ref<Animator>> animators_;
};

void RegisterAnimatorTypes();

// Scene-file codecs of the animator's data.
template <>
struct FieldCodec<AnimatorParameter> {
    static FieldError Read(const Json& j, AnimatorParameter& v, LoadContext& ctx);
    static void Write(const AnimatorParameter& v, Json& out);
};
template <>
struct FieldCodec<AnimatorState> {
    static FieldError Read(const Json& j, AnimatorState& v, LoadContext& ctx);
    static void Write(const AnimatorState& v, Json& out);
};
template <>
struct FieldCodec<AnimatorLayer> {
    static FieldError Read(const Json& j, AnimatorLayer& v, LoadContext& ctx);
    static void Write(const AnimatorLayer& v, Json& out);
};
template <>
struct FieldCodec<ClipOverride> {
    static FieldError Read(const Json& j, ClipOverride& v, LoadContext& ctx);
    static void Write(const ClipOverride& v, Json& out);
};

}  // namespace engine
