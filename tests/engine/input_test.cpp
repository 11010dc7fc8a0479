/*
 * Exercises input from its sources to its readers: devices, on-screen controls, input scripts and
 * direct values feed actions, which are polled or call handlers and component entries. Values from
 * devices and controls reach an action in the next Step, while SetValue on an enabled action calls
 * its handlers at once. Held state stays until it is changed, but presses and mouse movement
 * belong to one frame, so many tests step again to see them end. The last test covers modules that
 * are created while the world is walking its modules.
 */
#include "engine/input/input.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "engine/core/registry.h"
#include "engine/files/input_script.h"
#include "engine/ui/ui.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::InputAction;
using engine::InputActionKind;

class InputTest : public test::WorldTest {
protected:
    // Asks for the system on each call, so after ResetWorld it gives the one of the current world.
    engine::InputSystem& Input() { return engine::InputSystem::Of(World()); }
};

TEST_F(InputTest, ActionsPerformAndCancelByKind) {
    struct Row {
        const char* name;
        InputActionKind kind;
        std::vector<float> values;  // one per frame, written by an on-screen control
        std::string expected;       // P performed, C canceled, . nothing
    };
    // A button at 1 performs, holding it gives nothing, 0.3 cancels, 0.6 performs again and 0
    // cancels. A value performs on each change to something other than zero, so 1 to 0.5 is a
    // second P, and cancels at 0. For a vector a negative x counts as well: -1 performs.
    const std::vector<Row> rows = {
        {"button", InputActionKind::Button, {0, 1, 1, 0.3f, 0.6f, 0}, ".P.CPC"},
        {"value", InputActionKind::Value, {0, 1, 1, 0.5f, 0}, ".P.PC"},
        {"vector2", InputActionKind::Vector2, {0.2f, 0.2f, 0, -1}, "P.CP"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        InputAction& a = Input().AddAction(row.name, row.kind);
        // Every kind is bound to the same control, so the differences between the rows come from
        // the kind alone.
        ASSERT_EQ(a.AddBinding("<Gamepad>/leftStick"), "");
        a.Enable();
        std::string seen;
        engine::SceneObject& owner = Spawn("Owner");
        a.AddPerformed(owner, [&](InputAction&) { seen += 'P'; });
        a.AddCanceled(owner, [&](InputAction&) { seen += 'C'; });
        const int slot = Input().ControlSlot("<Gamepad>/leftStick");
        std::string frames;
        for (float v : row.values) {
            seen.clear();
            Input().WriteControl(slot, {v, 0});
            Step();
            // Two calls in one frame would add two letters and a silent frame adds a dot, so the
            // string matches only if each frame made exactly the expected call.
            frames += seen.empty() ? "." : seen;
            EXPECT_FLOAT_EQ(a.ReadFloat(), v);
        }
        EXPECT_EQ(frames, row.expected);
    }
}

TEST_F(InputTest, BindingsReadDevicesAndTheLargerValueWins) {
    InputAction& move = Input().AddAction("Move", InputActionKind::Vector2);
    ASSERT_EQ(move.AddBinding("<Gamepad>/leftStick"), "");
    InputAction& jump = Input().AddAction("Jump", InputActionKind::Button);
    ASSERT_EQ(jump.AddBinding("<Keyboard>/space"), "");
    ASSERT_EQ(jump.AddBinding("<Gamepad>/buttonSouth"), "");
    move.Enable();
    jump.Enable();
    engine::Gamepad& pad = Input().AddGamepad("Pad");
    pad.SetLeftStick({0.3f, 0});
    // Two sources now drive one path. The longer vector wins as a whole: (0, -0.8) beats (0.3, 0),
    // and the result is neither their sum nor a mix such as (0.3, -0.8).
    Input().WriteControl(Input().ControlSlot("<Gamepad>/leftStick"), {0, -0.8f});  // an on-screen stick
    Step();
    EXPECT_EQ(move.ReadVector2(), glm::vec2(0, -0.8f));
    Input().CurrentKeyboard()->SetKey(engine::Keyboard::KeyFromName("space"), true);
    Step();
    EXPECT_TRUE(jump.IsPressed());
    // Space goes up and the south button goes down before the same frame, so the action stays
    // pressed through its other binding.
    Input().CurrentKeyboard()->SetKey(engine::Keyboard::KeyFromName("space"), false);
    pad.SetButton(engine::GamepadButton::South, true);
    Step();
    EXPECT_TRUE(jump.IsPressed());
    EXPECT_TRUE(pad.WasPressedThisFrame(engine::GamepadButton::South));
    // The button is still down here; what ends after one frame is the report of the press.
    Step();
    EXPECT_FALSE(pad.WasPressedThisFrame(engine::GamepadButton::South));
    // The device names are known but the controls are not, and AddBinding reports that through a
    // non-empty text.
    EXPECT_NE(move.AddBinding("<Gamepad>/nose"), "");
    EXPECT_NE(move.AddBinding("<Keyboard>/hyper"), "");
}

// Owns a handler and counts its calls. It reflects nothing, as it is added from code and has no
// fields to load.
class Listener final : public engine::Component {
public:
    int calls = 0;
    static void Reflect(engine::Reflector<Listener>&) {}
};

TEST_F(InputTest, HandlersEndWithTheirOwnerAndRemovingOneKeepsTheActionOn) {
    InputAction& fire = Input().AddAction("Fire", InputActionKind::Button);
    fire.Enable();
    engine::SceneObject& o = Spawn("L");
    Listener& l = o.AddComponent<Listener>();
    Listener& kept = Spawn("K").AddComponent<Listener>();
    fire.AddPerformed(l, [&l](InputAction&) { ++l.calls; });
    // The id is kept because it is the way to remove this one handler later while its owner lives
    // on.
    engine::HandlerId id = fire.AddPerformed(kept, [&kept](InputAction&) { ++kept.calls; });
    fire.SetValue({1, 0});
    EXPECT_EQ(l.calls, 1);
    World().Destroy(o);
    Step();
    // The component behind l is gone, so only kept may be read from here on. The value drops to 0
    // first because a button staying at 1 makes no new press; kept then counts 1 + 1 = 2.
    fire.SetValue({0, 0});
    fire.SetValue({1, 0});  // the destroyed listener is never called
    EXPECT_EQ(kept.calls, 2);
    // The handler of the destroyed owner has left the list too, so one of the two remains.
    EXPECT_EQ(fire.HandlerCount(), 1u);
    fire.RemoveHandler(id);
    // Losing its last handler does not switch the action off, so code that polls it goes on
    // working.
    EXPECT_TRUE(fire.Enabled());
    EXPECT_EQ(fire.HandlerCount(), 0u);
}

TEST_F(InputTest, ADisabledActionReadsZeroAndDisablingAHeldButtonCancels) {
    InputAction& fire = Input().AddAction("Fire", InputActionKind::Button);
    engine::SceneObject& o = Spawn("L");
    int performed = 0, canceled = 0;
    fire.AddPerformed(o, [&](InputAction&) { ++performed; });
    fire.AddCanceled(o, [&](InputAction&) { ++canceled; });
    // The action is still off: the value is kept, but no handler runs and the action reads as not
    // pressed.
    fire.SetValue({1, 0});
    EXPECT_EQ(performed, 0);
    EXPECT_FALSE(fire.IsPressed());
    fire.Enable();
    Step();  // the value it was given counts once it is on
    EXPECT_EQ(performed, 1);
    EXPECT_TRUE(fire.IsPressed());
    // No Step follows, so Disable itself has to call the canceled handler of the held button. The
    // value read drops from 1 to 0 at the same time.
    fire.Disable();
    EXPECT_EQ(canceled, 1);
    EXPECT_EQ(fire.ReadFloat(), 0.f);
}

TEST_F(InputTest, SceneFilesDeclareActionsAndBadOnesNameTheFileAndPlace) {
    // A binding is either a plain path or an object that adds processors to the path. Look leaves
    // out "enabled" and stays off, while Fire asks to be on.
    ASSERT_EQ(LoadScene(R"({ "inputActions": [
        { "name": "Look", "kind": "vector2", "bindings": [ { "path": "<Mouse>/delta", "processors": "DeltaTimeScale" }, "<Gamepad>/rightStick" ] },
        { "name": "Fire", "bindings": ["<Mouse>/leftButton"], "enabled": true } ] })"),
              "");
    ASSERT_NE(Input().FindAction("Look"), nullptr);
    EXPECT_EQ(Input().FindAction("Look")->Kind(), InputActionKind::Vector2);
    EXPECT_EQ(Input().FindAction("Look")->BindingCount(), 2u);
    EXPECT_FALSE(Input().FindAction("Look")->Enabled());
    EXPECT_TRUE(Input().FindAction("Fire")->Enabled());
    // A later scene declaring it again keeps the action as it was.
    Input().FindAction("Fire")->Disable();
    // The file asks for "enabled": true, but Fire already exists and was switched off above, so it
    // has to stay off.
    ASSERT_EQ(LoadScene(R"({ "inputActions": [ { "name": "Fire", "enabled": true } ] })"), "");
    EXPECT_FALSE(Input().FindAction("Fire")->Enabled());

    struct Row {
        std::string section;
        std::string error;
    };
    // The fifth row fails because the name appears twice within one list; declaring a name again
    // in a later scene, as above, is accepted.
    const std::vector<Row> rows = {
        {R"([ { "name": "A", "bindings": ["<Gamepad>/nose"] } ])", "unknown control path \"<Gamepad>/nose\""},
        {R"([ { "name": "A", "kind": "axis" } ])", "kind: expected"},
        {R"([ { "name": "A", "when": 1 } ])", "unknown key \"when\""},
        {R"([ { "kind": "button" } ])", "needs a \"name\""},
        {R"([ { "name": "A" }, { "name": "A" } ])", "declared twice"},
        {R"({ "name": "A" })", "expected a list of actions"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.section);
        // The second argument is the file name that the error has to carry, beside the section and
        // the cause.
        std::string err = LoadScene(R"({ "inputActions": )" + row.section + " }", "bad.scene.json");
        EXPECT_NE(err.find("bad.scene.json"), std::string::npos) << err;
        EXPECT_NE(err.find("inputActions"), std::string::npos) << err;
        EXPECT_NE(err.find(row.error), std::string::npos) << err;
    }
}

// Receives the action "Fire" through its entry "OnFire": the message name is "On" followed by the
// action's name.
class Messages final : public engine::Component {
public:
    int fires = 0;
    void OnFire() { ++fires; }
    static void Reflect(engine::Reflector<Messages>& r) { r.Entry("OnFire", &Messages::OnFire); }
};

TEST_F(InputTest, PlayerInputEnablesItsSetLooksUpStrictlyAndSendsMessages) {
    engine::Register<Messages>("Messages");
    ASSERT_EQ(LoadScene(R"({
      "inputActions": [ { "name": "Fire" }, { "name": "Jump" } ],
      "objects": [ { "name": "Player", "components": [
        { "type": "PlayerInput", "fields": { "actions": ["Fire"] } }, { "type": "Messages" } ] } ] })"),
              "");
    auto* pi = World().FindAny("Player")->GetComponent<engine::PlayerInput>();
    auto* msgs = World().FindAny("Player")->GetComponent<Messages>();
    // Loading the scene was enough to enable the actions in the component's set; Jump is declared
    // as well but is not in the set, so it stays off.
    EXPECT_TRUE(Input().FindAction("Fire")->Enabled());
    EXPECT_FALSE(Input().FindAction("Jump")->Enabled());
    EXPECT_EQ(pi->FindAction("Fire"), Input().FindAction("Fire"));
    // The lookup is strict: Jump exists in the input system, yet the component returns null for it
    // and logs an error, just as for Crouch, which exists nowhere.
    EXPECT_EQ((*pi)["Jump"], nullptr);  // not in its set
    EXPECT_EQ(pi->FindAction("Crouch"), nullptr);
    EXPECT_EQ(CountLogs(engine::LogLevel::Error, "cannot find action 'Jump'"), 1);
    EXPECT_EQ(CountLogs(engine::LogLevel::Error, "cannot find action 'Crouch'"), 1);
    Input().FindAction("Fire")->SetValue({1, 0});
    EXPECT_EQ(msgs->fires, 1);
    // Switching the component off switches its actions off with it.
    pi->SetEnabled(false);
    EXPECT_FALSE(Input().FindAction("Fire")->Enabled());
}

// The parameter of an entry decides what it hears: a float gets the value, a bool gets pressed or
// released, and an entry without a parameter is called for presses.
class ValueMessages final : public engine::Component {
public:
    std::vector<float> throttle;
    std::vector<bool> held;
    int presses = 0;
    void OnThrottle(float v) { throttle.push_back(v); }
    void OnHold(bool pressed) { held.push_back(pressed); }
    void OnPress() { ++presses; }
    static void Reflect(engine::Reflector<ValueMessages>& r) {
        r.Entry("OnThrottle", &ValueMessages::OnThrottle)
            .Entry("OnHold", &ValueMessages::OnHold)
            .Entry("OnPress", &ValueMessages::OnPress);
    }
};

TEST_F(InputTest, ValueMessagesCarryTheValueAndHearTheRelease) {
    engine::Register<ValueMessages>("ValueMessages");
    // PlayerInput names no actions here, and all three declared actions still reach the car's
    // entries.
    ASSERT_EQ(LoadScene(R"({
      "inputActions": [ { "name": "Throttle", "kind": "value" }, { "name": "Hold" }, { "name": "Press" } ],
      "objects": [ { "name": "Car", "components": [ { "type": "PlayerInput" }, { "type": "ValueMessages" } ] } ] })"),
              "");
    auto* msgs = World().FindAny("Car")->GetComponent<ValueMessages>();
    // The messages go out inside SetValue, with no Step between. Going back to zero is a message
    // too, so the throttle records 0.5 and then 0.
    Input().FindAction("Throttle")->SetValue({0.5f, 0});
    Input().FindAction("Throttle")->SetValue({0, 0});
    Input().FindAction("Hold")->SetValue({1, 0});
    Input().FindAction("Hold")->SetValue({0, 0});
    Input().FindAction("Press")->SetValue({1, 0});
    Input().FindAction("Press")->SetValue({0, 0});
    EXPECT_EQ(msgs->throttle, (std::vector<float>{0.5f, 0.f}));
    EXPECT_EQ(msgs->held, (std::vector<bool>{true, false}));
    EXPECT_EQ(msgs->presses, 1) << "an entry without an argument hears presses only";
}

TEST_F(InputTest, DevicesCurrentGamepadAndChangeNotifications) {
    // Keeps the name as a string of its own, since a removed device can no longer be asked when
    // the list is compared at the end.
    std::vector<std::pair<std::string, engine::InputDeviceChange>> changes;
    engine::SceneObject& o = Spawn("Watcher");
    Input().AddDeviceChangeHandler(
        o, [&](engine::InputDevice& d, engine::InputDeviceChange c) { changes.emplace_back(d.DisplayName(), c); });
    engine::Gamepad& a = Input().AddGamepad("A", "XInput");
    engine::Gamepad& b = Input().AddGamepad("B", "HID");
    // The gamepad added last is the current one until another is used.
    EXPECT_EQ(Input().CurrentGamepad(), &b);
    // Marks A as used without changing any button or stick; the next frame makes it current.
    a.Report();
    Step();
    EXPECT_EQ(Input().CurrentGamepad(), &a);  // the one used last
    EXPECT_TRUE(a.WasUpdatedThisFrame());
    EXPECT_FALSE(b.WasUpdatedThisFrame());
    // This reference does not keep the device alive: it tests false as soon as the device is
    // removed.
    engine::Ref<engine::Gamepad> ra(&a);
    Input().RemoveDevice(a);
    EXPECT_FALSE(ra);
    // Removing the current gamepad leaves none current. B is still connected, as the count of 1
    // shows, but it does not step in by itself.
    EXPECT_EQ(Input().CurrentGamepad(), nullptr);
    EXPECT_EQ(Input().AllGamepads().size(), 1u);
    // With its owner destroyed the handler ends, so adding C leaves no fourth entry in the list.
    World().Destroy(o);
    Step();
    Input().AddGamepad("C");
    const std::vector<std::pair<std::string, engine::InputDeviceChange>> expected = {
        {"A", engine::InputDeviceChange::Added},
        {"B", engine::InputDeviceChange::Added},
        {"A", engine::InputDeviceChange::Removed}};
    EXPECT_EQ(changes, expected);
}

TEST_F(InputTest, ProcessorNamesComeFromTheClassLessProcessor) {
    struct Row {
        const char* type;
        const char* name;
    };
    // Drops the namespaces and then a trailing "Processor". A class called just "Processor" keeps
    // its name, since nothing would be left of it.
    for (const Row& r : std::vector<Row>{{"input::scrip::DeltaTimeScaleProcessor", "DeltaTimeScale"},
                                         {"InvertProcessor", "Invert"},
                                         {"Processor", "Processor"},
                                         {"ns::Smooth", "Smooth"}}) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(engine::ProcessorNameFromType(r.type), r.name);
    }
}

// Bindings find it as "Double", the name left after the ending is dropped from the type's name.
struct DoubleProcessor final : public engine::InputProcessor {
    glm::vec2 Process(glm::vec2 v, const engine::InputControl&) override { return v * 2.f; }
};

TEST_F(InputTest, AProcessorRegisteredAfterABindingFirstLookedIsFoundThen) {
    InputAction& a = Input().AddAction("Scaled", InputActionKind::Vector2);
    // The binding is accepted though no such processor exists yet; the name is looked up when the
    // action reads its control.
    ASSERT_EQ(a.AddBinding("<Mouse>/delta", "Double"), "");
    a.Enable();
    Input().CurrentMouse()->MoveBy({1, 0});
    Step();
    EXPECT_EQ(CountLogs(engine::LogLevel::Error, "no processor named \"Double\""), 1);
    engine::RegisterProcessor<DoubleProcessor>();
    // Mouse movement lasts one frame, so the mouse has to move again. The failed lookup was not
    // final: (1, 0) now comes out doubled as (2, 0).
    Input().CurrentMouse()->MoveBy({1, 0});
    Step();
    EXPECT_EQ(a.ReadVector2(), glm::vec2(2, 0));
}

TEST_F(InputTest, ActionReferencesResolveByNameWhenTheActionAppears) {
    // Holds just the name. The first Get finds nothing, and that miss must not stick, because the
    // same reference has to find the action once it is added.
    engine::InputActionReference ref("Later");
    EXPECT_EQ(ref.Get(World()), nullptr);
    InputAction& later = Input().AddAction("Later", InputActionKind::Button);
    EXPECT_EQ(ref.Get(World()), &later);
    engine::LoadContext ctx;
    engine::InputActionReference read;
    EXPECT_EQ(engine::FieldCodec<engine::InputActionReference>::Read(engine::Json::parse(R"({"action": "Later"})"),
                                                                     read, ctx),
              "");
    EXPECT_EQ(read.Get(World()), &later);
    // A bare string is refused; the name has to stand in an object under "action".
    EXPECT_NE(engine::FieldCodec<engine::InputActionReference>::Read(engine::Json("Later"), read, ctx), "");
}

TEST_F(InputTest, InputScriptKinds) {
    Input().AddAction("Fire", InputActionKind::Button).Enable();
    engine::InputScript script;
    ASSERT_EQ(script.LoadJson(engine::Json::parse(R"({ "events": [
        { "time": 0, "action": { "name": "Fire", "value": true } },
        { "time": 0, "key": { "name": "w", "down": true } },
        { "time": 0, "mouse": { "delta": [2, 3], "position": [50, 60], "left": true } },
        { "time": 0, "device": { "added": true, "kind": "gamepad", "name": "Pad", "interface": "HID" } },
        { "time": 0, "gamepad": { "leftStick": [0.5, 0], "buttons": { "south": true } } },
        { "time": 0.05, "action": { "name": "Nope", "value": [1, 2] } } ] })"),
                              "s.json", {}),
              "");
    World().Module<engine::ScriptPlayer>().Play(std::move(script));
    // All events at time 0 take effect within this one frame, in time for the checks that follow.
    Step(0.02f);
    EXPECT_TRUE(Input().FindAction("Fire")->IsPressed());
    EXPECT_TRUE(Input().CurrentKeyboard()->IsPressed(engine::Keyboard::KeyFromName("w")));
    EXPECT_TRUE(Input().CurrentKeyboard()->AnyKeyWasPressedThisFrame());
    EXPECT_EQ(Input().CurrentMouse()->Delta(), glm::vec2(2, 3));
    EXPECT_EQ(Input().CurrentMouse()->Position(), glm::vec2(50, 60));
    EXPECT_TRUE(Input().CurrentMouse()->LeftWasPressedThisFrame());
    ASSERT_NE(Input().CurrentGamepad(), nullptr);
    EXPECT_EQ(Input().CurrentGamepad()->LeftStick(), glm::vec2(0.5f, 0));
    EXPECT_TRUE(Input().CurrentGamepad()->WasUpdatedThisFrame());
    Step(0.02f);
    // The delta and the press are of their frame; held keys and sticks stay.
    EXPECT_EQ(Input().CurrentMouse()->Delta(), glm::vec2(0, 0));
    EXPECT_FALSE(Input().CurrentKeyboard()->AnyKeyWasPressedThisFrame());
    EXPECT_TRUE(Input().CurrentKeyboard()->IsPressed(engine::Keyboard::KeyFromName("w")));
    EXPECT_EQ(Input().CurrentGamepad()->LeftStick(), glm::vec2(0.5f, 0));
    EXPECT_FALSE(Input().CurrentGamepad()->WasUpdatedThisFrame());
    // The third frame reaches 0.06 s, past the event at 0.05 s. An unknown action name loads
    // without error and gives a warning when it is played, unlike the unknown keys and buttons
    // below, which fail the load.
    Step(0.02f);
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning, "no input action \"Nope\""), 1);

    struct Row {
        std::string event;
        std::string error;
    };
    const std::vector<Row> bad = {
        {R"({ "key": { "name": "hyper" } })", "unknown key \"hyper\""},
        {R"({ "gamepad": { "buttons": { "z": true } } })", "unknown button \"z\""},
        {R"({ "device": { "added": true, "kind": "wheel" } })", "kind: expected"},
        {R"({ "mouse": { "delta": [1] } })", "delta"},
        {R"({ "action": { "value": 1 } })", "needs \"name\""},
        {R"({ "pointer": { "object": "A", "phase": "hover" } })", "phase: expected"},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.event);
        engine::Json ev = engine::Json::parse(row.event);
        // The rows leave out the time, so it is added here; otherwise its absence could be what
        // the load complains about.
        ev["time"] = 1;
        engine::InputScript s;
        // Wraps the event in a list of one, which is why the message must speak of event 0.
        std::string err = s.LoadJson(engine::Json{{"events", engine::Json::array({ev})}}, "bad.json", {});
        EXPECT_NE(err.find("bad.json: event 0"), std::string::npos) << err;
        EXPECT_NE(err.find(row.error), std::string::npos) << err;
    }
}

TEST_F(InputTest, APressBegunAndEndedBetweenTwoFramesCountsInTheNextFrame) {
    // A quick tap of a key, the left mouse button and a gamepad button, down and up again before
    // the frame that reads them; a bound action performs and cancels once.
    for (float fps : {10.f, 30.f, 60.f, 144.f}) {
        SCOPED_TRACE(fps);
        ResetWorld();
        InputAction& jump = Input().AddAction("Jump", InputActionKind::Button);
        ASSERT_EQ(jump.AddBinding("<Keyboard>/space"), "");
        ASSERT_EQ(jump.AddBinding("<Mouse>/leftButton"), "");
        ASSERT_EQ(jump.AddBinding("<Gamepad>/buttonSouth"), "");
        jump.Enable();
        std::string seen;
        engine::SceneObject& owner = Spawn("Owner");
        jump.AddPerformed(owner, [&](InputAction&) { seen += 'P'; });
        jump.AddCanceled(owner, [&](InputAction&) { seen += 'C'; });
        const float dt = 1.f / fps;
        engine::InputScript script;
        char text[1024];
        // Each pair falls between the same two frames: the first after 1 s, then 2 s, then 3 s.
        const float e = 0.25f * dt;
        // %g writes six significant digits, which is enough to keep a pair apart even at 144
        // frames per second: e is about 0.0017, so the first two times become 1.00174 and 1.00347.
        std::snprintf(text, sizeof text, R"({ "events": [
            { "time": 0, "device": { "added": true, "kind": "gamepad" } },
            { "time": %g, "key": { "name": "space", "down": true } },
            { "time": %g, "key": { "name": "space", "down": false } },
            { "time": %g, "mouse": { "left": true } }, { "time": %g, "mouse": { "left": false } },
            { "time": %g, "gamepad": { "buttons": { "south": true } } },
            { "time": %g, "gamepad": { "buttons": { "south": false } } } ] })",
                      1 + e, 1 + 2 * e, 2 + e, 2 + 2 * e, 3 + e, 3 + 2 * e);
        ASSERT_EQ(script.LoadJson(engine::Json::parse(text), "taps.json", {}), "");
        World().Module<engine::ScriptPlayer>().Play(std::move(script));
        struct Seen {
            bool key, mouse, pad;
        };
        // Holds just the frames that saw a press, so its size is the number of taps noticed.
        std::vector<Seen> pressedFrames;
        std::string frames;
        // Runs to 4 s, well past the last tap shortly after 3 s, so a late or repeated press would
        // be caught as well.
        while (World().GetTime().realtimeSinceStartup < 4.0) {
            seen.clear();
            Step(dt);
            const auto* k = Input().CurrentKeyboard();
            const auto* m = Input().CurrentMouse();
            const auto* g = Input().CurrentGamepad();
            // The gamepad comes from the script's device event, so its pointer is tested before
            // use.
            const Seen s{k->WasPressedThisFrame(engine::Keyboard::KeyFromName("space")), m->LeftWasPressedThisFrame(),
                         g && g->WasPressedThisFrame(engine::GamepadButton::South)};
            if (s.key || s.mouse || s.pad) pressedFrames.push_back(s);
            // The key is up again by the time the frame reads it, so it does not count as held
            // even in the frame that reports its press.
            EXPECT_FALSE(k->IsPressed(engine::Keyboard::KeyFromName("space")));
            EXPECT_FALSE(m->LeftPressed());
            frames += seen;
            // Taps of the mouse and the gamepad must not count as a key press.
            EXPECT_EQ(k->AnyKeyWasPressedThisFrame(), s.key);
        }
        // Stops the test on a wrong count, as the lines below index three entries.
        ASSERT_EQ(pressedFrames.size(), 3u);
        EXPECT_TRUE(pressedFrames[0].key && !pressedFrames[0].mouse && !pressedFrames[0].pad);
        EXPECT_TRUE(!pressedFrames[1].key && pressedFrames[1].mouse && !pressedFrames[1].pad);
        EXPECT_TRUE(!pressedFrames[2].key && !pressedFrames[2].mouse && pressedFrames[2].pad);
        // Three taps with one perform and one cancel each; a tap that was lost or counted twice
        // would change the string.
        EXPECT_EQ(frames, "PCPCPC");
    }
}

TEST_F(InputTest, TheRunnerSeesAQuickKeyTapAtEveryFrameRate) {
    const auto dir = TempDir();
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the runner opens it.
    std::ofstream(dir / "tap.scene.json") << R"({ "objects": [ { "name": "Watch", "components": [
        { "type": "StateMachine", "fields": { "name": "Prompts", "start": "Unknown", "states": [
            { "name": "Unknown", "actions": [], "transitions": { "KEYBOARD_MOUSE": "Keys" } },
            { "name": "Keys", "actions": [] } ] } },
        { "type": "InputDeviceDetector", "fields": { "targetFSM": { "object": "Watch", "machine": "Prompts" } } } ] } ] })";
    std::ofstream(dir / "tap.input.json") << R"({ "events": [
        { "time": 0.501, "key": { "name": "space", "down": true } },
        { "time": 0.502, "key": { "name": "space", "down": false } } ] })";
    // Each of these rates has a frame boundary at 0.5 s, and even the shortest frame lasts about
    // 0.0069 s, so the press at 0.501 s and the release at 0.502 s fall between the same two
    // frames.
    for (double fps : {10.0, 30.0, 60.0, 144.0}) {
        SCOPED_TRACE(fps);
        runner::Options o;
        o.scene = (dir / "tap.scene.json").string();
        o.input = (dir / "tap.input.json").string();
        o.prefs = (dir / "prefs.json").string();
        o.config = (SourceDir() / "config").string();
        o.dt = 1.0 / fps;
        o.seconds = 1;
        const std::string out = RunScene(o);
        // The key's press and release together must send the event once, and that event moves the
        // machine from Unknown to Keys.
        EXPECT_EQ(Occurrences(out, "event Watch [Prompts] KEYBOARD_MOUSE"), 1) << out;
        EXPECT_EQ(Occurrences(out, "transition Watch [Prompts] Unknown -> Keys"), 1) << out;
    }
}

TEST_F(InputTest, AKeyReleasedAndPressedAgainBetweenTwoFramesIsPressedAgain) {
    engine::Keyboard* k = Input().CurrentKeyboard();
    const int w = engine::Keyboard::KeyFromName("w");
    k->SetKey(w, true);
    Step();
    EXPECT_TRUE(k->WasPressedThisFrame(w));
    Step();
    EXPECT_FALSE(k->WasPressedThisFrame(w));
    // The key is down at both frames, so comparing its state from one frame to the next would miss
    // this press.
    k->SetKey(w, false);
    k->SetKey(w, true);
    Step();
    EXPECT_TRUE(k->WasPressedThisFrame(w));
    EXPECT_TRUE(k->IsPressed(w));
    k->SetKey(w, true);  // held: no new press
    Step();
    EXPECT_FALSE(k->WasPressedThisFrame(w));
}

// Made from inside MakerModule's Input, so its counter tells whether the walk that created it also
// visited it.
struct LateModule final : public engine::WorldModule {
    explicit LateModule(engine::World&) {}
    int Priority() const override { return -1000; }
    void Input() override { ++inputs; }
    int inputs = 0;
};

// Stands behind the maker in the walk, so its counter shows whether the walk still reached the
// rest of the list after a module was added.
struct TailModule final : public engine::WorldModule {
    explicit TailModule(engine::World&) {}
    int Priority() const override { return 10; }
    void Input() override { ++inputs; }
    int inputs = 0;
};

// Asks for LateModule in every frame. The first request creates it in the middle of a walk, and
// later ones get the same module back.
struct MakerModule final : public engine::WorldModule {
    explicit MakerModule(engine::World& w) : world(w) {}
    void Input() override { world.Module<LateModule>(); }
    engine::World& world;
};

TEST_F(InputTest, AModuleCreatedDuringAModuleWalkJoinsTheNextWalk) {
    // A module's step that creates a module (an input script event reaching the event system or
    // the input system for the first time) used to grow the list being walked, a use after free.
    World().Module<MakerModule>();
    World().Module<TailModule>();  // walked after the maker, from the list the maker grows
    Step();
    EXPECT_EQ(World().FindModule<TailModule>()->inputs, 1);
    // FindModule is used because Module would create what is missing, and the check could then not
    // fail.
    ASSERT_NE(World().FindModule<LateModule>(), nullptr);
    EXPECT_EQ(World().FindModule<LateModule>()->inputs, 0);  // not in the walk it was made in
    Step();
    EXPECT_EQ(World().FindModule<LateModule>()->inputs, 1);

    // The same case with the engine's own modules. The Input() helper is left alone here, since
    // calling it could create the input system before the script does.
    ResetWorld();
    engine::SceneObject& button = Spawn("Button");
    button.AddComponent<engine::Button>();
    engine::InputScript script;
    ASSERT_EQ(script.LoadJson(engine::Json::parse(R"({ "events": [
        { "time": 0, "pointer": { "object": "Button", "phase": "click" } },
        { "time": 0, "action": { "name": "None" } } ] })"),
                              "s.json", {}),
              "");
    World().Module<engine::ScriptPlayer>().Play(std::move(script));
    Step();  // the event system and the input system are both made inside the script's step
    EXPECT_NE(World().FindModule<engine::EventSystem>(), nullptr);
    EXPECT_NE(World().FindModule<engine::InputSystem>(), nullptr);
}

}  // namespace
