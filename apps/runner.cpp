#include "apps/runner.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>

#include "engine/input_script.h"
#include "engine/scene_file.h"
#include "engine/settings.h"
#include "engine/state_machine.h"

namespace runner {

std::string Usage() {
    return "usage: hollowlight-run SCENE [options]\n"
           "  SCENE                 the scene file (JSON) to load\n"
           "  --input SCRIPT        an input script (JSON) of timed input to play\n"
           "  --seconds S           how long to run, in real seconds (default 10)\n"
           "  --dt D                the fixed frame time in seconds (default 1/60)\n"
           "  --prefs FILE          the preference store's file (default: hollowlight/prefs.json\n"
           "                        in $XDG_DATA_HOME, else ~/.local/share; created when missing)\n"
           "  --seed N              the seed of the world's random generator (default 12345)\n"
           "  --config DIR          the settings folder (default: config in the working\n"
           "                        directory, else config beside the scene's folder)\n"
           "  --trace FILE          also write the trace as JSON lines, with one line per frame\n"
           "                        for each watched field\n"
           "  --watch PATH.TYPE.FIELD\n"
           "                        watch a field each frame, e.g. Player.Transform.position or\n"
           "                        Player.StateMachine:Motion.Landed (repeatable)\n"
           "  --help                this text\n"
           "Exit status: 0 when the scene ran; non-zero, with the error on standard error, when a\n"
           "file could not be read or loaded.\n";
}

std::string DefaultPrefsFile() {
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::filesystem::path(h) / ".local/share";
    else base = std::filesystem::temp_directory_path();
    return (base / "hollowlight" / "prefs.json").string();
}

std::string SettingsFolder(const std::string& scene) {
    std::error_code ec;
    if (std::filesystem::is_directory("config", ec)) return "config";
    const auto beside = std::filesystem::path(scene).parent_path().parent_path() / "config";
    if (!std::filesystem::path(scene).parent_path().empty() && std::filesystem::is_directory(beside, ec))
        return beside.string();
    return {};
}

std::string ParseOptions(int argc, const char* const* argv, Options& out) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& v) -> std::string {
            if (i + 1 >= argc) return a + " needs a value";
            v = argv[++i];
            return {};
        };
        auto number = [&](double& v, bool positive) -> std::string {
            std::string s;
            if (auto e = value(s); !e.empty()) return e;
            char* end = nullptr;
            v = std::strtod(s.c_str(), &end);
            if (end == s.c_str() || *end || !std::isfinite(v) || (positive ? v <= 0 : v < 0))
                return a + ": not a valid number: " + s;
            return {};
        };
        std::string e;
        if (a == "--help" || a == "-h") out.help = true;
        else if (a == "--input") e = value(out.input);
        else if (a == "--seconds") e = number(out.seconds, false);
        else if (a == "--dt") e = number(out.dt, true);
        else if (a == "--prefs") e = value(out.prefs);
        else if (a == "--trace") e = value(out.trace);
        else if (a == "--config") e = value(out.config);
        else if (a == "--seed") {
            std::string s;
            e = value(s);
            if (e.empty()) {
                char* end = nullptr;
                out.seed = std::strtoull(s.c_str(), &end, 10);
                if (s.empty() || *end) e = "--seed: not a valid number: " + s;
            }
        } else if (a == "--watch") {
            std::string w;
            e = value(w);
            if (e.empty()) out.watches.push_back(w);
        } else if (!a.empty() && a[0] == '-') e = "unknown option " + a;
        else if (out.scene.empty()) out.scene = a;
        else e = "only one scene may be given";
        if (!e.empty()) return e;
    }
    if (!out.help && out.scene.empty()) return "no scene given";
    return {};
}

namespace {

struct Watch {
    std::string spec;
    std::string path;
    std::string type;
    std::string machine;
    std::string field;
};

std::string ParseWatch(const std::string& spec, Watch& w) {
    w.spec = spec;
    size_t last = spec.rfind('.');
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

using Ordered = nlohmann::ordered_json;

class Trace final : public engine::LogSink, public engine::TraceSink {
public:
    Trace(engine::World& w, std::ostream& out, std::ostream* json) : world_(w), out_(out), json_(json) {}

    void OnLog(engine::LogLevel level, std::string_view text) override {
        Line() << engine::LogLevelName(level) << ": " << text << "\n";
        if (json_) Json("log", Ordered{{"level", engine::LogLevelName(level)}, {"text", std::string(text)}});
    }
    void OnEvent(const engine::StateMachine& m, std::string_view event) override {
        Line() << "event " << m.Owner().Path() << " [" << m.Name() << "] " << event << "\n";
        if (json_) Json("event", Ordered{{"object", m.Owner().Path()}, {"machine", m.Name()}, {"name", std::string(event)}});
    }
    void OnTransition(const engine::StateMachine& m, std::string_view from, std::string_view to) override {
        Line() << "transition " << m.Owner().Path() << " [" << m.Name() << "] "
               << (from.empty() ? std::string_view("(start)") : from) << " -> " << to << "\n";
        if (json_)
            Json("transition", Ordered{{"object", m.Owner().Path()}, {"machine", m.Name()}, {"from", std::string(from)},
                                       {"to", std::string(to)}});
    }
    void OnService(const engine::Json& call) override {
        Line() << "service " << call.dump() << "\n";
        if (json_) Json("service", call);
    }
    void OnWatch(const std::string& path, const engine::Json& value) {
        if (json_) Json("watch", Ordered{{"path", path}, {"value", value}});
    }

private:
    std::ostream& Line() {
        const auto& t = world_.GetTime();
        out_ << "[" << t.frameCount << " " << std::fixed << std::setprecision(3) << t.time << "] ";
        out_.unsetf(std::ios::floatfield);
        return out_;
    }
    // Keys in the order that the trace format lists them.
    void Json(const char* kind, const nlohmann::ordered_json& extra) {
        const auto& t = world_.GetTime();
        nlohmann::ordered_json j = {{"frame", t.frameCount}, {"time", t.time}, {"real", t.realtimeSinceStartup}, {"kind", kind}};
        for (auto& [k, v] : extra.items()) j[k] = v;
        *json_ << j.dump() << "\n";
    }
    void Json(const char* kind, const engine::Json& extra) {
        nlohmann::ordered_json ordered;
        for (auto& [k, v] : extra.items()) ordered[k] = v;
        Json(kind, ordered);
    }

    engine::World& world_;
    std::ostream& out_;
    std::ostream* json_;
};

engine::Json ReadWatch(engine::World& world, const Watch& w) {
    engine::SceneObject* o = world.FindAny(w.path);
    if (!o) return nullptr;
    engine::Component* c = nullptr;
    if (w.type == "StateMachine") {
        engine::StateMachine* m = w.machine.empty() ? o->GetComponent<engine::StateMachine>()
                                                    : engine::StateMachine::Find(*o, w.machine);
        if (!m) return nullptr;
        if (const engine::Variable* v = m->Variables().Find(w.field)) {
            if (v->type != engine::VarType::Array) return engine::ValueToJson(v->value);
            engine::Json items = engine::Json::array();
            for (auto& item : v->items) items.push_back(engine::ValueToJson(item));
            return items;
        }
        if (w.field == "state") return std::string(m->ActiveStateName());
        return nullptr;
    }
    c = w.type == "Transform" ? &o->GetTransform() : o->GetComponent(w.type);
    if (!c) return nullptr;
    const engine::TypeInfo* info = c->Type();
    const engine::FieldInfo* f = info ? info->FindField(w.field) : nullptr;
    if (f && f->write) return f->write(*c);
    return nullptr;
}

}  // namespace

int Run(const Options& options, std::ostream& out, std::ostream& err) {
    RegisterAllTypes();
    std::vector<Watch> watches;
    for (auto& spec : options.watches) {
        Watch w;
        if (auto e = ParseWatch(spec, w); !e.empty()) {
            err << e << "\n";
            return 2;
        }
        watches.push_back(w);
    }
    std::unique_ptr<std::ofstream> traceFile;
    if (!options.trace.empty()) {
        traceFile = std::make_unique<std::ofstream>(options.trace, std::ios::trunc);
        if (!*traceFile) {
            err << options.trace << ": cannot be written\n";
            return 1;
        }
    }

    engine::WorldSettings settings;
    settings.seed = options.seed;
    engine::World world(settings);
    Trace trace(world, out, traceFile.get());
    engine::SetConsoleLog(false);
    engine::AddLogSink(&trace);
    world.AddTraceSink(&trace);
    struct Unhook {
        Trace* t;
        ~Unhook() { engine::RemoveLogSink(t); }
    } unhook{&trace};

    std::string prefsFile = options.prefs.empty() ? DefaultPrefsFile() : options.prefs;
    if (auto e = world.Prefs().Open(prefsFile); !e.empty()) engine::LogError("{}", e);
    // The file is created when missing, so a player finds it where the help says.
    std::error_code ec;
    if (!std::filesystem::exists(prefsFile, ec)) world.Prefs().Save();  // a failure is reported by the store

    // A folder that was asked for must load; without one, a checkout's own config/ is used.
    const std::string config = options.config.empty() ? SettingsFolder(options.scene) : options.config;
    if (config.empty()) {
        engine::LogWarning("No settings folder (config/) found; the games service's identifiers are empty");
    } else if (auto e = engine::LoadSettings(config); !e.empty()) {
        err << e << "\n";
        return 1;
    }

    engine::InputScript script;
    if (!options.input.empty()) {
        if (auto e = script.Load(options.input); !e.empty()) {
            err << e << "\n";
            return 1;
        }
        script.ApplyBeforeStart(world);
    }
    if (auto e = engine::LoadScene(world, options.scene); !e.empty()) {
        err << e << "\n";
        return 1;
    }
    world.Module<engine::ScriptPlayer>().Play(std::move(script));

    const long frames = std::lround(options.seconds / options.dt);
    for (long i = 0; i < frames; ++i) {
        world.Step(static_cast<float>(options.dt));
        for (auto& w : watches) trace.OnWatch(w.spec, ReadWatch(world, w));
    }
    return 0;
}

}  // namespace runner
