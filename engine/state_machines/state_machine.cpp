/*
 * Implements typed variables, the base of all actions and the state machine that runs them. Start
 * enters the start state, Update and LateUpdate step the active state's actions, and an event is
 * looked up as a state index that Transit moves to, by way of the old state's exits and the new
 * one's entries. Transitions do not nest: depth_ marks an entry or step under way, and an event
 * sent meanwhile waits in pending_ until that call returns. States must be added before the
 * transitions that lead to them.
 */
#include "engine/state_machines/state_machine.h"

#include <algorithm>

#include "engine/core/registry.h"

namespace engine {

// ================================================================ values

const char* VarTypeName(VarType t) {
    // ParseVarType compares its input with these names, so changing one also changes what is
    // accepted.
    switch (t) {
        case VarType::None:
            return "none";
        case VarType::Bool:
            return "bool";
        case VarType::Int:
            return "int";
        case VarType::Float:
            return "float";
        case VarType::String:
            return "string";
        case VarType::Vector2:
            return "vector2";
        case VarType::Vector3:
            return "vector3";
        case VarType::Color:
            return "color";
        case VarType::Object:
            return "object";
        case VarType::Asset:
            return "asset";
        case VarType::Material:
            return "material";
        case VarType::Array:
            return "array";
    }
    return "none";
}

// The match is exact, case included. "none" is not in the list and so is refused, and on failure
// out is left as it was.
bool ParseVarType(std::string_view s, VarType& out) {
    static constexpr VarType all[] = {VarType::Bool,    VarType::Int,      VarType::Float, VarType::String,
                                      VarType::Vector2, VarType::Vector3,  VarType::Color, VarType::Object,
                                      VarType::Asset,   VarType::Material, VarType::Array};
    for (VarType t : all)
        if (s == VarTypeName(t)) {
            out = t;
            return true;
        }
    return false;
}

// Also settles which kind of value each type stores, since ValueHasType compares against this
// result. Asset and Material share one kind; None and Array hold the empty value, an array's
// content being in its items.
Value DefaultValue(VarType t) {
    switch (t) {
        case VarType::Bool:
            return false;
        case VarType::Int:
            return 0;
        case VarType::Float:
            return 0.f;
        case VarType::String:
            return std::string();
        case VarType::Vector2:
            return glm::vec2(0.f);
        case VarType::Vector3:
            return glm::vec3(0.f);
        case VarType::Color:
            return Color(0.f, 0.f, 0.f, 0.f);
        case VarType::Object:
            return Ref<SceneObject>();
        case VarType::Asset:
        case VarType::Material:
            return Ref<Asset>();
        case VarType::None:
        case VarType::Array:
            return std::monostate{};
    }
    return std::monostate{};
}

// Compares the kind of value held, not its content. A Ref<Asset> therefore passes for both Asset
// and Material.
bool ValueHasType(const Value& v, VarType t) { return v.index() == DefaultValue(t).index(); }

// ================================================================ variables

bool Variable::Set(const Value& v) {
    // The present value decides what is accepted, so it must hold the right kind from the start,
    // as VariableSet::Add sees to. An int variable offered 1.5f keeps its old number and logs an
    // error.
    if (type == VarType::Array || v.index() != value.index()) {
        engine::LogError("Variable \"{}\" is {} and cannot take that value", name, VarTypeName(type));
        return false;
    }
    value = v;
    return true;
}

const Value& Variable::Get(int index) const {
    // Out of range reads the element type's default, so a typed read never meets an empty value.
    static const Value defaults[] = {
        DefaultValue(VarType::None),    DefaultValue(VarType::Bool),     DefaultValue(VarType::Int),
        DefaultValue(VarType::Float),   DefaultValue(VarType::String),   DefaultValue(VarType::Vector2),
        DefaultValue(VarType::Vector3), DefaultValue(VarType::Color),    DefaultValue(VarType::Object),
        DefaultValue(VarType::Asset),   DefaultValue(VarType::Material), DefaultValue(VarType::Array)};
    // The table is indexed by the enum's number, so its entries must stay in the order of VarType.
    if (index < 0 || index >= Length()) return defaults[static_cast<size_t>(elementType)];
    return items[static_cast<size_t>(index)];
}

bool Variable::SetItem(int index, const Value& v) {
    // Refuses a bad index or type without logging, unlike Set; the caller learns of it only from
    // the result.
    if (index < 0 || index >= Length() || !ValueHasType(v, elementType)) return false;
    items[static_cast<size_t>(index)] = v;
    return true;
}

// A negative length empties the list. Growing from 3 to 5 keeps the three items and adds two
// defaults; shrinking drops the tail.
void Variable::Resize(int length) { items.resize(static_cast<size_t>(std::max(0, length)), DefaultValue(elementType)); }

Variable* VariableSet::Find(std::string_view name) const {
    for (auto& v : vars_)
        if (v->name == name) return v.get();
    return nullptr;
}

Variable* VariableSet::Find(std::string_view name, VarType type) const {
    Variable* v = Find(name);
    // Only the first variable of that name is tested; a later one with the same name and the right
    // type is not found.
    return v && v->type == type ? v : nullptr;
}

Variable& VariableSet::Add(std::string name, VarType type, Value v) {
    auto var = std::make_unique<Variable>();
    var->name = std::move(name);
    var->type = type;
    // A value of the wrong type is replaced by the type's default without a message.
    var->value = ValueHasType(v, type) ? std::move(v) : DefaultValue(type);
    vars_.push_back(std::move(var));
    ++revision_;
    // Each variable has its own allocation, so this reference stays valid while the list grows,
    // until the variable is removed.
    return *vars_.back();
}

// The items are stored as given, so they must already match elementType.
Variable& VariableSet::AddArray(std::string name, VarType elementType, std::vector<Value> items) {
    auto var = std::make_unique<Variable>();
    var->name = std::move(name);
    var->type = VarType::Array;
    var->elementType = elementType;
    var->items = std::move(items);
    vars_.push_back(std::move(var));
    ++revision_;
    return *vars_.back();
}

void VariableSet::Remove(std::string_view name) {
    // Removes every variable of that name and ends the life of pointers to them. The revision
    // moves only if something was removed, so that holders know to look again.
    if (std::erase_if(vars_, [&](const std::unique_ptr<Variable>& v) { return v->name == name; }) > 0) ++revision_;
}

// ================================================================ actions

SceneObject& Action::Owner() const { return fsm_->Owner(); }
World& Action::GetWorld() const { return fsm_->GetWorld(); }

SceneObject* Action::Resolve(const OwnerDefault& target) const {
    if (target.useOwner) return &fsm_->Owner();
    return target.object.Get().get();
}

void Action::SendEvent(const EventParam& e) {
    if (e.IsSet()) fsm_->SendEvent(e.name);
}

// Leaving the state does not clear this flag: an action that asked once gets late steps on later
// entries too, until it turns them off.
void Action::RequestLateUpdate(bool on) { wantsLate_ = on; }

RoutineHandle Action::StartRoutine(Routine r) {
    RoutineHandle h = fsm_->StartRoutine(std::move(r));
    // A routine already over when the call returns needs no stopping and is not kept. The
    // machine's count must match the handles held, as ExitCurrent skips the clean-up when it is
    // zero.
    if (h && fsm_->GetWorld().IsRoutineRunning(h)) {
        routines_.push_back(h);
        ++fsm_->heldRoutines_;
    }
    return h;
}

const TypeInfo* Action::Type() const {
    // typeid of the object gives the derived action's type. A failed lookup is not remembered, so
    // the next call searches again.
    if (!type_) type_ = Types().Find(std::type_index(typeid(*this)));
    return type_;
}

namespace {
// Event names are short: compared inline, without a library call per transition.
inline bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

std::string_view ActionName(const Action& a) {
    const TypeInfo* t = a.Type();
    // An action whose type is not registered is logged as plain "Action".
    return t ? std::string_view(t->name) : std::string_view("Action");
}
}  // namespace

void Action::ActionLogInfo(std::string text) { fsm_->AddActionLog(LogLevel::Info, ActionName(*this), std::move(text)); }
void Action::ActionLogWarning(std::string text) {
    fsm_->AddActionLog(LogLevel::Warning, ActionName(*this), std::move(text));
}
void Action::ActionLogError(std::string text) {
    fsm_->AddActionLog(LogLevel::Error, ActionName(*this), std::move(text));
}

// ================================================================ the machine

// A machine of a few states finds a name by walking them; the hashed index is made only for a
// long list, where the walk would make a large file's load quadratic.
constexpr size_t kStatesWalked = 8;

State& StateMachine::AddState(std::string name) {
    auto s = std::make_unique<State>();
    s->name = std::move(name);
    states_.push_back(std::move(s));
    if (!stateIndex_.empty()) {
        stateIndex_.try_emplace(states_.back()->name, static_cast<int>(states_.size() - 1));
    } else if (states_.size() > kStatesWalked) {
        // With a limit of 8, the ninth state indexes all nine, and later ones add themselves
        // above. try_emplace keeps an existing entry, so a repeated name still means the first
        // such state, as in the walk.
        for (size_t i = 0; i < states_.size(); ++i) stateIndex_.try_emplace(states_[i]->name, static_cast<int>(i));
    }
    // The first state added is the start state unless SetStartState picks another.
    if (start_ < 0) start_ = 0;
    return *states_.back();
}

int StateMachine::StateIndex(std::string_view name) const {
    if (stateIndex_.empty()) {
        for (size_t i = 0; i < states_.size(); ++i)
            if (states_[i]->name == name) return static_cast<int>(i);
        return -1;
    }
    auto it = stateIndex_.find(name);
    return it == stateIndex_.end() ? -1 : it->second;
}

State* StateMachine::FindState(std::string_view name) {
    int i = StateIndex(name);
    return i < 0 ? nullptr : states_[static_cast<size_t>(i)].get();
}

bool StateMachine::AddTransition(std::string_view from, std::string event, std::string_view to) {
    State* s = FindState(from);
    return s && AddTransition(*s, std::move(event), to);
}

bool StateMachine::AddTransition(State& from, std::string event, std::string_view to) {
    int target = StateIndex(to);
    if (target < 0) return false;
    // The target is stored as an index, which stays right because states are only ever appended.
    from.transitions.emplace_back(std::move(event), target);
    return true;
}

bool StateMachine::AddGlobalTransition(std::string event, std::string_view to) {
    int target = StateIndex(to);
    if (target < 0) return false;
    globalTransitions_.emplace_back(std::move(event), target);
    return true;
}

bool StateMachine::SetStartState(std::string_view name) {
    int i = StateIndex(name);
    if (i < 0) return false;
    start_ = i;
    return true;
}

// While a scene is read or between steps: a transition walks a state's list as it stands.
Action& StateMachine::AddAction(State& s, std::unique_ptr<Action> a) {
    // The action reaches its owner, world, events and log through this pointer, so none of them
    // can be used before the action is added.
    a->fsm_ = this;
    s.actions.push_back(std::move(a));
    return *s.actions.back();
}

std::string_view StateMachine::ActiveStateName() const {
    const State* s = ActiveState();
    return s ? std::string_view(s->name) : std::string_view();
}

void StateMachine::AddActionLog(LogLevel level, std::string_view action, std::string text) {
    actionLog_.push_back({level, std::string(action), std::move(text)});
}

StateMachine* StateMachine::Find(const SceneObject& o, std::string_view name) {
    // Machines already marked for destruction are passed over.
    for (auto& c : o.Components())
        if (auto* m = dynamic_cast<StateMachine*>(c.get()); m && !c->DestroyPendingFlag() && m->Name() == name)
            return m;
    return nullptr;
}

namespace {
// Apart from the transition's path, so that its formatting costs the path nothing.
[[gnu::noinline, gnu::cold]] void LogRunaway(const StateMachine& m) {
    engine::LogError("State machine \"{}\" on \"{}\": more than 100 transitions in one step, stopped", m.Name(),
                     m.Owner().name);
}

// What pending_ holds once the machine is destroyed, for an entry under way to stop at once.
constexpr int kDestroyed = -2;
}  // namespace

inline int StateMachine::TargetOf(std::string_view event) const {
    // The active state's own transitions come first, so they override global ones for the same
    // event. Within a list the earliest match wins.
    if (active_)
        for (auto& [name, target] : active_->transitions)
            if (SameName(name, event)) return target;
    for (auto& [name, target] : globalTransitions_)
        if (SameName(name, event)) return target;
    return -1;
}

void StateMachine::SendEvent(std::string_view event) {
    if (event.empty() || !Alive()) return;
    World& world = Owner().GetWorld();
    if (world.Tracing()) [[unlikely]]
        world.TraceEvent(*this, event);
    // Events are ignored before Start and while a state is being left, though the trace above has
    // already recorded them.
    if (!begun_ || exiting_) return;
    int target = TargetOf(event);
    if (target < 0) return;
    // Inside one of this machine's entries or steps, moving at once would pull the state from
    // under the running loop. The target is kept for Hop, Update or LateUpdate to follow; events
    // that match no transition have already returned and do not take the place.
    if (depth_ > 0) {
        if (pending_ < 0) pending_ = target;  // the first event of the call wins
        return;
    }
    Transit(target, world);
}

inline void StateMachine::ExitCurrent() {
    if (!active_) return;
    // Events sent from the exit steps are dropped at once (see SendEvent): no depth to keep.
    exiting_ = true;
    for (const auto& p : active_->actions) {
        Action& a = *p;
        // When an event cuts an entry short, the actions after the sender were never entered and
        // so get no exit.
        if (!a.entered_) continue;
        // Cleared before the call, so that if OnExit destroys the machine, the exit pass run by
        // OnDestroy does not exit this action again.
        a.entered_ = false;
        a.OnExit();
        if (heldRoutines_ == 0 || a.routines_.empty()) [[likely]]
            continue;
        // Runs after OnExit, so routines started there are stopped as well.
        heldRoutines_ -= static_cast<int>(a.routines_.size());
        for (RoutineHandle h : a.routines_) Owner().GetWorld().StopRoutine(h);
        a.routines_.clear();
    }
    exiting_ = false;
    pending_ = -1;  // events sent while leaving a state go nowhere
}

void StateMachine::GoTo(int target) { Transit(target, Owner().GetWorld()); }

inline void StateMachine::Transit(int target, World& world) {
    // An action may load a scene, destroying this machine: its memory (and its life token with it)
    // is kept until the call returns.
    const LifeToken& life = *Life();
    world.HoldMemory();
    // The guard gives the hold back on every way out, after the last use of life.
    struct Release {
        World& w;
        ~Release() { w.ReleaseMemory(); }
    } release{world};
    target = Hop(target, life, world);
    if (target >= 0) [[unlikely]]
        FollowOn(target, life, world);
}

// The transitions that entries cause, one after another, up to the runaway limit.
void StateMachine::FollowOn(int target, const LifeToken& life, World& world) {
    // Counting starts at 1 for the hop Transit has made. Two states that send each other on at
    // entry make 101 transitions; the next is logged and dropped, and the machine stays in the
    // state entered last.
    for (int hops = 1; target >= 0; ++hops) {
        if (hops > 100) {
            LogRunaway(*this);
            return;
        }
        target = Hop(target, life, world);
    }
}

inline int StateMachine::Hop(int target, const LifeToken& life, World& world) {
    const State* from = active_;
    ExitCurrent();
    // An exit step may have destroyed the machine. The life token is asked because ExitCurrent has
    // just reset pending_, which would otherwise show it.
    if (!life.alive) [[unlikely]]
        return -1;
    State& s = *states_[static_cast<size_t>(target)];
    active_ = &s;
    // States live as long as the machine, so the names need no copy.
    if (world.Tracing()) [[unlikely]]
        world.TraceTransition(*this, from ? std::string_view(from->name) : std::string_view(), s.name);
    // Lets Update skip these actions for the rest of this frame.
    enteredFrame_ = world.FrameCount();
    ++depth_;
    for (const auto& p : s.actions) {
        Action& a = *p;
        // Both flags are set before OnEnter: it may call Finish, which must not be undone, and it
        // must count as entered so that it gets its exit.
        a.finished_ = false;
        a.entered_ = true;
        a.OnEnter();
        // One test for both: an event to follow, or the machine destroyed (see OnDestroy).
        if (pending_ != -1) [[unlikely]] {
            --depth_;
            if (!life.alive) return -1;
            // A transition caused during entry stops the entry of the rest.
            return std::exchange(pending_, -1);
        }
    }
    --depth_;
    return -1;
}

void StateMachine::Start() {
    if (begun_ || start_ < 0) return;
    // Set before the entry, because SendEvent ignores events until it is true and the first
    // state's actions may send some.
    begun_ = true;
    GoTo(start_);
}

void StateMachine::Update() {
    if (!active_) return;
    const uint64_t frame = Owner().GetWorld().FrameCount();
    State& s = *active_;
    for (size_t i = 0; i < s.actions.size(); ++i) {
        Action& a = *s.actions[i];
        // Actions entered in frame 120 get their first update in frame 121, even if the transition
        // happened before this call.
        if (!a.entered_ || a.finished_ || enteredFrame_ == frame) continue;
        ++depth_;
        a.OnUpdate();
        --depth_;
        // A destroyed machine holds a negative value here and does not move; its actions are no
        // longer marked entered, so the loop passes over the rest.
        if (pending_ >= 0) {
            GoTo(std::exchange(pending_, -1));
            // The active state may have changed, so the rest of the old state's list must not be
            // stepped.
            return;
        }
    }
}

void StateMachine::LateUpdate() {
    if (!active_) return;
    State& s = *active_;
    for (size_t i = 0; i < s.actions.size(); ++i) {
        Action& a = *s.actions[i];
        // There is no frame test here, so unlike Update a late step can come in the very frame of
        // entry.
        if (!a.wantsLate_ || !a.entered_ || a.finished_) continue;
        ++depth_;
        a.OnLateUpdate();
        --depth_;
        if (pending_ >= 0) {
            GoTo(std::exchange(pending_, -1));
            return;
        }
    }
}

void StateMachine::OnDestroy() {
    // Gives entered actions their exit and stops their routines while active_ is still set. It
    // also resets pending_ to -1, so the mark below has to come after it.
    ExitCurrent();
    active_ = nullptr;
    pending_ = kDestroyed;  // stops an entry under way
}

}  // namespace engine
