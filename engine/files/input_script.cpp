/*
 * Turns a JSON script of timed events into closures and runs them against a World as its real time
 * passes. Loading finds a reader for each event by its kind, and the reader checks the event's
 * data and leaves a ScriptAction behind; the world is not touched until ApplyBeforeStart and
 * ApplyDue run those actions. The reader table and the set of before-start kinds are shared by
 * every script, so a kind must be registered before a script that uses it is loaded. Reading
 * functions return an error text, and an empty string means success.
 */
#include "engine/files/input_script.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/core/field_codecs.h"
#include "engine/files/scene_file.h"
#include "engine/state_machines/state_machine.h"

namespace engine {

namespace {

std::map<std::string, ScriptEventReader>& Readers();
// Built on first call, so code that marks a kind during static initialization finds the set ready.
std::set<std::string>& BeforeStartKinds() {
    static std::set<std::string> kinds;
    return kinds;
}

std::string ReadPath(const Json& j, const char* key, std::string& out) {
    // The contains test must come first: indexing a const Json with a missing key is undefined.
    if (!j.contains(key) || !j[key].is_string()) return std::string("needs \"") + key + "\"";
    out = j[key].get<std::string>();
    return {};
}

// Unknown keys are errors, so a misspelt optional key such as "postion" is reported instead of
// being ignored.
std::string CheckKeys(const Json& j, std::initializer_list<const char*> allowed) {
    if (!j.is_object()) return ExpectedType("an object", j);
    for (auto& [k, _] : j.items()) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || k == a;
        if (!ok) return "unknown key \"" + k + "\"";
    }
    return {};
}

// The type and entry are resolved while loading, so a wrong name fails the load. The object is
// looked up only when the event runs, because it may not exist until then.
std::string ReadCall(const Json& j, ScriptContext&, ScriptAction& out) {
    if (auto e = CheckKeys(j, {"object", "component", "entry", "arg"}); !e.empty()) return e;
    std::string path, type, entryName;
    if (auto e = ReadPath(j, "object", path); !e.empty()) return e;
    if (auto e = ReadPath(j, "component", type); !e.empty()) return e;
    if (auto e = ReadPath(j, "entry", entryName); !e.empty()) return e;
    const TypeInfo* info = Types().Find(type);
    if (!info) return "unknown component type \"" + type + "\"";
    const EntryInfo* entry = info->FindEntry(entryName);
    if (!entry) return "unknown entry \"" + entryName + "\" of " + type;
    Json arg = j.contains("arg") ? j["arg"] : Json(nullptr);
    ArgKind kind = entry->arg;
    // info and entry are captured as plain pointers, so the registered type data must outlive the
    // script.
    out = [path, type, info, entry, arg, kind](World& w) {
        SceneObject* o = w.FindAny(path);
        Component* c = o ? o->GetComponent(*info) : nullptr;
        if (!c) {
            LogWarning("Input script: no {} on \"{}\"", type, path);
            return;
        }
        LoadContext ctx;
        ctx.world = &w;
        // The argument is converted at run time because it may name an object, which has to be
        // found in the world as it is then.
        ctx.findObject = [&w](std::string_view p) { return w.FindAny(p); };
        Value v;
        if (auto e = ArgFromJson(kind, arg, ctx, v); !e.empty()) {
            LogWarning("Input script: {}.{}: {}", type, entry->name, e);
            return;
        }
        entry->call(*c, v);
    };
    return {};
}

std::string ReadSend(const Json& j, ScriptContext&, ScriptAction& out) {
    if (auto e = CheckKeys(j, {"object", "machine", "event"}); !e.empty()) return e;
    std::string path, machine, event;
    if (auto e = ReadPath(j, "object", path); !e.empty()) return e;
    if (auto e = ReadPath(j, "machine", machine); !e.empty()) return e;
    if (auto e = ReadPath(j, "event", event); !e.empty()) return e;
    out = [path, machine, event](World& w) {
        SceneObject* o = w.FindAny(path);
        StateMachine* m = o ? StateMachine::Find(*o, machine) : nullptr;
        if (!m) {
            LogWarning("Input script: no state machine \"{}\" on \"{}\"", machine, path);
            return;
        }
        m->SendEvent(event);
    };
    return {};
}

std::string ReadFocus(const Json& j, ScriptContext&, ScriptAction& out) {
    if (!j.is_boolean()) return ExpectedType("a bool", j);
    bool v = j.get<bool>();
    out = [v](World& w) { w.SetApplicationFocus(v); };
    return {};
}

std::string ReadPause(const Json& j, ScriptContext&, ScriptAction& out) {
    if (!j.is_boolean()) return ExpectedType("a bool", j);
    bool v = j.get<bool>();
    out = [v](World& w) { w.SetApplicationPause(v); };
    return {};
}

std::string ReadPlace(const Json& j, ScriptContext&, ScriptAction& out) {
    if (auto e = CheckKeys(j, {"object", "position", "rotation"}); !e.empty()) return e;
    std::string path;
    if (auto e = ReadPath(j, "object", path); !e.empty()) return e;
    // Kept apart from the values so that a missing key leaves that part of the pose alone, while
    // an explicit [0, 0, 0] is applied.
    bool hasPos = j.contains("position"), hasRot = j.contains("rotation");
    glm::vec3 pos{0.f}, rot{0.f};
    if (hasPos)
        if (auto e = ReadFloats(j["position"], &pos.x, 3); !e.empty()) return "position: " + e;
    if (hasRot)
        if (auto e = ReadFloats(j["rotation"], &rot.x, 3); !e.empty()) return "rotation: " + e;
    out = [=](World& w) {
        SceneObject* o = w.FindAny(path);
        if (!o) {
            LogWarning("Input script: no object \"{}\" to place", path);
            return;
        }
        if (hasPos) o->GetTransform().SetPosition(pos);
        if (hasRot) o->GetTransform().SetRotation(Euler(rot));
    };
    return {};
}

// A relative path is taken from ctx.folder; an absolute one replaces it. A missing scene is
// reported while loading, but the scene itself is read when the event runs, where a failure is
// only logged and the script goes on.
std::string ReadLoad(const Json& j, ScriptContext& ctx, ScriptAction& out) {
    if (!j.is_string()) return ExpectedType("a scene file", j);
    std::filesystem::path file = ctx.folder / j.get<std::string>();
    // The error_code form: a path too long or in a folder that cannot be searched must not throw.
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    std::string shown = file.string();
    if (shown.size() > 200) shown = shown.substr(0, 200) + "...";
    // Tested before ec, which may also be set when the file is merely absent.
    if (status.type() == std::filesystem::file_type::not_found) return "no scene file " + shown;
    if (ec) return "scene file " + shown + " cannot be examined: " + ec.message();
    out = [file](World& w) {
        if (auto e = LoadScene(w, file); !e.empty()) LogError("{}", e);
    };
    return {};
}

std::map<std::string, ScriptEventReader>& Readers() {
    static std::map<std::string, ScriptEventReader> readers = {
        {"call", ReadCall},   {"send", ReadSend},   {"focus", ReadFocus},
        {"pause", ReadPause}, {"place", ReadPlace}, {"load", ReadLoad},
    };
    return readers;
}

}  // namespace

// A second registration of a kind replaces the first, built-in kinds included. Scripts already
// loaded keep the actions they were given.
void RegisterScriptEvent(std::string kind, ScriptEventReader reader) { Readers()[std::move(kind)] = std::move(reader); }
void MarkBeforeStartKind(std::string kind) { BeforeStartKinds().insert(std::move(kind)); }

std::string InputScript::Load(const std::filesystem::path& file) {
    Json j;
    if (auto e = ReadJsonFile(file, j); !e.empty()) return e;
    return LoadJson(j, file.string(), file.parent_path());
}

namespace {

// One event of a script: an error, or `se` filled.
std::string ReadEvent(const Json& ev, const ScriptContext& ctx, ScriptEvent& se) {
    if (!ev.is_object() || !ev.contains("time")) return "needs a \"time\" of at least 0";
    if (!ev["time"].is_number()) {
        // Picks the article for the JSON type name: "an array" and "an object", but "a string".
        const std::string type = ev["time"].type_name();
        return "time: expected a number of seconds, got " +
               std::string(type[0] == 'a' || type[0] == 'o' ? "an " : "a ") + type;
    }
    if (ev["time"].get<double>() < 0) return "needs a \"time\" of at least 0";
    // With "time" known to be present, a size of 2 leaves one other key: {"time": 1, "focus":
    // true} passes, while a third key or a lone "time" fails. The loop below therefore sets the
    // kind once.
    if (ev.size() != 2) return "needs exactly one key naming its kind beside \"time\"";
    se.time = ev["time"].get<double>();
    for (auto& [k, v] : ev.items()) {
        if (k == "time") continue;
        auto it = Readers().find(k);
        if (it == Readers().end()) return "unknown kind \"" + k + "\"";
        ScriptContext c = ctx;
        if (auto e = it->second(v, c, se.apply); !e.empty()) return k + ": " + e;
        se.kind = k;
    }
    return {};
}

}  // namespace

// All or nothing: events_ and next_ change only after every event has been read, so a failed load
// keeps the previous script and its position. A script without "events" loads as an empty one.
std::string InputScript::LoadJson(const Json& script, const std::string& fileName,
                                  const std::filesystem::path& folder) {
    if (!script.is_object()) return fileName + ": " + ExpectedType("an object", script);
    for (auto& [k, _] : script.items())
        if (k != "events") return fileName + ": unknown key \"" + k + "\"";
    std::vector<ScriptEvent> events;
    // Every bad event is reported, up to a limit, so that one run shows them all.
    constexpr size_t kMaxErrors = 20;
    std::vector<std::string> errors;
    if (script.contains("events")) {
        const Json& list = script["events"];
        if (!list.is_array()) return fileName + ": events: " + ExpectedType("a list", list);
        for (size_t i = 0; i < list.size() && errors.size() < kMaxErrors; ++i) {
            ScriptEvent se;
            if (auto e = ReadEvent(list[i], ScriptContext{fileName, folder, i}, se); !e.empty())
                errors.push_back(fileName + ": event " + std::to_string(i) + ": " + e);
            else
                events.push_back(std::move(se));
        }
    }
    if (!errors.empty()) {
        std::string all;
        for (auto& e : errors) all += (all.empty() ? "" : "\n") + e;
        if (errors.size() >= kMaxErrors)
            all += "\n" + fileName + ": stopped after " + std::to_string(kMaxErrors) + " errors";
        return all;
    }
    // Stable, so events with equal times run in file order; ApplyDue relies on the ascending times
    // to stop at the first event not yet due.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.time < b.time; });
    events_ = std::move(events);
    next_ = 0;
    return {};
}

// Call this before ApplyDue, which leaves apply set on the events it has run; in the reverse order
// an event could be applied twice.
void InputScript::ApplyBeforeStart(World& world) {
    for (auto& e : events_)
        if (e.time == 0 && BeforeStartKinds().count(e.kind) && e.apply) {
            e.apply(world);
            e.apply = nullptr;  // done; ApplyDue skips it
        }
}

void InputScript::ApplyDue(World& world) {
    const double now = world.GetTime().realtimeSinceStartup;
    // The small slack absorbs rounding: a clock at 0.9999999999999999 after ten steps of 0.1 still
    // releases an event at 1.0. With now at 0.5 and events at 0.1, 0.5 and 0.8, the first two run
    // in this call and next_ stops at 2.
    while (next_ < events_.size() && events_[next_].time <= now + 1e-9) {
        // Advanced before the action runs, so an action that leads back into ApplyDue continues
        // with the next event instead of repeating itself.
        ScriptEvent& e = events_[next_++];
        if (e.apply) e.apply(world);
    }
}

}  // namespace engine
