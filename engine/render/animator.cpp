/*
 * Runs animators as sets of clocks: each layer has a current state with a time, perhaps a next
 * state it is moving to, and perhaps a requested Play; no pose is computed. Awake prepares hashes
 * and layers through Rebuild, then joins the AnimationModule, whose Animate calls Update on active
 * animators and afterwards the inverse-kinematics callbacks. Play waits for the next Update, while
 * SetLayerState and BeginTransition act at once. Parameters are stored for callers, and Update
 * does not read them. Names changed in the lists need another Rebuild, or lookups by id use old
 * hashes.
 */
#include "engine/render/animator.h"

#include <cmath>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"

namespace engine {

// ---------------------------------------------------------------- assets

void AnimationClip::Reflect(Reflector<AnimationClip>& r) { r.Field("length", &AnimationClip::length); }

// The list is copied in order with its null references, so callers must test each clip.
void AnimatorController::GetAnimationClips(std::vector<Ref<AnimationClip>>& out) const {
    out.clear();
    for (const auto& c : clips) out.push_back(c);
}

void AnimatorController::Reflect(Reflector<AnimatorController>& r) { r.Field("clips", &AnimatorController::clips); }

// The world owns the new controller, and the returned reference points to that asset. kind repeats
// the name under which RegisterAnimatorTypes registers the type.
AnimatorOverrideController& AnimatorOverrideController::Create(World& world, Ref<RuntimeAnimatorController> base) {
    auto aoc = std::make_unique<AnimatorOverrideController>();
    aoc->kind = "AnimatorOverrideController";
    // Reads base before the move below empties it. A base named "Hero" gives "Hero (Override)".
    aoc->name = base ? base->name + " (Override)" : std::string("Override");
    aoc->controller = std::move(base);
    return static_cast<AnimatorOverrideController&>(world.AddAsset(std::move(aoc)));
}

// Gives one pair for each clip of the base, with an empty override where none is set. Pairs in
// overrides whose original the base does not list are left out.
void AnimatorOverrideController::GetOverrides(std::vector<ClipOverride>& out) const {
    out.clear();
    if (!controller) return;
    std::vector<Ref<AnimationClip>> originals;
    controller->GetAnimationClips(originals);
    for (auto& o : originals) out.push_back({o, o ? GetOverride(*o) : Ref<AnimationClip>()});
}

// Clips are matched by identity, not by name, and an original keeps a single pair: a second call
// replaces the first. An empty clip leaves the pair in place but brings the original back, because
// GetAnimationClips swaps only for a non-empty override.
void AnimatorOverrideController::SetOverride(const AnimationClip& original, Ref<AnimationClip> clip) {
    for (auto& p : overrides) {
        if (p.original.get() == &original) {
            p.override = std::move(clip);
            return;
        }
    }
    // The const_cast is there because Ref holds a non-const pointer; the clip itself is not
    // changed.
    overrides.push_back({Ref<AnimationClip>(const_cast<AnimationClip*>(&original)), std::move(clip)});
}

// An empty result means either no pair or a pair with an empty override; callers treat both as
// "keep the original".
Ref<AnimationClip> AnimatorOverrideController::GetOverride(const AnimationClip& original) const {
    for (const auto& p : overrides)
        if (p.original.get() == &original) return p.override;
    return {};
}

void AnimatorOverrideController::GetAnimationClips(std::vector<Ref<AnimationClip>>& out) const {
    out.clear();
    if (!controller) return;
    // The base may itself be an override controller, in which case the clips arriving here already
    // carry its replacements.
    controller->GetAnimationClips(out);
    for (auto& c : out) {
        if (!c) continue;
        // One lookup per clip, so replacements do not chain: with pairs A to B and B to C, clip A
        // becomes B, not C.
        if (auto o = GetOverride(*c)) c = o;
    }
}

void AnimatorOverrideController::Reflect(Reflector<AnimatorOverrideController>& r) {
    r.Field("controller", &AnimatorOverrideController::controller)
        .Field("overrides", &AnimatorOverrideController::overrides);
}

// ---------------------------------------------------------------- state info

bool AnimatorStateInfo::IsName(std::string_view n) const {
    // An info made for a missing layer or state matches no name, not even an empty one.
    if (!valid) return false;
    if (n == name) return true;
    // "LayerName.StateName", compared in place so that the test allocates nothing.
    const size_t l = layerName.size();
    // The length is compared first, which keeps n[l] inside the text. For layer "Base" and state
    // "Run", "Base.Run" has 4 + 1 + 3 = 8 characters and its dot at index 4.
    return n.size() == l + 1 + name.size() && n.substr(0, l) == layerName && n[l] == '.' && n.substr(l + 1) == name;
}

// ---------------------------------------------------------------- Animator

int Animator::StringToHash(std::string_view name) {
    // This is 32-bit FNV-1a: xor the byte, then multiply, with unsigned wraparound. Taking bytes
    // as unsigned char keeps those above 127 from being sign-extended. The cast can give negative
    // ids, so a negative id is not an error value.
    uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

namespace {
// Gives the same number as StringToHash on the joined text, "Base.Run" for "Base" and "Run",
// without building that string. The two loops must stay in step, or full path hashes stop matching
// ids made by callers.
int HashPath(std::string_view layer, std::string_view state) {
    uint32_t h = 2166136261u;
    auto add = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    for (unsigned char c : layer) add(c);
    add('.');
    for (unsigned char c : state) add(c);
    return static_cast<int>(h);
}
}  // namespace

// Rebuild comes first, so the hashes and start states exist before the module can update this
// animator.
void Animator::Awake() {
    Rebuild();
    GetWorld().Module<AnimationModule>().Add(*this);
}

// May run at any time: it recomputes every hash but leaves a playing layer where it is as long as
// its indices still fit the state list.
void Animator::Rebuild() {
    for (auto& p : parameters) p.nameHash = StringToHash(p.name);
    for (auto& l : layers) {
        for (auto& s : l.states) {
            s.nameHash = StringToHash(s.name);
            s.tagHash = StringToHash(s.tag);
            s.fullPathHash = HashPath(l.name, s.name);
        }
        // -2 marks a layer that has not been started, -1 one without a state to play. An index
        // past the end, such as 4 after the list shrank to 3 states, restarts the layer.
        if (l.current == -2 || l.current >= static_cast<int>(l.states.size())) StartLayer(l);
        // A transition target or requested state that no longer exists is dropped, so Update can
        // index states without a range check.
        if (l.next >= static_cast<int>(l.states.size())) l.next = -1;
        if (l.pendingState >= static_cast<int>(l.states.size())) l.pendingState = -1;
    }
}

// Starts in the default state if it is named and found, otherwise in the first state, and in none
// (-1) for an empty layer. A default that is not found only logs a warning. Any transition or
// requested Play is cleared.
void Animator::StartLayer(AnimatorLayer& l) const {
    l.current = l.states.empty() ? -1 : 0;
    if (!l.defaultState.empty()) {
        int d = FindState(l, l.defaultState);
        if (d >= 0)
            l.current = d;
        else
            LogWarning("Animator on \"{}\": layer \"{}\" has no default state \"{}\"", Owner().Path(), l.name,
                       l.defaultState);
    }
    l.currentTime = 0;
    l.next = -1;
    l.pendingState = -1;
}

// Rebuild hashes the new states and starts the layer. The returned reference points into the
// vector, so adding another layer may invalidate it.
AnimatorLayer& Animator::AddLayer(std::string name, std::vector<AnimatorState> states, float weight) {
    AnimatorLayer l;
    l.name = std::move(name);
    l.states = std::move(states);
    l.weight = weight;
    layers.push_back(std::move(l));
    Rebuild();
    return layers.back();
}

void Animator::AddParameter(std::string name, AnimatorParameterType type) {
    AnimatorParameter p;
    p.name = std::move(name);
    p.type = type;
    parameters.push_back(std::move(p));
    // Without this the new parameter would have no hash and could be reached only by name.
    Rebuild();
}

// ---- parameters

namespace {
// Bool and Trigger share boolValue, so either kind of call works on either type. Float and Int do
// not mix: SetFloat on an Int parameter is refused.
bool SameKind(AnimatorParameterType a, AnimatorParameterType b) {
    auto boolish = [](AnimatorParameterType t) {
        return t == AnimatorParameterType::Bool || t == AnimatorParameterType::Trigger;
    };
    return a == b || (boolish(a) && boolish(b));
}
// Indexes by the enum's value, so the names must be listed in the enum's order.
const char* TypeName(AnimatorParameterType t) { return EnumNames<AnimatorParameterType>::names[static_cast<int>(t)]; }
}  // namespace

// Logs each text once per animator, since a setter with a wrong name is often called every frame.
// The texts contain the parameter name or id, so each mistake gets its own line.
void Animator::WarnUnknown(std::string_view what) {
    for (const auto& w : warned_)
        if (w == what) return;
    warned_.emplace_back(what);
    LogWarning("Animator on \"{}\": {}", Owner().Path(), what);
}

// The first parameter with the name decides: if its type does not fit, the search ends there.
// Setters pass write as true to get the warning. The pointer is good only until the parameters
// vector grows.
AnimatorParameter* Animator::FindParameter(std::string_view name, AnimatorParameterType type, bool write) {
    for (auto& p : parameters) {
        if (p.name != name) continue;
        if (SameKind(p.type, type)) return &p;
        if (write) WarnUnknown(fmt::format("parameter \"{}\" is not a {} parameter", name, TypeName(type)));
        return nullptr;
    }
    if (write) WarnUnknown(fmt::format("no parameter \"{}\"", name));
    return nullptr;
}

// Compares the stored hash, so it finds a parameter only after Rebuild has run on it. If two names
// shared a hash, the first would win.
AnimatorParameter* Animator::FindParameter(int id, AnimatorParameterType type, bool write) {
    for (auto& p : parameters) {
        if (p.nameHash != id) continue;
        if (SameKind(p.type, type)) return &p;
        if (write) WarnUnknown(fmt::format("parameter \"{}\" is not a {} parameter", p.name, TypeName(type)));
        return nullptr;
    }
    if (write) WarnUnknown(fmt::format("no parameter with id {}", id));
    return nullptr;
}

// The const versions serve the getters and stay silent, so a read with a wrong name or type yields
// 0 or false without a log line.
const AnimatorParameter* Animator::FindParameter(std::string_view name, AnimatorParameterType type) const {
    for (const auto& p : parameters)
        if (p.name == name) return SameKind(p.type, type) ? &p : nullptr;
    return nullptr;
}

const AnimatorParameter* Animator::FindParameter(int id, AnimatorParameterType type) const {
    for (const auto& p : parameters)
        if (p.nameHash == id) return SameKind(p.type, type) ? &p : nullptr;
    return nullptr;
}

void Animator::SetFloat(std::string_view name, float v) {
    if (auto* p = FindParameter(name, AnimatorParameterType::Float, true)) p->floatValue = v;
}
void Animator::SetFloat(int id, float v) {
    if (auto* p = FindParameter(id, AnimatorParameterType::Float, true)) p->floatValue = v;
}
void Animator::SetInteger(std::string_view name, int v) {
    if (auto* p = FindParameter(name, AnimatorParameterType::Int, true)) p->intValue = v;
}
void Animator::SetInteger(int id, int v) {
    if (auto* p = FindParameter(id, AnimatorParameterType::Int, true)) p->intValue = v;
}
void Animator::SetBool(std::string_view name, bool v) {
    if (auto* p = FindParameter(name, AnimatorParameterType::Bool, true)) p->boolValue = v;
}
void Animator::SetBool(int id, bool v) {
    if (auto* p = FindParameter(id, AnimatorParameterType::Bool, true)) p->boolValue = v;
}
// The flag stays up through Update, which does not consume it; ResetTrigger, or SetBool with
// false, takes it down.
void Animator::SetTrigger(std::string_view name) {
    if (auto* p = FindParameter(name, AnimatorParameterType::Trigger, true)) p->boolValue = true;
}
void Animator::SetTrigger(int id) {
    if (auto* p = FindParameter(id, AnimatorParameterType::Trigger, true)) p->boolValue = true;
}
void Animator::ResetTrigger(std::string_view name) {
    if (auto* p = FindParameter(name, AnimatorParameterType::Trigger, true)) p->boolValue = false;
}
void Animator::ResetTrigger(int id) {
    if (auto* p = FindParameter(id, AnimatorParameterType::Trigger, true)) p->boolValue = false;
}
float Animator::GetFloat(std::string_view name) const {
    auto* p = FindParameter(name, AnimatorParameterType::Float);
    return p ? p->floatValue : 0.f;
}
float Animator::GetFloat(int id) const {
    auto* p = FindParameter(id, AnimatorParameterType::Float);
    return p ? p->floatValue : 0.f;
}
int Animator::GetInteger(std::string_view name) const {
    auto* p = FindParameter(name, AnimatorParameterType::Int);
    return p ? p->intValue : 0;
}
int Animator::GetInteger(int id) const {
    auto* p = FindParameter(id, AnimatorParameterType::Int);
    return p ? p->intValue : 0;
}
bool Animator::GetBool(std::string_view name) const {
    auto* p = FindParameter(name, AnimatorParameterType::Bool);
    return p && p->boolValue;
}
bool Animator::GetBool(int id) const {
    auto* p = FindParameter(id, AnimatorParameterType::Bool);
    return p && p->boolValue;
}
// Unlike the layer calls, an index out of range gives null without an error, so callers can probe.
const AnimatorParameter* Animator::GetParameter(int index) const {
    if (index < 0 || index >= parameterCount()) return nullptr;
    return &parameters[static_cast<size_t>(index)];
}

// ---- layers

bool Animator::CheckLayer(int layer, const char* call) const {
    // The guard for calls that take a layer index: on false they return an empty or zero result.
    // It logs on every bad call, not just the first; call is the caller's name for the message.
    if (layer >= 0 && layer < layerCount()) return true;
    LogError("Animator on \"{}\": {}: no layer {} (it has {})", Owner().Path(), call, layer, layerCount());
    return false;
}

// The view points at the layer's own name, so it must not be kept past a change to the layers.
std::string_view Animator::GetLayerName(int layer) const {
    if (!CheckLayer(layer, "GetLayerName")) return {};
    return layers[static_cast<size_t>(layer)].name;
}

// The first layer with the name wins. -1 is returned without a log line, but passing it on to a
// layer call logs an error.
int Animator::GetLayerIndex(std::string_view layerName) const {
    for (int i = 0; i < layerCount(); ++i)
        if (layers[static_cast<size_t>(i)].name == layerName) return i;
    return -1;
}

float Animator::GetLayerWeight(int layer) const {
    if (!CheckLayer(layer, "GetLayerWeight")) return 0.f;
    return layers[static_cast<size_t>(layer)].weight;
}

void Animator::SetLayerWeight(int layer, float weight) {
    if (!CheckLayer(layer, "SetLayerWeight")) return;
    // The weight is stored as given, with no clamping to 0..1.
    layers[static_cast<size_t>(layer)].weight = weight;
}

// Accepts "Run" as well as "Base.Run", the second only in the layer called "Base". That lets Play
// aim at one layer by name even when several have a state "Run". -1 means not found.
int Animator::FindState(const AnimatorLayer& l, std::string_view state) const {
    for (size_t i = 0; i < l.states.size(); ++i) {
        const auto& s = l.states[i];
        if (s.name == state) return static_cast<int>(i);
        const size_t n = l.name.size();
        if (state.size() == n + 1 + s.name.size() && state.substr(0, n) == l.name && state[n] == '.' &&
            state.substr(n + 1) == s.name)
            return static_cast<int>(i);
    }
    return -1;
}

// An index out of range, including the -1 of a layer with no current or next state, gives an info
// that is not marked valid. The time is passed on unwrapped: 2.5 means two and a half lengths have
// been played.
AnimatorStateInfo Animator::Info(const AnimatorLayer& l, int state, float time) const {
    AnimatorStateInfo info;
    if (state < 0 || state >= static_cast<int>(l.states.size())) return info;
    const AnimatorState& s = l.states[static_cast<size_t>(state)];
    info.valid = true;
    info.name = s.name;
    info.tag = s.tag;
    info.layerName = l.name;
    info.shortNameHash = s.nameHash;
    info.tagHash = s.tagHash;
    info.fullPathHash = s.fullPathHash;
    info.normalizedTime = time;
    info.length = s.length;
    info.speed = s.speed;
    info.loop = s.loop;
    return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    if (!CheckLayer(layer, "GetCurrentAnimatorStateInfo")) return {};
    const auto& l = layers[static_cast<size_t>(layer)];
    return Info(l, l.current, l.currentTime);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
    if (!CheckLayer(layer, "GetNextAnimatorStateInfo")) return {};
    const auto& l = layers[static_cast<size_t>(layer)];
    return Info(l, l.next, l.nextTime);
}

bool Animator::IsInTransition(int layer) const {
    if (!CheckLayer(layer, "IsInTransition")) return false;
    // next is the only mark of a running transition, so whatever ends one must set it to -1.
    return layers[static_cast<size_t>(layer)].next >= 0;
}

// ---- playback

void Animator::Play(std::string_view state, int layer, float normalizedTime) {
    // -1 is allowed here and means any layer, so CheckLayer, which refuses it, cannot be used.
    if (layer >= layerCount() || layer < -1) {
        LogWarning("Animator on \"{}\": Play \"{}\": no layer {}", Owner().Path(), state, layer);
        return;
    }
    // With 3 layers, -1 searches 0 to 2 and takes the first that has the state, while layer 1
    // searches only itself.
    for (int i = layer < 0 ? 0 : layer; i < (layer < 0 ? layerCount() : layer + 1); ++i) {
        auto& l = layers[static_cast<size_t>(i)];
        int s = FindState(l, state);
        if (s < 0) continue;
        // Only noted down here: the state info does not change until Update, and a second Play on
        // the same layer before then replaces this one.
        l.pendingState = s;
        // Negative infinity means that no time was asked for. It is stored as NaN, which Update
        // reads as "stay at the current time if this state is already playing, else start at 0".
        l.pendingTime =
            std::isinf(normalizedTime) && normalizedTime < 0 ? std::numeric_limits<float>::quiet_NaN() : normalizedTime;
        return;
    }
    LogWarning("Animator on \"{}\": Play: no state \"{}\"", Owner().Path(), state);
}

void Animator::Update(float deltaTime) {
    // A negative speed runs the clocks backwards; a speed of 0 freezes them, though a requested
    // Play still takes effect.
    const float dt = deltaTime * speed;
    for (auto& l : layers) {
        if (l.current == -2) StartLayer(l);
        // Applied before the clocks advance, so the new state already moves in this step.
        if (l.pendingState >= 0) {
            // Worked out before current is overwritten, or every Play would look like a repeat of
            // the running state.
            const bool same = l.pendingState == l.current;
            l.currentTime = std::isnan(l.pendingTime) ? (same ? l.currentTime : 0.f) : l.pendingTime;
            l.current = l.pendingState;
            l.pendingState = -1;
            l.next = -1;  // a play cuts a running transition
        }
        // Time counts in lengths of the state, not seconds: with dt 0.1, a state speed of 1.5 and
        // a length of 2, it grows by 0.1 × 1.5 / 2 = 0.075. It is not wrapped or stopped at 1,
        // whatever the loop flag says.
        auto advance = [&l, dt](int state, float& time) {
            if (state < 0) return;
            const AnimatorState& s = l.states[static_cast<size_t>(state)];
            // A state without length stays where it is rather than dividing by zero.
            if (s.length > 0) time += dt * s.speed / s.length;
        };
        advance(l.current, l.currentTime);
        // Both states keep moving during a transition, so the next one has its own time ready when
        // it takes over.
        if (l.next >= 0) {
            advance(l.next, l.nextTime);
            // The absolute value lets a transition finish while time runs backwards. With a
            // duration of 0.25 and steps of 0.1 it ends in the third step, at 0.3.
            l.transitionElapsed += std::abs(dt);
            // The test on dt keeps a transition from completing in a step in which no time passes,
            // even when its duration is 0.
            if (l.transitionElapsed >= l.transitionDuration && dt != 0.f) {
                l.current = l.next;
                l.currentTime = l.nextTime;
                l.next = -1;
            }
        }
    }
}

// Takes effect at once, without waiting for Update, and ends any transition on the layer. If the
// state is not found nothing changes.
bool Animator::SetLayerState(int layer, std::string_view state, float normalizedTime) {
    if (!CheckLayer(layer, "SetLayerState")) return false;
    auto& l = layers[static_cast<size_t>(layer)];
    int s = FindState(l, state);
    if (s < 0) {
        LogWarning("Animator on \"{}\": SetLayerState: no state \"{}\" on layer {}", Owner().Path(), state, layer);
        return false;
    }
    l.current = s;
    l.currentTime = normalizedTime;
    l.next = -1;
    // Otherwise a Play noted earlier would replace this state at the next Update.
    l.pendingState = -1;
    return true;
}

bool Animator::BeginTransition(int layer, std::string_view state, float duration, float normalizedTime) {
    if (!CheckLayer(layer, "BeginTransition")) return false;
    auto& l = layers[static_cast<size_t>(layer)];
    // Has to come before next is set, because StartLayer clears it.
    if (l.current == -2) StartLayer(l);
    int s = FindState(l, state);
    if (s < 0) {
        LogWarning("Animator on \"{}\": BeginTransition: no state \"{}\" on layer {}", Owner().Path(), state, layer);
        return false;
    }
    // Replaces a transition that is already running and restarts its clock; current stays the
    // state being left. A Play still waiting is not cleared and will cut this transition at the
    // next Update.
    l.next = s;
    l.nextTime = normalizedTime;
    // A negative duration counts as 0, which completes at the first Update with a non-zero step.
    l.transitionDuration = std::max(duration, 0.f);
    l.transitionElapsed = 0;
    return true;
}

void Animator::Reflect(Reflector<Animator>& r) {
    r.Field("parameters", &Animator::parameters)
        .Field("layers", &Animator::layers)
        .Field("speed", &Animator::speed)
        .Field("controller", &Animator::controller);
}

// ---------------------------------------------------------------- the module

void AnimationModule::Add(Animator& a) {
    // Adding twice is harmless: a second entry would make the animator advance twice per frame.
    for (auto& r : animators_)
        if (r.get() == &a) return;
    animators_.emplace_back(a);
}

void AnimationModule::Animate() {
    const float dt = world_.DeltaTime();
    // Forget destroyed animators without shifting during iteration: compact first.
    std::erase_if(animators_, [](const Ref<Animator>& r) { return !r; });
    // The count is fixed for both passes, so animators added by a callback wait for the next
    // frame. Indexing, not iterating, stays valid if such an addition makes the vector reallocate.
    const size_t n = animators_.size();
    for (size_t i = 0; i < n; ++i) {
        Animator* a = animators_[i].get();
        // An inactive animator keeps its place in the list but its clocks stand still, so it
        // resumes where it stopped.
        if (a && a->IsActiveAndEnabled() && !a->DestroyPendingFlag()) a->Update(dt);
    }
    // The inverse-kinematics pass, after every animator has advanced.
    for (size_t i = 0; i < n; ++i) {
        Animator* a = animators_[i].get();
        if (!a || !a->IsActiveAndEnabled() || a->DestroyPendingFlag()) continue;
        for (int layer = 0; layer < a->layerCount(); ++layer) {
            if (!a->layers[static_cast<size_t>(layer)].ikPass) continue;
            const SceneObject& o = a->Owner();
            // The list and its size are read anew each round, because a callback may add
            // components to the object.
            for (size_t k = 0; k < o.Components().size(); ++k) {
                Component* c = o.Components()[k].get();
                // Every component on the animator's object gets the call, once for each layer with
                // ikPass set, but only if it has started, is active and is not about to be
                // destroyed.
                if (c->Started() && !c->DestroyPendingFlag() && c->IsActiveAndEnabled()) c->OnAnimatorIK(layer);
                // A callback may have destroyed or disabled the animator. The Ref is tested first,
                // so a is not touched once the animator is gone.
                if (!animators_[i] || !a->IsActiveAndEnabled()) break;
            }
            // The break above leaves only the component loop; this repeats the test before the
            // layer loop reads a again.
            if (!animators_[i] || !a->IsActiveAndEnabled()) break;
        }
    }
}

// ---------------------------------------------------------------- codecs

FieldError FieldCodec<AnimatorParameter>::Read(const Json& j, AnimatorParameter& v, LoadContext& ctx) {
    if (!j.is_object()) return ExpectedType("a parameter {\"name\", \"type\", \"value\"}", j);
    if (auto e = CheckKeys(j, {"name", "type", "value"}); !e.empty()) return e;
    if (!j.contains("name") || !j["name"].is_string()) return "a parameter needs a \"name\"";
    v.name = j["name"].get<std::string>();
    // The type is read before the value because it selects the field that the value goes into.
    if (auto e = ReadKey(j, "type", v.type, ctx); !e.empty()) return e;
    // The value may be left out; the parameter then keeps what it already held.
    if (!j.contains("value")) return {};
    switch (v.type) {
        case AnimatorParameterType::Float:
            return ReadKey(j, "value", v.floatValue, ctx);
        case AnimatorParameterType::Int:
            return ReadKey(j, "value", v.intValue, ctx);
        // Covers Bool and Trigger, which share boolValue, so a trigger can be loaded already set.
        default:
            return ReadKey(j, "value", v.boolValue, ctx);
    }
}

// Writes only the field that belongs to the type, matching what Read takes back.
void FieldCodec<AnimatorParameter>::Write(const AnimatorParameter& v, Json& out) {
    Json j{{"name", v.name}, {"type", ToJson<AnimatorParameterType>(v.type)}};
    switch (v.type) {
        case AnimatorParameterType::Float:
            j["value"] = v.floatValue;
            break;
        case AnimatorParameterType::Int:
            j["value"] = v.intValue;
            break;
        default:
            j["value"] = v.boolValue;
            break;
    }
    out = j;
}

FieldError FieldCodec<AnimatorState>::Read(const Json& j, AnimatorState& v, LoadContext& ctx) {
    if (!j.is_object()) return ExpectedType("a state {\"name\", \"tag\", \"length\", \"loop\", \"speed\"}", j);
    if (auto e = CheckKeys(j, {"name", "tag", "length", "loop", "speed"}); !e.empty()) return e;
    if (!j.contains("name") || !j["name"].is_string()) return "a state needs a \"name\"";
    // The hashes are not part of the JSON; Rebuild fills them when the animator awakes.
    v.name = j["name"].get<std::string>();
    if (auto e = ReadKey(j, "tag", v.tag, ctx); !e.empty()) return e;
    if (auto e = ReadKey(j, "length", v.length, ctx); !e.empty()) return e;
    if (auto e = ReadKey(j, "loop", v.loop, ctx); !e.empty()) return e;
    return ReadKey(j, "speed", v.speed, ctx);
}

void FieldCodec<AnimatorState>::Write(const AnimatorState& v, Json& out) {
    out = Json{{"name", v.name}, {"tag", v.tag}, {"length", v.length}, {"loop", v.loop}, {"speed", v.speed}};
}

FieldError FieldCodec<AnimatorLayer>::Read(const Json& j, AnimatorLayer& v, LoadContext& ctx) {
    if (!j.is_object())
        return ExpectedType("a layer {\"name\", \"weight\", \"ikPass\", \"defaultState\", \"states\"}", j);
    if (auto e = CheckKeys(j, {"name", "weight", "ikPass", "defaultState", "states"}); !e.empty()) return e;
    if (auto e = ReadKey(j, "name", v.name, ctx); !e.empty()) return e;
    if (auto e = ReadKey(j, "weight", v.weight, ctx); !e.empty()) return e;
    if (auto e = ReadKey(j, "ikPass", v.ikPass, ctx); !e.empty()) return e;
    if (auto e = ReadKey(j, "defaultState", v.defaultState, ctx); !e.empty()) return e;
    if (auto e = ReadKey(j, "states", v.states, ctx); !e.empty()) return e;
    // Checked only after the states are read, since it looks through them. An empty default is
    // allowed and means the first state.
    if (!v.defaultState.empty()) {
        bool found = false;
        for (auto& s : v.states) found = found || s.name == v.defaultState;
        if (!found) return "defaultState: no state \"" + v.defaultState + "\" in the layer";
    }
    return {};
}

// What is playing, its time and any transition are not written, so a saved layer describes the
// setup and not the moment.
void FieldCodec<AnimatorLayer>::Write(const AnimatorLayer& v, Json& out) {
    out = Json{{"name", v.name},
               {"weight", v.weight},
               {"ikPass", v.ikPass},
               {"defaultState", v.defaultState},
               {"states", ToJson<std::vector<AnimatorState>>(v.states)}};
}

FieldError FieldCodec<ClipOverride>::Read(const Json& j, ClipOverride& v, LoadContext& ctx) {
    if (!j.is_object()) return ExpectedType("an override {\"original\", \"override\"}", j);
    if (auto e = CheckKeys(j, {"original", "override"}); !e.empty()) return e;
    // The original is required because replacements are looked up by it.
    if (!j.contains("original")) return "an override needs its \"original\" clip";
    if (auto e = ReadKey(j, "original", v.original, ctx); !e.empty()) return e;
    return ReadKey(j, "override", v.override, ctx);
}

void FieldCodec<ClipOverride>::Write(const ClipOverride& v, Json& out) {
    out = Json{{"original", ToJson<Ref<AnimationClip>>(v.original)},
               {"override", ToJson<Ref<AnimationClip>>(v.override)}};
}

// These strings are the registry's names for the types; the one for the override controller must
// match the kind set in Create.
void RegisterAnimatorTypes() {
    Register<AnimationClip>("AnimationClip");
    Register<AnimatorController>("AnimatorController");
    Register<AnimatorOverrideController>("AnimatorOverrideController");
    Register<Animator>("Animator");
}

}  // namespace engine
