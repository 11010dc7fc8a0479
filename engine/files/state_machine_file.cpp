// The scene-file face of state machines: variables, states, actions and their parameters.
#include <array>
#include <string>
#include <unordered_map>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/files/json_view.h"
#include "engine/state_machines/state_machine.h"

namespace engine {

// Exactly one key is required, so an object that has "var" among other keys is not taken as a
// binding and is read as a plain value or refused. BindVariable relies on this test having passed.
bool IsBinding(const Json& j) { return j.is_object() && j.size() == 1 && (j.contains("var") || j.contains("global")); }

// Resolves a binding to the live variable by name, in the world's globals for "global" or in
// ctx.machine for "var". Call it only after IsBinding: when "global" is missing it reads j["var"]
// without checking that the key exists. On failure it leaves out untouched and returns the reason.
LoadError BindVariable(const Json& j, LoadContext& ctx, VarType type, Variable*& out) {
    const auto found = j.find("global");
    const bool global = found != j.end();
    const Json& n = global ? *found : j["var"];
    if (!n.is_string()) return ExpectedType("a variable name", n);
    const std::string& name = n.get_ref<const std::string&>();
    Variable* v = nullptr;
    if (global) {
        if (!ctx.world) return "no world for global \"" + name + "\"";
        v = ctx.world->Globals().Find(name);
        if (!v) return "no global variable \"" + name + "\"";
    } else {
        if (!ctx.machine) return "no state machine to bind \"" + name + "\" to";
        v = ctx.machine->Variables().Find(name);
        if (!v) return "no variable \"" + name + "\" in state machine \"" + ctx.machine->Name() + "\"";
    }
    // Types must match exactly, with one widening: a parameter of type Asset takes a Material
    // variable. The reverse is refused, so a Material parameter cannot be bound to a variable
    // declared as Asset.
    bool ok = v->type == type || (type == VarType::Asset && v->type == VarType::Material);
    if (!ok)
        return "variable \"" + name + "\" is " + VarTypeName(v->type) + ", the parameter needs " + VarTypeName(type);
    out = v;
    return {};
}

// Picks the reader from the declared type, not from the shape of the JSON, so the same text can be
// valid for one type and an error for another. ReadArray and LoadVariables both come through here
// for single values.
LoadError ValueFromJson(const Json& j, VarType type, LoadContext& ctx, Value& out) {
    switch (type) {
        case VarType::Bool:
            return ReadValue<bool>(j, ctx, out);
        case VarType::Int:
            return ReadValue<int>(j, ctx, out);
        case VarType::Float:
            return ReadValue<float>(j, ctx, out);
        case VarType::String:
            return ReadValue<std::string>(j, ctx, out);
        case VarType::Vector2:
            return ReadValue<glm::vec2>(j, ctx, out);
        case VarType::Vector3:
            return ReadValue<glm::vec3>(j, ctx, out);
        case VarType::Color:
            return ReadValue<Color>(j, ctx, out);
        case VarType::Object:
            return ReadValue<Ref<SceneObject>>(j, ctx, out);
        // Both kinds are held as a reference to an asset, so one reader serves them; the
        // difference lives in the VarType, which BindVariable checks.
        case VarType::Asset:
        case VarType::Material:
            return ReadValue<Ref<Asset>>(j, ctx, out);
        // Arrays have a form of their own and go through ReadArray; None has no value to read.
        // Both fall out of the switch to the error below it.
        case VarType::None:
        case VarType::Array:
            break;
    }
    return "a value cannot be of this type";
}

// The C++ type held in the variant chooses the output: an empty value becomes null, plain scalars
// and strings go out directly, and the rest (vectors, colors, references) use their own codec
// through ToJson.
Json ValueToJson(const Value& v) {
    return std::visit(
        [](const auto& x) -> Json {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>)
                return nullptr;
            else if constexpr (std::is_same_v<X, bool> || std::is_same_v<X, int> || std::is_same_v<X, float> ||
                               std::is_same_v<X, std::string>)
                return x;
            else
                return ToJson<X>(x);
        },
        v);
}

void WriteBinding(const Variable& var, Json& out) { out = Json{{"var", var.name}}; }

void FieldCodec<EventParam>::Write(const EventParam& e, Json& out) { out = e.IsSet() ? Json(e.name) : Json(nullptr); }

// Null clears the name, matching Write, which puts out null for an event that is not set. Any
// other non-string is refused and leaves the parameter as it was.
LoadError FieldCodec<EventParam>::Read(const Json& j, EventParam& e, LoadContext&) {
    if (j.is_null()) {
        e.name.clear();
        return {};
    }
    if (!j.is_string()) return ExpectedType("an event name", j);
    e.name = j.get<std::string>();
    return {};
}

namespace {
// Reads the written-out form of an array, for array parameters and for array variables alike. The
// element type must be given even when the list is empty or missing, as it cannot be worked out
// from the items. An array of arrays is refused.
LoadError ReadArray(const Json& j, LoadContext& ctx, VarType& elementType, std::vector<Value>& items) {
    if (!j.is_object()) return ExpectedType("{\"elementType\": TYPE, \"value\": [...]}", j);
    // "type" is let through because LoadVariables passes a variable's whole spec, where "type" is
    // what marked it as an array.
    if (auto e = CheckKeys(j, {"elementType", "value", "type"}, " in an array"); e.Failed()) return e;
    if (!j.contains("elementType") || !j["elementType"].is_string()) return "an array needs its \"elementType\"";
    if (!ParseVarType(j["elementType"].get<std::string>(), elementType) || elementType == VarType::Array)
        return "unknown element type \"" + j["elementType"].get<std::string>() + "\"";
    items.clear();
    if (j.contains("value")) {
        if (!j["value"].is_array()) return ExpectedType("a list", j["value"]);
        for (size_t i = 0; i < j["value"].size(); ++i) {
            // null is an empty element: it holds the element type's default.
            Value v = DefaultValue(elementType);
            if (j["value"][i].is_null()) {
                items.push_back(std::move(v));
                continue;
            }
            // The index in the error counts from 0: in [1, null, "x"] read as ints, null takes the
            // default and the message speaks of element 2.
            if (auto e = ValueFromJson(j["value"][i], elementType, ctx, v); e.Failed())
                return "element " + std::to_string(i) + ": " + e;
            items.push_back(std::move(v));
        }
    }
    return {};
}
}  // namespace

// Accepts three forms: null for no array, a binding to an array variable, or an array written out
// in place. The element type is checked for the last two before the parameter is changed, so a
// refused value leaves it as it was.
LoadError FieldCodec<ArrayParam>::Read(const Json& j, ArrayParam& a, LoadContext& ctx) {
    if (j.is_null()) {
        a.MakeNone();
        return {};
    }
    // An action that declares its element type takes only arrays of that type.
    const VarType declared = a.Bound() ? VarType::None : a.Array().elementType;
    // None stands for "nothing declared" and accepts every element type. With Int declared, an
    // array of Float is refused and one of Int passes.
    auto mismatch = [declared](VarType elem) -> LoadError {
        if (declared == VarType::None || elem == declared) return {};
        return std::string("an array of ") + VarTypeName(elem) + ", the parameter needs an array of " +
               VarTypeName(declared);
    };
    if (IsBinding(j)) {
        Variable* var = nullptr;
        if (auto e = BindVariable(j, ctx, VarType::Array, var); e.Failed()) return e;
        // The variable's name goes in front of the mismatch text, so the message reads as one
        // sentence: variable "x" is an array of one type, the parameter needs an array of another.
        if (auto e = mismatch(var->elementType); e.Failed()) return "variable \"" + var->name + "\" is " + e;
        a.Bind(var);
        return {};
    }
    VarType elem = VarType::None;
    std::vector<Value> items;
    if (auto e = ReadArray(j, ctx, elem, items); e.Failed()) return e;
    if (auto e = mismatch(elem); e.Failed()) return e;
    // Assigning a new parameter drops an earlier binding or none state and fixes the element type;
    // the items are moved in afterwards, since the assignment replaces the array that holds them.
    a = ArrayParam(elem);
    a.Array().items = std::move(items);
    return {};
}

// A binding is tested first and written as the variable's name rather than its current contents.
// An array without a binding goes out with its element type, the form ReadArray takes back.
void FieldCodec<ArrayParam>::Write(const ArrayParam& a, Json& out) {
    if (a.Bound()) {
        out = Json{{"var", a.Bound()->name}};
        return;
    }
    if (a.IsNone()) {
        out = nullptr;
        return;
    }
    Json items = Json::array();
    for (auto& v : a.Array().items) items.push_back(ValueToJson(v));
    out = Json{{"elementType", VarTypeName(a.Array().elementType)}, {"value", items}};
}

// Null and the string "owner" both mean the object that owns the machine. That string is therefore
// taken here and never reaches the object codec as a reference; anything else is left to that
// codec, bindings included if it accepts them.
LoadError FieldCodec<OwnerDefault>::Read(const Json& j, OwnerDefault& o, LoadContext& ctx) {
    if (j.is_null() || (j.is_string() && j.get<std::string>() == "owner")) {
        o.useOwner = true;
        return {};
    }
    o.useOwner = false;
    return FieldCodec<Param<Ref<SceneObject>>>::Read(j, o.object, ctx);
}

void FieldCodec<OwnerDefault>::Write(const OwnerDefault& o, Json& out) {
    if (o.useOwner) {
        out = "owner";
        return;
    }
    out = ToJson<Param<Ref<SceneObject>>>(o.object);
}

// Finds the object by path, then a machine on it: by name if "machine" is given, otherwise
// whichever StateMachine GetComponent returns. On an object with several machines the name is what
// makes the choice definite, and Write puts it out every time.
LoadError FieldCodec<Ref<StateMachine>>::Read(const Json& j, Ref<StateMachine>& v, LoadContext& ctx) {
    if (j.is_null()) {
        v.reset();
        return {};
    }
    if (!j.is_object() || !j.contains("object") || !j["object"].is_string())
        return ExpectedType("{\"object\": PATH, \"machine\": NAME}", j);
    if (auto e = CheckKeys(j, {"object", "machine"}, " in a reference"); e.Failed()) return e;
    std::string path = j["object"].get<std::string>();
    // A context without a lookup function is treated like a failed lookup, so the path is reported
    // as not in the scene instead of an empty function being called.
    SceneObject* o = ctx.findObject ? ctx.findObject(path) : nullptr;
    if (!o) return "no object \"" + path + "\" in the scene";
    StateMachine* m = nullptr;
    if (j.contains("machine")) {
        if (!j["machine"].is_string()) return ExpectedType("a machine name", j["machine"]);
        m = StateMachine::Find(*o, j["machine"].get<std::string>());
        if (!m) return "object \"" + path + "\" has no state machine \"" + j["machine"].get<std::string>() + "\"";
    } else {
        m = o->GetComponent<StateMachine>();
        if (!m) return "object \"" + path + "\" has no state machine";
    }
    v = Ref<StateMachine>(m);
    return {};
}

void FieldCodec<Ref<StateMachine>>::Write(const Ref<StateMachine>& v, Json& out) {
    out = v ? Json{{"object", v->Owner().Path()}, {"machine", v->Name()}} : Json(nullptr);
}

namespace {

// Adds the declared variables to m, stopping at the first error; those added before it stay in m.
// LoadMachine runs this before any action is read, because bindings look variables up by name.
LoadError LoadVariables(StateMachine& m, JsonView vars, LoadContext& ctx) {
    if (!vars.is_object()) return ExpectedType("an object of variables", vars);
    m.Variables().Reserve(vars.size());
    for (auto& [key, spec] : vars.items()) {
        const std::string name(key);
        auto at = [&name] { return "variable \"" + name + "\": "; };  // only for an error
        const JsonView typeName = spec["type"];
        if (!spec.is_object() || !typeName.is_string()) return at() + "needs a \"type\"";
        VarType type;
        if (!ParseVarType(typeName.str(), type)) return at() + "unknown type \"" + typeName.get<std::string>() + "\"";
        // The search covers everything m already holds, so a name is refused both when the file
        // repeats it and when the machine had it beforehand.
        if (m.Variables().Find(name)) return at() + "declared twice";
        if (type == VarType::Array) {
            VarType elem;
            std::vector<Value> items;
            // ReadArray gets the whole spec, checks its keys itself and supplies the items, which
            // is why this branch continues past the key check for single values.
            if (auto e = ReadArray(spec, ctx, elem, items); e.Failed()) return at() + e;
            m.Variables().AddArray(name, elem, std::move(items));
            continue;
        }
        JsonView value;
        // One pass both finds "value" and refuses stray keys, so a misspelt key is an error rather
        // than a silently used default.
        for (auto& [k, x] : spec.items()) {
            if (k == "value") {
                value = x;
            } else if (k != "type") {
                return at() + "unknown key \"" + std::string(k) + "\"";
            }
        }
        Value v = DefaultValue(type);
        // A missing "value" and an explicit null mean the same: the variable starts with the
        // default of its type.
        if (value.Present() && !value.is_null()) {
            if (auto e = ValueFromJson(value, type, ctx, v); e.Failed()) return at() + e;
        }
        m.Variables().Add(name, type, std::move(v));
    }
    return {};
}

// A parameter bound to a variable ({"var": NAME}) comes back in machine after machine of a scene:
// each such binding is turned into a Json once, not once per action. Bounded, as a file may hold
// any number of different ones.
const Json* SmallObjectJson(JsonView v) {
    // Once this many are kept, known bindings are still found, as the search comes first; new ones
    // return null, and LoadAction then reads from the view directly. Null thus means "not kept",
    // not an error.
    constexpr size_t kMaxKept = 4096;
    // Entries are never erased and an unordered_map does not move its elements when it grows, so
    // the returned pointers stay valid for the life of the thread. Being per thread, the map needs
    // no lock.
    thread_local std::unordered_map<std::string, Json> kept;
    thread_local std::string key;
    if (!v.is_object() || v.size() != 1) return nullptr;
    const auto [name, value] = *v.items().begin();
    if (!value.is_string()) return nullptr;
    const std::string_view text = value.str();
    // The length in front keeps key and text apart: {"a": "bc"} gives "1:abc" and {"ab": "c"}
    // gives "2:abc", where plain joining would give "abc" for both.
    key.assign(std::to_string(name.size())).append(1, ':').append(name).append(text);
    if (auto it = kept.find(key); it != kept.end()) return &it->second;
    if (kept.size() >= kMaxKept) return nullptr;
    return &kept.emplace(key, v.ToJson()).first->second;
}

// A scene names a few action types in machine after machine: the types last found are kept by
// name. A type once registered stays, and the first registration of a name holds.
const TypeInfo* FindType(std::string_view name) {
    struct Kept {
        std::string name;
        const TypeInfo* type = nullptr;
    };
    // Four slots per thread, filled in turn, the oldest entry being replaced first. The test of
    // k.type skips slots not yet filled, whose empty name would otherwise match an empty type
    // name.
    thread_local std::array<Kept, 4> kept;
    thread_local size_t next = 0;
    for (const Kept& k : kept)
        if (k.type && k.name == name) return k.type;
    const TypeInfo* type = Types().Find(name);
    // Only hits are kept. A name that was not found is looked up again next time, so a type
    // registered later is still seen.
    if (type) {
        kept[next].name.assign(name);
        kept[next].type = type;
        next = (next + 1) % kept.size();
    }
    return type;
}

// Builds one action from its spec and hands it to state s. Errors about a known type or its
// parameters begin with "(TYPE)"; LoadMachine looks at that first character to join the message to
// the action's index.
LoadError LoadAction(StateMachine& m, State& s, JsonView spec, LoadContext& ctx) {
    const JsonView typeValue = spec["type"];
    if (!spec.is_object() || !typeValue.is_string()) return "an action needs a \"type\"";
    JsonView params;
    for (auto& [k, v] : spec.items()) {
        if (k == "params") {
            params = v;
        } else if (k != "type") {
            return "unknown key \"" + std::string(k) + "\" in an action";
        }
    }
    const std::string_view typeName = typeValue.str();
    const TypeInfo* type = FindType(typeName);
    // The registry also holds types of other kinds, and createAction is meant for actions, so the
    // kind is checked before it is called.
    if (!type || type->kind != TypeKind::Action) return "unknown action type \"" + std::string(typeName) + "\"";
    std::unique_ptr<Action> a = type->createAction();
    // Reset runs before the parameters are read, so nothing it sets can overwrite a value from the
    // file. Parameters the file leaves out keep what the action has at this point.
    a->Reset();
    if (params.Present()) {
        if (!params.is_object()) return ExpectedType("an object of parameters", params);
        for (auto& [name, value] : params.items()) {
            const FieldInfo* f = type->FindField(name);
            if (!f) return "(" + std::string(typeName) + "): unknown parameter \"" + std::string(name) + "\"";
            // A kept Json and a view go to different overloads of read; the result should be the
            // same, the first merely saves a conversion for bindings that repeat.
            const Json* kept = SmallObjectJson(value);
            if (auto e = kept ? f->read(*a, *kept, ctx) : f->read(*a, value, ctx); e.Failed())
                return "(" + std::string(typeName) + "), parameter \"" + std::string(name) + "\": " + e;
        }
    }
    // The action joins the state only after all its parameters were read; on an earlier return the
    // unique_ptr destroys it.
    m.AddAction(s, std::move(a));
    return {};
}

// The keys are gathered first and then handled in a fixed order, whatever their order in the file:
// name, variables, state names, each state's actions and transitions, global transitions, start
// state. Each step looks up names that earlier ones created.
LoadError LoadMachine(StateMachine& m, JsonView fields, LoadContext& ctx) {
    // Each field found once; a missing one stays a view that is not present.
    JsonView name, variables, start, states, global;
    for (auto& [k, v] : fields.items()) {
        if (k == "name") {
            name = v;
        } else if (k == "variables") {
            variables = v;
        } else if (k == "start") {
            start = v;
        } else if (k == "states") {
            states = v;
        } else if (k == "globalTransitions") {
            global = v;
        } else {
            return "unknown field \"" + std::string(k) + "\"";
        }
    }
    if (name.Present()) {
        if (!name.is_string()) return "name: " + ExpectedType("a string", name);
        // Set before anything is bound, since BindVariable puts the machine's name in its errors.
        m.SetName(name.get<std::string>());
    }
    // From here on {"var": NAME} is looked up in this machine. LoadStateMachineFields puts the
    // former value back.
    ctx.machine = &m;
    if (variables.Present())
        if (auto e = LoadVariables(m, variables, ctx); e.Failed()) return e;
    if (!states.Present()) return {};
    if (!states.is_array()) return "states: " + ExpectedType("a list", states);
    // States first, so that transitions may name a later state.
    m.ReserveStates(states.size());
    for (auto& s : states) {
        const JsonView name = s["name"];
        if (!s.is_object() || !name.is_string()) return "a state needs a \"name\"";
        for (auto& [k, _] : s.items())
            if (k != "name" && k != "actions" && k != "transitions")
                return "unknown key \"" + std::string(k) + "\" in a state";
        if (m.FindState(name.str())) return "state \"" + name.get<std::string>() + "\" declared twice";
        m.AddState(name.get<std::string>());
    }
    for (auto& s : states) {
        const std::string name = s["name"].get<std::string>();
        // The first pass added every state in the list, so this search finds one and the pointer
        // can be dereferenced.
        State& state = *m.FindState(name);
        // Keys other than these three were refused above.
        JsonView actions, transitions;
        for (auto& [k, v] : s.items()) {
            if (k == "actions") {
                actions = v;
            } else if (k == "transitions") {
                transitions = v;
            }
        }
        if (actions.Present()) {
            if (!actions.is_array()) return "state \"" + name + "\": actions: " + ExpectedType("a list", actions);
            // An action is named by its place in the state as well as its type: a state may hold several of one type.
            state.actions.reserve(state.actions.size() + actions.size());
            // The two message forms join as: state "Idle", action 2 (TYPE), parameter "x": ... and
            // state "Idle", action 2: unknown key ... The index counts from 0.
            for (size_t i = 0; i < actions.size(); ++i)
                if (auto e = LoadAction(m, state, actions[i], ctx); e.Failed())
                    return "state \"" + name + "\", action " + std::to_string(i) +
                           (e.Message()[0] == '(' ? " " : ": ") + e;
        }
        if (transitions.Present()) {
            if (!transitions.is_object())
                return "state \"" + name + "\": transitions: " + ExpectedType("an object", transitions);
            state.transitions.reserve(state.transitions.size() + transitions.size());
            for (auto& [key, to] : transitions.items()) {
                const std::string event(key);
                if (!to.is_string())
                    return "state \"" + name + "\": transition \"" + event + "\": " + ExpectedType("a state name", to);
                // AddTransition reports a missing target by returning false. All states exist by
                // now, so a transition may point forwards, backwards or to its own state.
                if (!m.AddTransition(state, event, to.str()))
                    return "state \"" + name + "\": transition \"" + event + "\" to a state that does not exist: \"" +
                           to.get<std::string>() + "\"";
            }
        }
    }
    if (global.Present()) {
        if (!global.is_object()) return "globalTransitions: " + ExpectedType("an object", global);
        for (auto& [event, to] : global.items()) {
            // The string test must come first, as str() is used only on strings. Both failures
            // share one message, so the target is shown through JsonExcerpt, which takes any kind
            // of value.
            if (!to.is_string() || !m.AddGlobalTransition(std::string(event), to.str()))
                return "global transition \"" + std::string(event) +
                       "\" to a state that does not exist: " + JsonExcerpt(to);
        }
    }
    if (start.Present()) {
        if (!start.is_string() || !m.SetStartState(start.str()))
            return "start state that does not exist: " + JsonExcerpt(start);
    }
    return {};
}

}  // namespace

// LoadMachine has many early returns, so ctx.machine is saved and restored around it here, on
// success and failure alike. Without that, later bindings read with the same context would resolve
// against this machine.
LoadError LoadStateMachineFields(StateMachine& m, JsonView fields, LoadContext& ctx) {
    StateMachine* outer = ctx.machine;
    auto e = LoadMachine(m, fields, ctx);
    ctx.machine = outer;
    return e;
}

void StateMachine::Reflect(Reflector<StateMachine>& r) {
    r.CustomLoad([](StateMachine& m, const Json& fields, LoadContext& ctx) {
        // The document is kept in a local for the whole call because the loader works on views
        // taken from its root.
        const JsonDoc doc = JsonDoc::FromJson(fields);
        return LoadStateMachineFields(m, doc.Root(), ctx);
    });
    // Scene-bound events (buttons, ad rewards) reach the story through this entry.
    r.Entry("SendEvent", &StateMachine::SendEvent);
}

}  // namespace engine
