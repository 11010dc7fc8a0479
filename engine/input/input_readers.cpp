// What scene files and input scripts say about input: the `inputActions` section, the script's
// action, key, mouse, gamepad and device events, and the registration of the input area's types.
#include <algorithm>
#include <cmath>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/files/input_script.h"
#include "engine/files/scene_file.h"
#include "engine/input/input.h"
#include "engine/input/on_screen_button.h"

namespace engine {

namespace {

// Returns an empty string when `j` is an object with no key outside `allowed`, else the error
// text. The readers call it first, so a misspelled key is reported instead of ignored, and they
// can then use `contains` knowing they hold an object.
std::string CheckKeys(const Json& j, std::initializer_list<const char*> allowed) {
    if (!j.is_object()) return ExpectedType("an object", j);
    for (auto& [k, _] : j.items()) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || k == a;
        if (!ok) return "unknown key \"" + k + "\"";
    }
    return {};
}

// One checked entry of the section, held until the world is ready for it. Each binding is a pair
// of control path and processors text, which is empty when none is given.
struct ActionDecl {
    std::string name;
    InputActionKind kind = InputActionKind::Button;
    std::vector<std::pair<std::string, std::string>> bindings;
    bool enabled = false;
};

// Works in two stages: the whole list is checked into `decls` first, and the actions are created
// later by a step queued in `beforeAwake`. An error in any entry returns before that step is
// queued, so a bad section creates no actions at all.
FieldError ReadInputActions(const Json& value, SceneLoad& load) {
    if (!value.is_array()) return ExpectedType("a list of actions", value);
    std::vector<ActionDecl> decls;
    for (size_t i = 0; i < value.size(); ++i) {
        const Json& a = value[i];
        // Errors name the entry by its position until its name is known, then by the name.
        std::string at = "action " + std::to_string(i) + ": ";
        if (auto e = CheckKeys(a, {"name", "kind", "bindings", "enabled"}); !e.empty()) return at + e;
        ActionDecl s;
        if (!a.contains("name") || !a["name"].is_string() || a["name"].get<std::string>().empty())
            return at + "needs a \"name\"";
        s.name = a["name"].get<std::string>();
        at = "action \"" + s.name + "\": ";
        // Names must be unique within the section, as FindAction looks actions up by name alone.
        for (auto& o : decls)
            if (o.name == s.name) return at + "declared twice";
        // A missing kind means a button; a kind that is not a string becomes "?", which matches no
        // kind and so ends in the error below.
        std::string kind = a.contains("kind") ? (a["kind"].is_string() ? a["kind"].get<std::string>() : "?") : "button";
        if (kind == "button")
            s.kind = InputActionKind::Button;
        else if (kind == "value")
            s.kind = InputActionKind::Value;
        else if (kind == "vector2")
            s.kind = InputActionKind::Vector2;
        else
            return at + "kind: expected \"button\", \"value\" or \"vector2\"";
        if (a.contains("enabled")) {
            if (!a["enabled"].is_boolean()) return at + "enabled: " + ExpectedType("a bool", a["enabled"]);
            s.enabled = a["enabled"].get<bool>();
        }
        if (a.contains("bindings")) {
            const Json& bs = a["bindings"];
            if (!bs.is_array()) return at + "bindings: " + ExpectedType("a list", bs);
            for (auto& b : bs) {
                std::string path, processors;
                // A binding is either a plain path or an object that can also carry processors;
                // both forms end up in `path` and `processors`.
                if (b.is_string()) {
                    path = b.get<std::string>();
                } else {
                    if (auto e = CheckKeys(b, {"path", "processors"}); !e.empty()) return at + "binding: " + e;
                    if (!b.contains("path") || !b["path"].is_string()) return at + "a binding needs a \"path\"";
                    path = b["path"].get<std::string>();
                    if (b.contains("processors")) {
                        if (!b["processors"].is_string())
                            return at + "processors: " + ExpectedType("a string", b["processors"]);
                        processors = b["processors"].get<std::string>();
                    }
                }
                int source = 0, index = 0;
                // Only the verdict matters here; source and index are thrown away. The empty path
                // needs its own test because ResolvePath accepts it as an on-screen path.
                if (path.empty() || !InputSystem::ResolvePath(path, source, index))
                    return at + "unknown control path \"" + path + "\"";
                s.bindings.emplace_back(path, processors);
            }
        }
        decls.push_back(std::move(s));
    }
    // The step holds its own copy of the declarations, since `decls` ends with this function, but
    // only a reference to the world, which must still exist when the step runs.
    World& world = load.world;
    // Created after the old scene is gone and before the creation steps, so Awake finds them.
    load.beforeAwake.push_back([decls, &world] {
        InputSystem& sys = InputSystem::Of(world);
        for (auto& s : decls) {
            if (sys.FindAction(s.name)) continue;  // kept from an earlier scene, as it was
            InputAction& a = sys.AddAction(s.name, s.kind);
            // Bindings are added in the order of the file, and before the action is enabled.
            for (auto& [path, processors] : s.bindings) a.AddBinding(path, processors);
            if (s.enabled) a.Enable();
        }
    });
    return {};
}

// Fills x and y as two consecutive floats, starting at the address of x.
std::string ReadVec2(const Json& j, glm::vec2& out) { return ReadFloats(j, &out.x, 2); }

// The script readers share one pattern: check the JSON now, return an error text or an empty
// string, and leave in `out` a function that acts on the world when the event is due. Devices and
// actions are looked up inside that function, so they need not exist while the script is read.
std::string ReadActionEvent(const Json& j, ScriptContext&, ScriptAction& out) {
    if (auto e = CheckKeys(j, {"name", "value"}); !e.empty()) return e;
    if (!j.contains("name") || !j["name"].is_string()) return "needs \"name\"";
    std::string name = j["name"].get<std::string>();
    glm::vec2 v{0.f};
    // An event without a value counts as a press: 1 is read as a number and gives (1, 0). A bool
    // gives (1, 0) or (0, 0), and [0.5, -1] fills both axes.
    const Json value = j.contains("value") ? j["value"] : Json(1);
    if (value.is_boolean())
        v.x = value.get<bool>() ? 1.f : 0.f;
    else if (value.is_number()) {
        if (auto e = ReadFloat(value, v.x); !e.empty()) return "value: " + e;
    } else if (auto e = ReadVec2(value, v); !e.empty())
        return "value: expected a number, a bool or [x, y]";
    out = [name, v](World& w) {
        InputAction* a = InputSystem::Of(w).FindAction(name);
        if (!a) {
            LogWarning("Input script: no input action \"{}\"", name);
            return;
        }
        a->SetValue(v);
    };
    return {};
}

// The key name is turned into its code while reading, so an unknown name is a script error and not
// a warning during the run.
std::string ReadKeyEvent(const Json& j, ScriptContext&, ScriptAction& out) {
    if (auto e = CheckKeys(j, {"name", "down"}); !e.empty()) return e;
    if (!j.contains("name") || !j["name"].is_string()) return "needs \"name\"";
    int key = Keyboard::KeyFromName(j["name"].get<std::string>());
    if (key < 0) return "unknown key \"" + j["name"].get<std::string>() + "\"";
    // A key event without "down" is a press; the release needs its own event with "down" set to
    // false.
    bool down = true;
    if (j.contains("down")) {
        if (!j["down"].is_boolean()) return "down: " + ExpectedType("a bool", j["down"]);
        down = j["down"].get<bool>();
    }
    out = [key, down](World& w) {
        Keyboard* k = InputSystem::Of(w).CurrentKeyboard();
        if (!k) {
            LogWarning("Input script: no keyboard");
            return;
        }
        k->SetKey(key, down);
    };
    return {};
}

// Every field is optional. The `has` flags go into the function along with the values, so that an
// absent field leaves that part of the mouse alone instead of setting it to zero.
std::string ReadMouseEvent(const Json& j, ScriptContext&, ScriptAction& out) {
    if (auto e = CheckKeys(j, {"delta", "position", "left"}); !e.empty()) return e;
    bool hasDelta = j.contains("delta"), hasPos = j.contains("position"), hasLeft = j.contains("left");
    glm::vec2 delta{0.f}, pos{0.f};
    bool left = false;
    if (hasDelta)
        if (auto e = ReadVec2(j["delta"], delta); !e.empty()) return "delta: " + e;
    if (hasPos)
        if (auto e = ReadVec2(j["position"], pos); !e.empty()) return "position: " + e;
    if (hasLeft) {
        if (!j["left"].is_boolean()) return "left: " + ExpectedType("a bool", j["left"]);
        left = j["left"].get<bool>();
    }
    out = [=](World& w) {
        Mouse* m = InputSystem::Of(w).CurrentMouse();
        if (!m) {
            LogWarning("Input script: no mouse");
            return;
        }
        // With both given, the movement is applied first and the position after it.
        if (hasDelta) m->MoveBy(delta);
        if (hasPos) m->SetPosition(pos);
        if (hasLeft) m->SetLeft(left);
    };
    return {};
}

// Sticks and buttons that are not named keep their state; a button is released only by listing it
// as false.
std::string ReadGamepadEvent(const Json& j, ScriptContext&, ScriptAction& out) {
    if (auto e = CheckKeys(j, {"leftStick", "rightStick", "buttons"}); !e.empty()) return e;
    bool hasLeft = j.contains("leftStick"), hasRight = j.contains("rightStick");
    glm::vec2 left{0.f}, right{0.f};
    if (hasLeft)
        if (auto e = ReadVec2(j["leftStick"], left); !e.empty()) return "leftStick: " + e;
    if (hasRight)
        if (auto e = ReadVec2(j["rightStick"], right); !e.empty()) return "rightStick: " + e;
    std::vector<std::pair<GamepadButton, bool>> buttons;
    if (j.contains("buttons")) {
        if (!j["buttons"].is_object()) return "buttons: " + ExpectedType("an object", j["buttons"]);
        for (auto& [k, v] : j["buttons"].items()) {
            GamepadButton b;
            // `b` has no value until the lookup succeeds, so a failed lookup must return before it
            // is used.
            if (!GamepadButtonFromName(k, b)) return "unknown button \"" + k + "\"";
            if (!v.is_boolean()) return "buttons: " + k + ": " + ExpectedType("a bool", v);
            buttons.emplace_back(b, v.get<bool>());
        }
    }
    out = [=](World& w) {
        InputSystem& sys = InputSystem::Of(w);
        Gamepad* g = sys.CurrentGamepad();
        // There may be no current gamepad although some are connected, for instance after
        // RemoveDevice cleared it; the first in the list is used then.
        if (!g && !sys.AllGamepads().empty()) g = sys.AllGamepads().front();
        if (!g) {
            LogWarning("Input script: no gamepad");
            return;
        }
        // Called for an event without sticks or buttons too, and ahead of the setters.
        g->Report();
        if (hasLeft) g->SetLeftStick(left);
        if (hasRight) g->SetRightStick(right);
        for (auto& [b, down] : buttons) g->SetButton(b, down);
    };
    return {};
}

// Plugs a device in or out. "added" is required and the kind defaults to a gamepad. The interface
// is used only when a gamepad is added, and the name picks a device only among gamepads.
std::string ReadDeviceEvent(const Json& j, ScriptContext&, ScriptAction& out) {
    if (auto e = CheckKeys(j, {"added", "kind", "name", "interface"}); !e.empty()) return e;
    if (!j.contains("added") || !j["added"].is_boolean()) return "needs \"added\" (a bool)";
    bool added = j["added"].get<bool>();
    std::string kind = "gamepad";
    if (j.contains("kind")) {
        if (!j["kind"].is_string()) return "kind: " + ExpectedType("a string", j["kind"]);
        kind = j["kind"].get<std::string>();
    }
    if (kind != "gamepad" && kind != "mouse" && kind != "keyboard" && kind != "touchscreen")
        return "kind: expected \"gamepad\", \"mouse\", \"keyboard\" or \"touchscreen\"";
    std::string name, iface;
    if (j.contains("name")) {
        if (!j["name"].is_string()) return "name: " + ExpectedType("a string", j["name"]);
        name = j["name"].get<std::string>();
    }
    if (j.contains("interface")) {
        if (!j["interface"].is_string()) return "interface: " + ExpectedType("a string", j["interface"]);
        iface = j["interface"].get<std::string>();
    }
    out = [=](World& w) {
        InputSystem& sys = InputSystem::Of(w);
        if (added) {
            if (kind == "gamepad")
                sys.AddGamepad(name.empty() ? "Gamepad" : name, iface);
            else if (kind == "mouse")
                sys.AddMouse();
            else if (kind == "keyboard")
                sys.AddKeyboard();
            else
                sys.AddTouchscreen();
            return;
        }
        InputDevice* d = nullptr;
        // The loop does not stop at a match, so among gamepads of the same name the one added last
        // is taken. A name that matches none gets no substitute: it ends in the warning, and no
        // other gamepad is unplugged.
        if (kind == "gamepad") {
            // The named one, else the current one, else the last plugged in.
            for (Gamepad* g : sys.AllGamepads())
                if (!name.empty() && g->DisplayName() == name) d = g;
            if (!d && name.empty()) d = sys.CurrentGamepad();
            if (!d && name.empty() && !sys.AllGamepads().empty()) d = sys.AllGamepads().back();
        } else if (kind == "mouse") {
            d = sys.CurrentMouse();
        } else if (kind == "keyboard") {
            d = sys.CurrentKeyboard();
        } else {
            d = sys.CurrentTouchscreen();
        }
        if (!d) {
            LogWarning("Input script: no {} {}to unplug", kind, name.empty() ? "" : "\"" + name + "\" ");
            return;
        }
        sys.RemoveDevice(*d);
    };
    return {};
}

}  // namespace

// Makes the input area's component types, scene section and script events known to the engine by
// name.
void RegisterInputTypes() {
    Register<OnScreenButton>("OnScreenButton");
    Register<PlayerInput>("PlayerInput");
    // The initializer of a local static runs once, so repeated calls do not register the section
    // and the events again. The two component registrations above run on each call.
    static bool once = [] {
        RegisterSceneSection("inputActions", ReadInputActions);
        RegisterScriptEvent("action", ReadActionEvent);
        RegisterScriptEvent("key", ReadKeyEvent);
        RegisterScriptEvent("mouse", ReadMouseEvent);
        RegisterScriptEvent("gamepad", ReadGamepadEvent);
        RegisterScriptEvent("device", ReadDeviceEvent);
        return true;
    }();
    (void)once;
}

}  // namespace engine
