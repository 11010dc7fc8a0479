/*
 * Loads a scene into a world, steps it a fixed number of frames and writes what happens as text
 * and, if asked, as JSON lines. Options are parsed and range-checked first. Run then hooks in the
 * trace, opens preferences, settings, script and scene, and checks watches and script references
 * before the first frame. Helpers report failure as a text that is empty on success, and Run turns
 * it into an exit status. Listing and describing types need only the registry; readable type names
 * are derived from demangled C++ ones.
 */
#include "apps/runner.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>

#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/files/input_script.h"
#include "engine/files/scene_file.h"
#include "engine/input/input.h"
#include "engine/services/settings.h"
#include "engine/state_machines/state_machine.h"

namespace runner {

// Repeats defaults and limits that live elsewhere: the range of dt, the search orders of
// DefaultPrefsFile and SettingsFolder, and Run's exit statuses. A change to one of those has to be
// made here by hand.
std::string Usage() {
    return "usage: hollowlight-run SCENE [options]\n"
           "       hollowlight-run --list-types | --describe TYPE\n"
           "  SCENE                 the scene file (JSON) to load\n"
           "  --input SCRIPT        an input script (JSON) of timed input to play\n"
           "  --seconds S           how long to run, in real seconds (default 10)\n"
           "  --dt D                the fixed frame time in seconds (default 1/60; 0.00001 to 10)\n"
           "  --prefs FILE          the preference store's file (default: hollowlight/prefs.json\n"
           "                        in $XDG_DATA_HOME, else ~/.local/share; created when missing)\n"
           "  --seed N              the seed of the world's random generator, 0 to 2^64-1\n"
           "                        (default 12345)\n"
           "  --config DIR          the settings folder (default: config in the working\n"
           "                        directory, else config beside the scene's folder)\n"
           "  --trace FILE          also write the trace as JSON lines, with one line per frame\n"
           "                        for each watched field\n"
           "  --watch PATH.TYPE.FIELD\n"
           "                        watch a field each frame in the trace file, e.g.\n"
           "                        Player.Transform.position or Player.StateMachine:Motion.Landed\n"
           "                        (repeatable; needs --trace)\n"
           "  --strict              fail the run when an error was logged while it ran\n"
           "  --list-types          list every component, action and asset type a scene can name\n"
           "  --describe TYPE       print a type's fields with their defaults, its entries and,\n"
           "                        for an action, its parameters and events\n"
           "  --help                this text\n"
           "Options take their value as --seconds 1 or --seconds=1.\n"
           "Exit status: 0 when the scene ran; 1, with the error on standard error, when a file\n"
           "could not be read or loaded, or with --strict when an error was logged; 2 for bad\n"
           "options.\n";
}

// A variable set to the empty string counts as unset. With HOME=/home/u and no XDG_DATA_HOME the
// result is /home/u/.local/share/hollowlight/prefs.json; with neither, the temporary directory
// serves as the base.
std::string DefaultPrefsFile() {
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::filesystem::path(h) / ".local/share";
    else
        base = std::filesystem::temp_directory_path();
    return (base / "hollowlight" / "prefs.json").string();
}

std::string SettingsFolder(const std::string& scene) {
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as no folder instead of
    // throwing.
    if (std::filesystem::is_directory("config", ec)) return "config";
    // Goes up two levels, from the file to its folder and on to that folder's parent:
    // data/scenes/a.json gives data/config.
    const auto beside = std::filesystem::path(scene).parent_path().parent_path() / "config";
    // A bare file name has no folder, and its path would come out as plain config again, which was
    // tried above.
    if (!std::filesystem::path(scene).parent_path().empty() && std::filesystem::is_directory(beside, ec))
        return beside.string();
    // Empty means none was found; Run then warns and goes on without settings.
    return {};
}

namespace {

// Frames a run may take: about 19 days at 60 frames a second.
constexpr double kMaxFrames = 1e8;
// ParseOptions and Run both hold dt to this range, so Options that were filled in without the
// parser are covered too.
constexpr double kMinDt = 1e-5, kMaxDt = 10;

// Writes out only on success, so a refused value leaves the default in place. "12x" fails on the
// leftover character, "1e999" on ERANGE and "inf" on the finiteness test.
std::string ReadNumber(const std::string& option, const std::string& text, double& out) {
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str() || *end || errno == ERANGE || !std::isfinite(v))
        return option + ": not a valid number: " + text;
    out = v;
    return {};
}

}  // namespace

// Returns the first complaint, or empty when the options are usable. Settings that were not given
// keep the values out came in with, and the frame limits below are worked out from those. After an
// error out may be partly filled.
std::string ParseOptions(int argc, const char* const* argv, Options& out) {
    CLI::App app("hollowlight-run");
    app.set_help_flag();  // Usage() is the help
    std::vector<std::string> scenes;
    // Numbers are taken as text and converted below, so that the messages can quote what was
    // typed.
    std::string seconds, dt, seed;
    // Can be registered because the library's own help flag is gone; this one sets a bool instead
    // of ending the parse with an exception.
    app.add_flag("-h,--help", out.help);
    app.add_flag("--list-types", out.listTypes);
    app.add_option("--describe", out.describe);
    app.add_option("--input", out.input);
    app.add_option("--seconds", seconds);
    app.add_option("--dt", dt);
    app.add_option("--prefs", out.prefs);
    app.add_option("--seed", seed);
    app.add_option("--trace", out.trace);
    app.add_option("--config", out.config);
    // One value for each --watch. Otherwise a vector option goes on to take the words after it,
    // and in "--watch A.Transform.position scene.json" the scene would become a second watch.
    app.add_option("--watch", out.watches)->allow_extra_args(false);
    app.add_flag("--strict", out.strict);
    // Collected as a list so that a second scene gets the message below instead of the parser's
    // own.
    app.add_option("scene", scenes);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return e.what();
    }
    if (!seconds.empty()) {
        if (auto e = ReadNumber("--seconds", seconds, out.seconds); !e.empty()) return e;
        // Zero is allowed: the scene is loaded and checked, but no frame runs.
        if (out.seconds < 0) return "--seconds: not a valid number: " + seconds + " (expected at least 0)";
    }
    if (!dt.empty()) {
        if (auto e = ReadNumber("--dt", dt, out.dt); !e.empty()) return e;
        if (out.dt < kMinDt || out.dt > kMaxDt)
            return "--dt: not a valid number: " + dt + " (expected 0.00001 to 10 seconds)";
    }
    if (!seed.empty()) {
        char* end = nullptr;
        errno = 0;
        // ERANGE catches what the digit test lets through: 18446744073709551616 is all digits but
        // one too large.
        const unsigned long long v = std::strtoull(seed.c_str(), &end, 10);
        // strtoull reads "-1" as the largest value; a seed is never negative.
        if (seed.find_first_not_of("0123456789") != std::string::npos || *end || errno == ERANGE)
            return "--seed: not a valid number: " + seed + " (expected an integer from 0 to 18446744073709551615)";
        out.seed = v;
    }
    // Rounded as in Run, so the limits are judged on the frames that will really run. 10 seconds
    // at 1/60 give 600; 0.008 seconds give 0.48, which rounds to 0 and is refused below.
    const double frames = std::round(out.seconds / out.dt);
    // As given, or the default: to_string would spell 1e300 out in three hundred digits.
    const std::string secondsText = seconds.empty() ? std::to_string(out.seconds) : seconds;
    const std::string dtText = dt.empty() ? "1/60" : dt;
    if (frames > kMaxFrames)
        return "--seconds " + secondsText + " at --dt " + dtText + " would run more than 100000000 frames";
    if (out.seconds > 0 && frames < 1)
        return "--seconds " + secondsText + " is shorter than half a frame of --dt " + dtText + ": no frame would run";
    if (!out.watches.empty() && out.trace.empty())
        return "--watch needs --trace: watched fields are written to the trace file";
    if (scenes.size() > 1) return "only one scene may be given";
    if (!scenes.empty()) out.scene = scenes.front();
    // Help, listing and description need no scene. As this test comes last, a bad number is
    // reported even beside --help.
    if (!out.help && !out.listTypes && out.describe.empty() && out.scene.empty()) return "no scene given";
    return {};
}

namespace {

// A watched field, resolved once after the scene loads so that frames only read it.
struct Watch {
    // Kept as typed, since it labels the trace records and the error messages.
    std::string spec;
    std::string path;
    std::string type;
    // What follows the colon in TYPE; when empty, the machine that GetComponent returns is taken.
    std::string machine;
    std::string field;

    // A watch fills either this and info, or the state machine members below; ReadWatch tells the
    // two apart by info.
    engine::Ref<engine::Component> component;
    const engine::FieldInfo* info = nullptr;
    engine::Ref<engine::StateMachine> stateMachine;
    // Points into the machine's variables and may be used only while revision still equals theirs.
    engine::Variable* variable = nullptr;
    uint64_t revision = 0;
    // Set when the field is "state" and no variable has that name; the active state's name is then
    // the watched value.
    bool state = false;
};

// Splits from the right, so dots in the object's path do no harm: "A.b.Transform.position" gives
// path "A.b", type "Transform" and field "position". "Player.StateMachine:Motion.Landed" gives
// machine "Motion" and field "Landed".
std::string ParseWatch(const std::string& spec, Watch& w) {
    w.spec = spec;
    size_t last = spec.rfind('.');
    // Position 0 is refused here because the next search starts at last - 1, which would wrap
    // round to the largest size_t.
    if (last == std::string::npos || last == 0) return "--watch " + spec + ": expected PATH.TYPE.FIELD";
    size_t mid = spec.rfind('.', last - 1);
    if (mid == std::string::npos || mid == 0) return "--watch " + spec + ": expected PATH.TYPE.FIELD";
    w.path = spec.substr(0, mid);
    w.type = spec.substr(mid + 1, last - mid - 1);
    w.field = spec.substr(last + 1);
    if (auto colon = w.type.find(':'); colon != std::string::npos) {
        w.machine = w.type.substr(colon + 1);
        w.type = w.type.substr(0, colon);
    }
    return {};
}

// Needs the loaded scene. Fills one half of w and returns empty, or returns a message that names
// the part of the watch that did not match.
std::string ResolveWatch(engine::World& world, Watch& w) {
    const std::string at = "--watch " + w.spec + ": ";
    engine::SceneObject* o = world.FindAny(w.path);
    if (!o) return at + "no object \"" + w.path + "\"";
    if (w.type == "StateMachine") {
        engine::StateMachine* m =
            w.machine.empty() ? o->GetComponent<engine::StateMachine>() : engine::StateMachine::Find(*o, w.machine);
        if (!m) {
            if (w.machine.empty()) return at + "no state machine on \"" + w.path + "\"";
            return at + "no state machine \"" + w.machine + "\" on \"" + w.path + "\"";
        }
        w.stateMachine = m;
        w.variable = m->Variables().Find(w.field);
        w.revision = m->Variables().Revision();
        // A variable called "state" takes precedence over the active state's name.
        w.state = !w.variable && w.field == "state";
        if (!w.variable && !w.state)
            return at + "state machine \"" + std::string(m->Name()) + "\" has no variable \"" + w.field + "\"";
        return {};
    }
    engine::Component* c = w.type == "Transform" ? &o->GetTransform() : o->GetComponent(w.type);
    if (!c) {
        // Only the wording depends on this: a name the registry does not know is told apart from a
        // type that this object lacks.
        if (!engine::Types().Find(w.type)) return at + "unknown component type \"" + w.type + "\"";
        return at + "no " + w.type + " on \"" + w.path + "\"";
    }
    const engine::TypeInfo* type = c->Type();
    w.info = type ? type->FindField(w.field) : nullptr;
    // A field without writeTo cannot be turned into JSON, so it is refused like one that does not
    // exist.
    if (!w.info || !w.info->writeTo) return at + w.type + " has no field \"" + w.field + "\"";
    w.component = c;
    return {};
}

// Gives null once the component or machine is gone, so a watch still yields one record a frame
// instead of ending the run.
engine::Json ReadWatch(Watch& w) {
    if (w.info) return w.component ? w.info->Write(*w.component) : engine::Json(nullptr);
    engine::StateMachine* m = w.stateMachine.get();
    if (!m) return nullptr;
    if (w.state) return std::string(m->ActiveStateName());
    // A variable found once stays valid until the machine's variables change.
    if (m->Variables().Revision() != w.revision) {
        // May come back null when the variable was removed; null is then written until a later
        // revision brings it back.
        w.variable = m->Variables().Find(w.field);
        w.revision = m->Variables().Revision();
    }
    const engine::Variable* v = w.variable;
    if (!v) return nullptr;
    // An array's contents are in items and not in value, so they are converted one by one.
    if (v->type != engine::VarType::Array) return engine::ValueToJson(v->value);
    engine::Json items = engine::Json::array();
    for (auto& item : v->items) items.push_back(engine::ValueToJson(item));
    return items;
}

using Ordered = nlohmann::ordered_json;

// Stamps what the engine reports with the world's frame and time, writes it as a text line and,
// when a trace file is open, as a JSON line too. Watched values go to the JSON stream alone. The
// engine is given a plain pointer to this object, so it must be unhooked from the log before it is
// destroyed.
class Trace final : public engine::LogSink, public engine::TraceSink {
public:
    Trace(engine::World& w, std::ostream& out, std::ostream* json) : world_(w), out_(out), json_(json) {}

    void OnLog(engine::LogLevel level, std::string_view text) override {
        // Errors are counted as they pass, because the total decides the exit status under
        // --strict.
        if (level == engine::LogLevel::Error) ++errors_;
        Line() << engine::LogLevelName(level) << ": " << text << "\n";
        if (json_) Json("log", Ordered{{"level", engine::LogLevelName(level)}, {"text", std::string(text)}});
    }
    void OnEvent(const engine::StateMachine& m, std::string_view event) override {
        Line() << "event " << m.Owner().Path() << " [" << m.Name() << "] " << event << "\n";
        if (json_)
            Json("event", Ordered{{"object", m.Owner().Path()}, {"machine", m.Name()}, {"name", std::string(event)}});
    }
    // An empty from means that the machine is entering its first state: the text shows "(start)",
    // while the JSON keeps the empty string.
    void OnTransition(const engine::StateMachine& m, std::string_view from, std::string_view to) override {
        Line() << "transition " << m.Owner().Path() << " [" << m.Name() << "] "
               << (from.empty() ? std::string_view("(start)") : from) << " -> " << to << "\n";
        if (json_)
            Json("transition", Ordered{{"object", m.Owner().Path()},
                                       {"machine", m.Name()},
                                       {"from", std::string(from)},
                                       {"to", std::string(to)}});
    }
    void OnService(const engine::Json& call) override {
        Line() << "service " << call.dump() << "\n";
        if (json_) Json("service", call);
    }
    void OnWatch(const std::string& path, const engine::Json& value) {
        if (json_) Json("watch", Ordered{{"path", path}, {"value", value}});
    }
    int Errors() const { return errors_; }

private:
    // Writes the start of a line, such as "[60 1.000] " for frame 60 at one second, and hands back
    // the stream for the rest.
    std::ostream& Line() {
        const auto& t = world_.GetTime();
        out_ << "[" << t.frameCount << " " << std::fixed << std::setprecision(3) << t.time << "] ";
        // Ends fixed notation, so that it does not carry over to numbers written to the same
        // stream later.
        out_.unsetf(std::ios::floatfield);
        return out_;
    }
    // Keys in the order that the trace format lists them.
    void Json(const char* kind, const nlohmann::ordered_json& extra) {
        const auto& t = world_.GetTime();
        nlohmann::ordered_json j = {
            {"frame", t.frameCount}, {"time", t.time}, {"real", t.realtimeSinceStartup}, {"kind", kind}};
        // Assignment replaces an existing key, so extra must not use "frame", "time", "real" or
        // "kind".
        for (auto& [k, v] : extra.items()) j[k] = v;
        *json_ << j.dump() << "\n";
    }
    // Copies into the ordered type first, so that the four fixed keys lead the line and the call's
    // own follow.
    void Json(const char* kind, const engine::Json& extra) {
        nlohmann::ordered_json ordered;
        for (auto& [k, v] : extra.items()) ordered[k] = v;
        Json(kind, ordered);
    }

    engine::World& world_;
    std::ostream& out_;
    // Null when no trace file was asked for; the text output does not depend on it.
    std::ostream* json_;
    int errors_ = 0;
};

// Why a file the runner was given cannot be read, or empty. Stated before reading, so that a FIFO
// never blocks the run.
std::string Unreadable(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return file + ": cannot be read: " + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return file + ": cannot be read: is a directory";
    if (!S_ISREG(st.st_mode)) return file + ": cannot be read: not a regular file";
    // Opening it briefly finds what stat does not tell: a regular file that this process has no
    // permission to read.
    if (std::ifstream in(file); !in) return file + ": cannot be read: " + std::strerror(errno);
    return {};
}

// The references of an input script's events, checked against the loaded scene before the first
// frame. Events from the first `load` on may name the next scene's objects and are not checked.
std::vector<std::string> CheckScript(engine::World& world, const std::string& file, const engine::Json& script,
                                     double end) {
    std::vector<std::string> problems;
    // Only the outer shape is tested here. The events are then indexed without tests, which relies
    // on Run having stopped already if script.Load refused the same file.
    if (!script.is_object() || !script.contains("events") || !script["events"].is_array()) return problems;
    const engine::Json& events = script["events"];
    size_t late = 0, firstLate = 0;
    // The slack of 1e-9 keeps an event at exactly the run's end from counting as late through
    // rounding. The index is stored only when late was still 0, so it stays with the first late
    // event in the list.
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i]["time"].get<double>() > end + 1e-9 && late++ == 0) firstLate = i;
    if (late > 0) {
        std::ostringstream s;
        s << "warning: " << file << ": ";
        if (late == 1)
            s << "event " << firstLate << " at " << events[firstLate]["time"].get<double>() << " s comes";
        else
            s << late << " events, from event " << firstLate << " at " << events[firstLate]["time"].get<double>()
              << " s, come";
        s << " after the run's end at " << end << " s and " << (late == 1 ? "does" : "do") << " not play";
        problems.push_back(s.str());
    }
    // Stays infinite when no event loads a scene, and the comparison with it below then skips
    // nothing.
    double firstLoad = std::numeric_limits<double>::infinity();
    for (auto& ev : events)
        if (ev.contains("load")) firstLoad = std::min(firstLoad, ev["time"].get<double>());
    // Leaves its complaint in missing when it returns null, so callers need no message of their
    // own.
    auto object = [&](const engine::Json& j, std::string& missing) -> engine::SceneObject* {
        const std::string path = j["object"].get<std::string>();
        engine::SceneObject* o = world.FindAny(path);
        if (!o) missing = "no object \"" + path + "\"";
        return o;
    };
    for (size_t i = 0; i < events.size(); ++i) {
        const engine::Json& ev = events[i];
        const double time = ev["time"].get<double>();
        const std::string at = file + ": event " + std::to_string(i) + ": ";
        // Late events were summed up in the warning and are not reported one by one.
        if (time > end + 1e-9) continue;
        // Also skips events at the same instant as the first load, and the load itself.
        if (time >= firstLoad) continue;
        std::string missing;
        if (ev.contains("call")) {
            const engine::Json& c = ev["call"];
            engine::SceneObject* o = object(c, missing);
            const engine::TypeInfo* type = engine::Types().Find(c["component"].get<std::string>());
            const engine::EntryInfo* entry = type ? type->FindEntry(c["entry"].get<std::string>()) : nullptr;
            if (o && type && entry) {
                if (!o->GetComponent(*type)) {
                    missing = "no " + type->name + " on \"" + o->Path() + "\"";
                } else {
                    engine::LoadContext ctx;
                    ctx.world = &world;
                    ctx.findObject = [&world](std::string_view p) { return world.FindAny(p); };
                    engine::Value v;
                    // The conversion is a trial: the value is dropped and only the error text
                    // counts. An absent argument is tried as null, so an entry that needs one can
                    // complain before the run starts.
                    const engine::Json arg = c.contains("arg") ? c["arg"] : engine::Json(nullptr);
                    if (auto e = engine::ArgFromJson(entry->arg, arg, ctx, v); !e.empty())
                        missing = "call " + type->name + "." + entry->name + ": argument: " + e;
                }
            }
        } else if (ev.contains("send")) {
            const engine::Json& c = ev["send"];
            if (engine::SceneObject* o = object(c, missing)) {
                const std::string machine = c["machine"].get<std::string>();
                if (!engine::StateMachine::Find(*o, machine))
                    missing = "no state machine \"" + machine + "\" on \"" + o->Path() + "\"";
            }
        } else if (ev.contains("place")) {
            // Called only for what it leaves in missing; the object itself is not needed.
            object(ev["place"], missing);
        } else if (ev.contains("pointer")) {
            object(ev["pointer"], missing);
        } else if (ev.contains("action")) {
            const std::string name = ev["action"]["name"].get<std::string>();
            if (!engine::InputSystem::Of(world).FindAction(name)) missing = "no input action \"" + name + "\"";
        }
        // An event adds at most one problem, which reads like: in.json: event 3: no object "Door".
        // Events are counted from 0.
        if (!missing.empty()) problems.push_back(at + missing);
    }
    return problems;
}

// A member's type as a scene writer reads it: "float", "list of string", "reference to Camera".
std::string TypeName(std::string_view t);

// Splits at commas that stand outside brackets: "float, std::map<int, bool>" gives two entries and
// not three. Round brackets count as well, for function types and casts in the arguments. Empty
// input gives one empty entry.
std::vector<std::string> TemplateArgs(std::string_view args) {
    std::vector<std::string> out;
    int depth = 0;
    size_t from = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == '<' || args[i] == '(')
            ++depth;
        else if (args[i] == '>' || args[i] == ')')
            --depth;
        else if (args[i] == ',' && depth == 0) {
            out.emplace_back(args.substr(from, i - from));
            from = i + 1;
        }
    }
    out.emplace_back(args.substr(from));
    for (auto& a : out) {
        while (!a.empty() && a.front() == ' ') a.erase(0, 1);
        while (!a.empty() && a.back() == ' ') a.pop_back();
    }
    return out;
}

// Takes the name apart at its outermost template and calls itself on the arguments:
// std::vector<engine::Ref<engine::Camera>> becomes "list of reference to Camera". A template
// without a phrase here keeps its short name, with its arguments in angle brackets.
std::string TypeName(std::string_view t) {
    const size_t open = t.find('<');
    std::string base(t.substr(0, open));
    std::vector<std::string> args;
    if (open != std::string_view::npos && t.back() == '>') args = TemplateArgs(t.substr(open + 1, t.size() - open - 2));
    // The glm tests need the namespace, as a bare "vec" could be some other type.
    const std::string qualified = base;
    // Cutting at the last "::" also removes inline namespaces, so std::__cxx11::basic_string is
    // matched as basic_string.
    if (auto colon = base.rfind("::"); colon != std::string::npos) base = base.substr(colon + 2);
    if (base == "basic_string" || base == "basic_string_view") return "string";
    // The arguments are length, then element type: 3 and float give "vec3", 3 and int "ivec3", 3
    // and double "double vec3".
    if (qualified == "glm::vec" && args.size() >= 2)
        return (args[1] == "float" ? "" : args[1] == "int" ? "i" : args[1] + " ") + std::string("vec") + args[0];
    if (qualified == "glm::qua") return "quaternion";
    // Only the element type is used, which keeps the allocator out of the text.
    if (base == "vector" && !args.empty()) return "list of " + TypeName(args[0]);
    if (base == "array" && args.size() == 2) return args[1] + " × " + TypeName(args[0]);
    if (base == "optional" && !args.empty()) return TypeName(args[0]) + " or null";
    if (base == "Ref" && !args.empty()) return "reference to " + TypeName(args[0]);
    if (base == "Param" && !args.empty()) return TypeName(args[0]) + " parameter";
    if (base == "EventParam") return "event";
    if (args.empty()) return base;
    std::string out = base + "<";
    for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + TypeName(args[i]);
    return out + ">";
}

std::string TypeName(const std::type_index& type) {
    int status = 0;
    // The demangler returns memory from malloc, hence std::free as the deleter. When it fails, the
    // raw type name is used in its place.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return TypeName(std::string_view(status == 0 && name ? name.get() : type.name()));
}

// A default as a scene writes it: the engine's numbers are floats, so 2.2 rather than the double
// nearest to the float nearest to 2.2.
std::string DefaultText(const engine::Json& j) {
    if (j.is_number_float()) {
        char buf[32];
        // Without a precision argument, to_chars gives the shortest text that reads back as the
        // same float.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(j.get<double>()));
        std::string text = ec == std::errc() ? std::string(buf, end) : j.dump();
        // A whole number gets ".0" so that it still reads as a float: "3" becomes "3.0". "1e+20"
        // is left alone because of its e, and "inf" because of its letters.
        return text.find_first_of(".e") == std::string::npos &&
                       text.find_first_not_of("-0123456789") == std::string::npos
                   ? text + ".0"
                   : text;
    }
    if (j.is_array()) {
        std::string out = "[";
        for (size_t i = 0; i < j.size(); ++i) out += (i ? ", " : "") + DefaultText(j[i]);
        return out + "]";
    }
    if (j.is_object()) {
        std::string out = "{";
        for (auto& [k, v] : j.items())
            out += (out.size() > 1 ? ", " : "") + engine::Json(k).dump() + ": " + DefaultText(v);
        return out + "}";
    }
    return j.dump();
}

const char* ArgName(engine::ArgKind kind) {
    switch (kind) {
        case engine::ArgKind::None:
            return "";
        case engine::ArgKind::Bool:
            return "bool";
        case engine::ArgKind::Int:
            return "int";
        case engine::ArgKind::Float:
            return "float";
        case engine::ArgKind::String:
            return "string";
        case engine::ArgKind::Object:
            return "object";
        case engine::ArgKind::Vector2:
            return "float, float";
    }
    // Reached only by a value outside the enum. Having no default case lets compilers warn when a
    // new kind is not handled.
    return "";
}

const char* KindName(engine::TypeKind kind) {
    switch (kind) {
        case engine::TypeKind::Component:
            return "component";
        case engine::TypeKind::Action:
            return "action";
        case engine::TypeKind::Asset:
            return "asset";
    }
    return "";
}

}  // namespace

// Run has already registered the types when it calls this, so RegisterAllTypes has to bear being
// repeated.
void ListTypes(std::ostream& out) {
    RegisterAllTypes();
    std::vector<const engine::TypeInfo*> types;
    for (auto& t : engine::Types().All()) types.push_back(t.get());
    // Groups by kind in the enum's order, then by name, so the list does not depend on the order
    // of registration.
    std::stable_sort(types.begin(), types.end(),
                     [](auto* a, auto* b) { return a->kind != b->kind ? a->kind < b->kind : a->name < b->name; });
    for (auto* t : types) out << KindName(t->kind) << " " << t->name << "\n";
}

// Returns 2 for an unknown name, as for other bad options, and 0 otherwise.
int Describe(const std::string& typeName, std::ostream& out, std::ostream& err) {
    RegisterAllTypes();
    const engine::TypeInfo* type = engine::Types().Find(typeName);
    if (!type) {
        err << "no type \"" << typeName << "\"; --list-types lists them\n";
        return 2;
    }
    // Defaults are read from a fresh instance: a component on an object that never wakes.
    engine::World world;
    std::vector<engine::SceneObject*> staged;
    // Declared after the world, so an action or asset made below is destroyed before the world is.
    std::unique_ptr<engine::Reflected> owned;
    engine::Reflected* instance = nullptr;
    // A type whose factory is not set leaves instance null, and its fields are then listed without
    // defaults.
    if (type->kind == engine::TypeKind::Component && type->addComponent) {
        staged.push_back(&world.CreateStagedObject("Described", nullptr));
        instance = type->addComponent(*staged.back());
    } else if (type->kind == engine::TypeKind::Action && type->createAction) {
        auto action = type->createAction();
        // Comes before the fields are read, because what is printed is what Reset leaves in them.
        action->Reset();
        owned = std::move(action);
        instance = owned.get();
    } else if (type->kind == engine::TypeKind::Asset && type->createAsset) {
        owned = type->createAsset();
        instance = owned.get();
    }
    out << KindName(type->kind) << " " << type->name << "\n";
    if (type->customLoad) out << "  its \"fields\" are read as a whole: see docs/formats.md\n";
    std::vector<const engine::FieldInfo*> events, values;
    // Events are recognised by the word that TypeName returns for them, so changing that word
    // would move them in among the values.
    for (auto& f : type->fields) (TypeName(f.type) == "event" ? events : values).push_back(&f);
    auto field = [&](const engine::FieldInfo& f) {
        out << "  " << f.name << ": " << TypeName(f.type);
        if (instance && f.writeTo) {
            std::string value = DefaultText(f.Write(*instance));
            // 97 characters and three dots, so a long list takes at most 100.
            if (value.size() > 100) value = value.substr(0, 97) + "...";
            out << " = " << value;
        }
        out << "\n";
    };
    const bool action = type->kind == engine::TypeKind::Action;
    if (!values.empty()) out << (action ? "parameters:\n" : "fields:\n");
    for (auto* f : values) field(*f);
    if (!events.empty()) out << "events:\n";
    for (auto* f : events) field(*f);
    if (!type->entries.empty()) out << "entries:\n";
    for (auto& e : type->entries) out << "  " << e.name << "(" << ArgName(e.arg) << ")\n";
    // Comes last because instance points into the staged object and must not be used once it is
    // discarded.
    if (!staged.empty()) world.DiscardStaged(staged);
    return 0;
}

// Returns the exit status that Usage describes: 2 for options that make no sense, 1 for files or,
// under strict, for logged errors. It does not look at options.help, which is left to the caller.
// Watches are parsed before any file is opened, but can be matched to objects only once the scene
// has loaded.
int Run(const Options& options, std::ostream& out, std::ostream& err) {
    RegisterAllTypes();
    if (options.listTypes) {
        ListTypes(out);
        return 0;
    }
    if (!options.describe.empty()) return Describe(options.describe, out, err);
    std::vector<Watch> watches;
    for (auto& spec : options.watches) {
        Watch w;
        if (auto e = ParseWatch(spec, w); !e.empty()) {
            err << e << "\n";
            return 2;
        }
        watches.push_back(w);
    }
    // Done before the trace file is opened, as that empties it: a mistyped scene name leaves an
    // earlier trace as it was.
    for (const std::string* file : {&options.scene, &options.input}) {
        if (file->empty()) continue;
        if (auto e = Unreadable(*file); !e.empty()) {
            err << e << "\n";
            return 1;
        }
    }
    std::unique_ptr<std::ofstream> traceFile;
    if (!options.trace.empty()) {
        traceFile = std::make_unique<std::ofstream>(options.trace, std::ios::trunc);
        if (!*traceFile) {
            err << options.trace << ": cannot be written: " << std::strerror(errno) << "\n";
            return 1;
        }
    }

    engine::WorldSettings settings;
    settings.seed = options.seed;
    engine::World world(settings);
    Trace trace(world, out, traceFile.get());
    // The trace prints log messages to out itself, so console logging would show them a second
    // time.
    engine::SetConsoleLog(false);
    engine::AddLogSink(&trace);
    world.AddTraceSink(&trace);
    // Takes the trace off the log on each return below. Its object is declared after trace and so
    // destroyed before it, which keeps the log from holding a pointer to a dead sink.
    struct Unhook {
        Trace* t;
        ~Unhook() { engine::RemoveLogSink(t); }
    } unhook{&trace};

    std::string prefsFile = options.prefs.empty() ? DefaultPrefsFile() : options.prefs;
    // Not fatal, but the trace is already listening and counts the error, so the run fails under
    // --strict.
    if (auto e = world.Prefs().Open(prefsFile); !e.empty()) engine::LogError("{}", e);

    // A folder that was asked for must load; without one, a checkout's own config/ is used.
    const std::string config = options.config.empty() ? SettingsFolder(options.scene) : options.config;
    if (config.empty()) {
        // A warning is not counted as an error, so a run without settings can still pass under
        // --strict.
        engine::LogWarning("No settings folder (config/) found; the games service's identifiers are empty");
    } else if (auto e = engine::LoadSettings(config); !e.empty()) {
        err << e << "\n";
        return 1;
    }

    engine::InputScript script;
    engine::Json scriptJson;
    if (!options.input.empty()) {
        if (auto e = script.Load(options.input); !e.empty()) {
            err << e << "\n";
            return 1;
        }
        // Read again as plain JSON because CheckScript goes through the document's own events, not
        // the loaded script.
        engine::ReadJsonFile(options.input, scriptJson);
        script.ApplyBeforeStart(world);
    }
    if (auto e = engine::LoadScene(world, options.scene); !e.empty()) {
        err << e << "\n";
        return 1;
    }
    // Taken by reference, because the pointers found here are stored in the list and read again in
    // each frame.
    for (auto& w : watches) {
        if (auto e = ResolveWatch(world, w); !e.empty()) {
            err << e << "\n";
            return 2;
        }
    }
    const double frameCount = std::round(options.seconds / options.dt);
    // Written as negated ranges so that NaN, which fails such comparisons, is refused as well. A
    // dt of 0 is caught by the first range, whatever the division above gave.
    if (!(options.dt >= kMinDt && options.dt <= kMaxDt) || !(frameCount >= 0 && frameCount <= kMaxFrames)) {
        err << "--seconds and --dt give no run of 0 to 100000000 frames\n";
        return 2;
    }
    // At most 100000000 after the test above, which fits even a 32-bit long.
    const long frames = static_cast<long>(frameCount);
    const float dt = static_cast<float>(options.dt);
    if (!options.input.empty()) {
        std::vector<std::string> missing;
        // The end is worked out with the float dt that Step receives and not taken from
        // options.seconds: 600 frames of 1/60 as a float come to slightly more than 10 seconds.
        for (auto& problem : CheckScript(world, options.input, scriptJson, static_cast<double>(frames) * dt)) {
            // The prefix alone decides: a warning is printed and the run goes on, while the others
            // are gathered, so that all are shown before the run is refused.
            if (problem.rfind("warning: ", 0) == 0)
                err << problem << "\n";
            else
                missing.push_back(problem);
        }
        if (!missing.empty()) {
            for (auto& m : missing) err << m << "\n";
            return 1;
        }
    }
    // The file is created when missing, so a player finds it where the help says; only once the
    // scene has loaded, so that a failed run leaves nothing behind.
    std::error_code ec;
    if (!std::filesystem::exists(prefsFile, ec)) world.Prefs().Save();  // a failure is reported by the store
    // Handed over only after the checks, so nothing plays in a refused run. The move leaves script
    // unusable here.
    world.Module<engine::ScriptPlayer>().Play(std::move(script));

    // Counts frames instead of comparing times, so rounding in the summed dt can neither add nor
    // drop one.
    for (long i = 0; i < frames; ++i) {
        world.Step(dt);
        // Read after the step, so a record shows the value the frame ended with, under the world's
        // time at that point.
        for (auto& w : watches) trace.OnWatch(w.spec, ReadWatch(w));
    }
    // Includes errors from before the first frame, such as a preference store that would not open.
    if (trace.Errors() > 0)
        err << trace.Errors() << (trace.Errors() == 1 ? " error was" : " errors were")
            << " logged while the scene ran\n";
    if (options.strict && trace.Errors() > 0) return 1;
    return 0;
}

}  // namespace runner
