#pragma once
// State machines: variables, states with ordered actions, transitions by event name,
// and the action contract (reset, entry, per-frame step, late step, exit, finish).
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/scene.h"

namespace engine {

class Action;
class StateMachine;

// ---------------------------------------------------------------- variables

class Variable {
public:
    std::string name;
    VarType type = VarType::None;
    Value value;  // everything but arrays

    // Arrays: an element type and an ordered list; an empty element holds the type's default.
    VarType elementType = VarType::None;
    std::vector<Value> items;
    uint64_t commits = 0;

    template <class T>
    const T& As() const {
        return std::get<T>(value);
    }
    // A write of another type is refused (logged), so a variable keeps its type.
    bool Set(const Value& v);

    int Length() const { return static_cast<int>(items.size()); }
    const Value& Get(int index) const;  // out of range: the element type's default
    bool SetItem(int index, const Value& v);
    void Resize(int length);
    void Commit() { ++commits; }
};

class VariableSet {
public:
    Variable* Find(std::string_view name) const;
    Variable* Find(std::string_view name, VarType type) const;  // null when missing or of another type
    Variable& Add(std::string name, VarType type, Value v);
    Variable& AddArray(std::string name, VarType elementType, std::vector<Value> items = {});
    void Remove(std::string_view name);
    void Reserve(size_t n) { vars_.reserve(vars_.size() + n); }  // n more to come, as a file lists them
    const std::vector<std::unique_ptr<Variable>>& All() const { return vars_; }
    // Changes whenever a variable is added or removed, so that a variable found once can be kept
    // until then.
    uint64_t Revision() const { return revision_; }

private:
    std::vector<std::unique_ptr<Variable>> vars_;
    uint64_t revision_ = 0;
};

// ---------------------------------------------------------------- parameters

template <class T>
constexpr VarType VarTypeOf() {
    if constexpr (std::is_same_v<T, bool>)
        return VarType::Bool;
    else if constexpr (std::is_same_v<T, int>)
        return VarType::Int;
    else if constexpr (std::is_same_v<T, float>)
        return VarType::Float;
    else if constexpr (std::is_same_v<T, std::string>)
        return VarType::String;
    else if constexpr (std::is_same_v<T, glm::vec2>)
        return VarType::Vector2;
    else if constexpr (std::is_same_v<T, glm::vec3>)
        return VarType::Vector3;
    else if constexpr (std::is_same_v<T, Color>)
        return VarType::Color;
    else if constexpr (std::is_same_v<T, Ref<SceneObject>>)
        return VarType::Object;
    else if constexpr (std::is_same_v<T, Ref<Asset>>)
        return VarType::Asset;
    else
        static_assert(sizeof(T) == 0, "unsupported parameter type");
}

// A parameter is a constant, bound by name to a variable, or None. An untested None reads its
// stored value (the type's zero) and takes writes that nobody sees.
template <class T>
class Param {
public:
    Param() = default;
    Param(T v) : value_(std::move(v)) {}
    template <class U>
    requires(std::is_convertible_v<U, T> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Param>) Param(U&& v)
        : value_(std::forward<U>(v)) {}

    static Param None() {
        Param p;
        p.none_ = true;
        return p;
    }

    const T& Get() const { return var_ ? std::get<T>(var_->value) : value_; }
    const T& Value() const { return Get(); }
    void Set(const T& v) {
        if (var_)
            var_->Set(engine::Value(v));
        else
            value_ = v;
    }
    bool IsNone() const { return none_; }
    Variable* Bound() const { return var_; }
    void Bind(Variable* v) {
        var_ = v;
        none_ = false;
    }
    void MakeNone() {
        var_ = nullptr;
        none_ = true;
        value_ = T{};
    }

private:
    T value_{};
    Variable* var_ = nullptr;
    bool none_ = false;
};

// A parameter that only a variable can fill: a scene file's constant for it is a load error.
// Code may still give it a value (tests, defaults).
template <class T>
class BoundParam : public Param<T> {
public:
    using Param<T>::Param;
    BoundParam(Param<T> p) : Param<T>(std::move(p)) {}
    static BoundParam None() { return BoundParam(Param<T>::None()); }
};

// An event that an action sends to its own machine; unset sends nothing.
struct EventParam {
    std::string name;
    EventParam() = default;
    EventParam(const char* n) : name(n) {}
    EventParam(std::string n) : name(std::move(n)) {}
    bool IsSet() const { return !name.empty(); }
};

// An array parameter: bound to an array variable, or a constant list of its own.
class ArrayParam {
public:
    ArrayParam() = default;
    explicit ArrayParam(VarType elementType) { own_.type = VarType::Array, own_.elementType = elementType; }

    Variable& Array() { return var_ ? *var_ : own_; }
    const Variable& Array() const { return var_ ? *var_ : own_; }
    bool IsNone() const { return none_; }
    Variable* Bound() const { return var_; }
    void Bind(Variable* v) {
        var_ = v;
        none_ = false;
    }
    void MakeNone() {
        var_ = nullptr;
        none_ = true;
    }

private:
    Variable own_{"", VarType::Array, {}, VarType::None, {}, 0};
    Variable* var_ = nullptr;
    bool none_ = false;
};

// A target that is the machine's own scene object unless another is given.
struct OwnerDefault {
    bool useOwner = true;
    Param<Ref<SceneObject>> object;
};

// ---------------------------------------------------------------- actions

struct ActionLogLine {
    LogLevel level;
    std::string action;
    std::string text;
};

class Action : public Reflected {
public:
    ~Action() override = default;

    virtual void Reset() {}
    virtual void OnEnter() {}
    virtual void OnUpdate() {}
    virtual void OnLateUpdate() {}
    virtual void OnExit() {}

    // Marks the action done until its state is entered again; a second call does nothing.
    void Finish() { finished_ = true; }
    bool Finished() const { return finished_; }
    bool Entered() const { return entered_; }

    StateMachine& Fsm() const { return *fsm_; }
    SceneObject& Owner() const;
    World& GetWorld() const;
    // The owner default's target: the machine's object, the given one, or null when it names nothing.
    SceneObject* Resolve(const OwnerDefault& target) const;

    void SendEvent(const EventParam& e);
    // Asks the machine for late steps (the contract gives them only to machines whose actions ask).
    void RequestLateUpdate(bool on = true);
    bool WantsLateUpdate() const { return wantsLate_; }

    // Runs on the machine's component; stopped when the state is left. An invalid handle: refused,
    // as the machine's object is inactive; the action must then do without it.
    RoutineHandle StartRoutine(Routine r);

    // The machine's own action log, apart from the engine log.
    void ActionLogInfo(std::string text);
    void ActionLogWarning(std::string text);
    void ActionLogError(std::string text);

    const TypeInfo* Type() const;

private:
    friend class StateMachine;
    StateMachine* fsm_ = nullptr;
    mutable const TypeInfo* type_ = nullptr;  // found on the first ask
    bool finished_ = false;
    bool entered_ = false;
    bool wantsLate_ = false;
    std::vector<RoutineHandle> routines_;
};

struct State {
    std::string name;
    std::vector<std::unique_ptr<Action>> actions;
    std::vector<std::pair<std::string, int>> transitions;  // event -> state index
};

// ---------------------------------------------------------------- the machine

class StateMachine final : public Component {
public:
    const std::string& Name() const { return fsmName_; }
    void SetName(std::string n) { fsmName_ = std::move(n); }

    VariableSet& Variables() { return vars_; }
    const VariableSet& Variables() const { return vars_; }

    State& AddState(std::string name);
    void ReserveStates(size_t n) { states_.reserve(states_.size() + n); }
    State* FindState(std::string_view name);
    // Returns false when either state is unknown.
    bool AddTransition(std::string_view from, std::string event, std::string_view to);
    bool AddTransition(State& from, std::string event, std::string_view to);  // from: a state of this machine
    bool AddGlobalTransition(std::string event, std::string_view to);
    bool SetStartState(std::string_view name);
    template <class A>
    A& AddAction(State& s) {
        auto a = std::make_unique<A>();
        A& ref = *a;
        AddAction(s, std::move(a));
        return ref;
    }
    Action& AddAction(State& s, std::unique_ptr<Action> a);

    // An empty or unknown event does nothing; one sent during an action call is handled when it returns.
    void SendEvent(std::string_view event);
    const State* ActiveState() const { return active_; }
    std::string_view ActiveStateName() const;
    bool HasStarted() const { return begun_; }

    const std::vector<ActionLogLine>& ActionLog() const { return actionLog_; }
    void ClearActionLog() { actionLog_.clear(); }
    void AddActionLog(LogLevel level, std::string_view action, std::string text);

    // The first machine of that name on the object, in component order.
    static StateMachine* Find(const SceneObject& o, std::string_view name);

    static void Reflect(Reflector<StateMachine>& r);

protected:
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    friend class Action;  // counts the routines its actions hold
    int StateIndex(std::string_view name) const;
    // Every transition takes these: they are inlined into its path.
    [[gnu::always_inline]] inline int TargetOf(std::string_view event) const;
    void GoTo(int target);
    [[gnu::always_inline]] inline void Transit(int target, World& world);
    // One transition: the current state's exits, then the target's entries. Returns the state that
    // an event sent during the entries asks for, or -1.
    [[gnu::always_inline]] inline int Hop(int target, const LifeToken& life, World& world);
    void FollowOn(int target, const LifeToken& life, World& world);
    [[gnu::always_inline]] inline void ExitCurrent();

    std::string fsmName_ = "FSM";
    VariableSet vars_;
    std::vector<std::unique_ptr<State>> states_;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>>
        stateIndex_;  // the first state of a name, once there are many
    std::vector<std::pair<std::string, int>> globalTransitions_;
    std::vector<ActionLogLine> actionLog_;
    int start_ = -1;
    State* active_ = nullptr;
    int pending_ = -1;
    int depth_ = 0;
    int heldRoutines_ = 0;       // routines that the actions of the active state started and hold
    uint64_t enteredFrame_ = 0;  // every action of the active state was entered in that frame
    bool begun_ = false;
    bool exiting_ = false;
};

// ---------------------------------------------------------------- codecs

// { "object": PATH, "machine": NAME }; without "machine", the object's first machine.
template <>
struct FieldCodec<Ref<StateMachine>> {
    static LoadError Read(const Json& j, Ref<StateMachine>& v, LoadContext& ctx);
    static void Write(const Ref<StateMachine>& v, Json& out);
};

// Reads a constant, { "var": NAME } or { "global": NAME }.
LoadError BindVariable(const Json& j, LoadContext& ctx, VarType type, Variable*& out);
bool IsBinding(const Json& j);
LoadError ValueFromJson(const Json& j, VarType type, LoadContext& ctx, Value& out);
Json ValueToJson(const Value& v);
void WriteBinding(const Variable& var, Json& out);  // { "var": NAME }

template <class T>
struct FieldCodec<Param<T>> {
    static LoadError Read(const Json& j, Param<T>& p, LoadContext& ctx) {
        if (IsNull(j)) {
            p.MakeNone();
            return {};
        }
        if (IsBinding(j)) {
            Variable* var = nullptr;
            if (auto err = BindVariable(j, ctx, VarTypeOf<T>(), var); err.Failed()) return err;
            p.Bind(var);
            return {};
        }
        T v{};
        if (auto err = FieldCodec<T>::Read(j, v, ctx); err.Failed()) return err;
        p = Param<T>(std::move(v));
        return {};
    }
    static void Write(const Param<T>& p, Json& out) {
        if (p.Bound())
            WriteBinding(*p.Bound(), out);
        else if (p.IsNone())
            SetNull(out);
        else
            FieldCodec<T>::Write(p.Get(), out);
    }
};

template <class T>
struct FieldCodec<BoundParam<T>> {
    static LoadError Read(const Json& j, BoundParam<T>& p, LoadContext& ctx) {
        if (!IsNull(j) && !IsBinding(j))
            return "must be bound to a variable ({\"var\": NAME} or {\"global\": NAME}), not a constant";
        return FieldCodec<Param<T>>::Read(j, p, ctx);
    }
    static void Write(const BoundParam<T>& p, Json& out) { FieldCodec<Param<T>>::Write(p, out); }
};

template <>
struct FieldCodec<EventParam> {
    static LoadError Read(const Json& j, EventParam& e, LoadContext& ctx);
    static void Write(const EventParam& e, Json& out);
};

template <>
struct FieldCodec<ArrayParam> {
    static LoadError Read(const Json& j, ArrayParam& a, LoadContext& ctx);
    static void Write(const ArrayParam& a, Json& out);
};

template <>
struct FieldCodec<OwnerDefault> {
    static LoadError Read(const Json& j, OwnerDefault& o, LoadContext& ctx);
    static void Write(const OwnerDefault& o, Json& out);
};

}  // namespace engine
