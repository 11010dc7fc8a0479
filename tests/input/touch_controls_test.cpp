/*
 * These tests drive the on-screen fire button, the run area and the switch for simulated mouse
 * input with scripted pointer events. A press on the fire button is passed on to the look pad, so
 * one finger can aim and shoot, while a bool and two events tell a weapon state machine about the
 * shooting. The run area holds down another on-screen button while a finger rests on it. Tests
 * send pointer phases to objects they name, step the world where an action or machine has to catch
 * up, and compare recorded events, component state and looks. One test plays the same kind of
 * sequence from files at several frame rates.
 */
#include "input/touch_controls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "engine/core/registry.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::EventSystem;
using Phase = engine::EventSystem::Phase;

// Records every pointer event that reaches its object.
class PointerRecorder final : public engine::Component,
                              public engine::InitializePotentialDragHandler,
                              public engine::PointerDownHandler,
                              public engine::BeginDragHandler,
                              public engine::DragHandler,
                              public engine::EndDragHandler,
                              public engine::PointerUpHandler {
public:
    // Holds copies of the event's values, because an event object can be reused: the drags arrive
    // in the live one, which changes with the next movement.
    struct Seen {
        std::string kind;
        glm::vec2 position, pressPosition, delta;
        bool useDragThreshold, dragging, hasPointerPress;
        // Used for comparing identity and not for reading, since a forwarded copy may be gone once
        // its handlers return.
        const engine::PointerEventData* address;
    };
    std::vector<Seen> seen;

    // All six handlers come through here, so seen keeps one common order across the kinds of
    // event.
    void Note(const char* kind, engine::PointerEventData& e) {
        seen.push_back({kind, e.position, e.pressPosition, e.delta, e.useDragThreshold, e.dragging,
                        static_cast<bool>(e.pointerPress), &e});
    }
    void OnInitializePotentialDrag(engine::PointerEventData& e) override { Note("initializePotentialDrag", e); }
    void OnPointerDown(engine::PointerEventData& e) override { Note("pointerDown", e); }
    void OnBeginDrag(engine::PointerEventData& e) override { Note("beginDrag", e); }
    void OnDrag(engine::PointerEventData& e) override { Note("drag", e); }
    void OnEndDrag(engine::PointerEventData& e) override { Note("endDrag", e); }
    void OnPointerUp(engine::PointerEventData& e) override { Note("pointerUp", e); }
    // Reduces the record to its order, so a whole sequence can be compared in one check.
    std::vector<std::string> Kinds() const {
        std::vector<std::string> k;
        for (auto& s : seen) k.push_back(s.kind);
        return k;
    }
    static void Reflect(engine::Reflector<PointerRecorder>&) {}
};

// A fire button over the look pad, firing a weapon machine; each row of a test may change the
// button's fields through `buttonFields`.
std::string FireScene(const std::string& buttonFields = "", const std::string& padComponents = "",
                      const std::string& buttonComponents = "") {
    // Components passed in replace both defaults. A caller that still needs the recorder has to
    // list it again, or the fixture's recorder pointer will be null.
    std::string pad =
        padComponents.empty()
            ? R"({ "type": "TouchPad", "fields": { "padName": "Look", "controlPath": "<Gamepad>/rightStick" } },
                             { "type": "PointerRecorder" })"
            : padComponents;
    // The comma is added here, so callers pass their components without a trailing one.
    std::string extra = buttonComponents.empty() ? "" : buttonComponents + ",";
    std::string fields = R"("touchpadTarget": { "object": "Canvas/LookPad" },
                            "targetFsm": { "object": "Weapon", "machine": "Fire" })";
    // The caller's fields come after the defaults. Rows that repeat a key, such as "targetFsm":
    // null, count on the later entry being the one that takes effect.
    if (!buttonFields.empty()) fields += ", " + buttonFields;
    // The children start in different states on purpose: Icon is active with raycasts off, Hint is
    // inactive. A release that simply activated all children would show up on Hint.
    return R"({
      "inputActions": [ { "name": "Look", "kind": "vector2", "bindings": ["<Gamepad>/rightStick"], "enabled": true } ],
      "objects": [
        { "name": "Weapon", "components": [ { "type": "StateMachine", "fields": {
            "name": "Fire",
            "variables": { "Shoot": { "type": "bool", "value": false } },
            "start": "Idle",
            "states": [
              { "name": "Idle", "actions": [], "transitions": { "SHOOT_DOWN": "Firing" } },
              { "name": "Firing", "actions": [], "transitions": { "SHOOT_UP": "Idle" } } ] } } ] },
        { "name": "Canvas", "components": [ { "type": "Canvas" }, { "type": "GraphicRaycaster" } ], "children": [
          { "name": "LookPad", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [960, 1080] } },
                                                { "type": "Image" }, )" +
           pad + R"( ] },
          { "name": "FireButton", "components": [ )" +
           extra + R"( { "type": "Image", "fields": { "color": [1, 0.5, 0.5, 0.8] } },
              { "type": "OnScreenShootPassThrough", "fields": { )" +
           fields + R"( } } ],
            "children": [
              { "name": "Icon", "components": [ { "type": "Image", "fields": { "raycastTarget": false } } ] },
              { "name": "Hint", "active": false } ] } ] } ] })";
}

class FireButtonTest : public test::WorldTest {
protected:
    // Registration happens in the constructor because the default scene names PointerRecorder, and
    // the type must be known before any Load.
    FireButtonTest() { engine::Register<PointerRecorder>("PointerRecorder"); }

    // Looks up all pointers again, so a test that calls ResetWorld has to call Load before it uses
    // them. The step comes first so that the components have started when the test begins.
    void Load(const std::string& scene) {
        ASSERT_EQ(LoadScene(scene), "");
        Step();
        button = World().FindAny("Canvas/FireButton")->GetComponent<input::OnScreenShootPassThrough>();
        image = World().FindAny("Canvas/FireButton")->GetComponent<engine::Image>();
        recorder = World().FindAny("Canvas/LookPad")->GetComponent<PointerRecorder>();
        machine = engine::StateMachine::Find(*World().FindAny("Weapon"), "Fire");
    }
    // The target is named directly and not found by a raycast, so drags and releases still reach
    // the button while its own raycasts are switched off.
    void Pointer(Phase phase, glm::vec2 pos, int id = 0) {
        EventSystem::Current(World()).Pointer(phase, *World().FindAny("Canvas/FireButton"), pos, id);
    }
    // Reads the machine's variable and not the button's own Shoot field. The two differ when the
    // button has no machine or no matching variable.
    bool ShootVariable() const { return machine->Variables().Find("Shoot")->As<bool>(); }
    engine::SceneObject& Child(const char* name) { return *World().FindAny(std::string("Canvas/FireButton/") + name); }

    // The bool as the machine holds it when each event goes out.
    void OnEvent(const engine::StateMachine& m, std::string_view event) override {
        // This override replaces the base handler, so the event has to be passed on or the base
        // fixture would not see it.
        WorldTest::OnEvent(m, event);
        // Machines without a Shoot variable are passed over, so they add no entries.
        if (const engine::Variable* v = m.Variables().Find("Shoot")) shootAtEvent.emplace_back(event, v->As<bool>());
    }

    input::OnScreenShootPassThrough* button = nullptr;
    engine::Image* image = nullptr;
    PointerRecorder* recorder = nullptr;
    engine::StateMachine* machine = nullptr;
    std::vector<std::pair<std::string, bool>> shootAtEvent;
};

TEST_F(FireButtonTest, APressAndDragIsForwardedToTheLookPadWhileShootIsTrue) {
    Load(FireScene());
    engine::InputAction& look = *engine::InputSystem::Of(World()).FindAction("Look");

    // No step is needed before the next checks: Shoot and the event change inside the pointer call
    // itself, while the action needs a step to take up the pad's movement.
    Pointer(Phase::Down, {100, 100});
    EXPECT_TRUE(button->Shoot);
    EXPECT_EQ(CountEvents("SHOOT_DOWN"), 1);
    Pointer(Phase::Drag, {110, 100});
    Step();
    EXPECT_EQ(look.ReadVector2(), glm::vec2(10, 0));  // the camera turns by the finger's movement
    // The action gives the movement since the last drag and not since the press: 130 - 110 = 20
    // and 105 - 100 = 5.
    Pointer(Phase::Drag, {130, 105});
    Step();
    EXPECT_EQ(look.ReadVector2(), glm::vec2(20, 5));
    EXPECT_TRUE(button->Shoot);
    Pointer(Phase::Up, {130, 105});
    EXPECT_FALSE(button->Shoot);
    EXPECT_EQ(CountEvents("SHOOT_UP"), 1);
    EXPECT_EQ(CountEvents("SHOOT_DOWN"), 1);

    // The drag begins together with the press, before the finger has moved, so the pad follows
    // from the first pixel. On release the drag ends before the pointer goes up.
    const std::vector<std::string> expected = {
        "initializePotentialDrag", "pointerDown", "beginDrag", "drag", "drag", "endDrag", "pointerUp"};
    ASSERT_EQ(recorder->Kinds(), expected);
    const auto& s = recorder->seen;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(s[i].kind);
        // One copy at the landing position with zero delta, shared by the three press events.
        EXPECT_EQ(s[i].position, glm::vec2(100, 100));
        EXPECT_EQ(s[i].pressPosition, glm::vec2(100, 100));
        EXPECT_EQ(s[i].delta, glm::vec2(0, 0));
        EXPECT_FALSE(s[i].useDragThreshold);
        EXPECT_EQ(s[i].address, s[0].address);
    }
    // Drags are the received events themselves.
    const engine::PointerEventData* live = &EventSystem::Current(World()).PointerData(0);
    EXPECT_EQ(s[3].address, live);
    EXPECT_EQ(s[3].delta, glm::vec2(10, 0));
    EXPECT_EQ(s[4].position, glm::vec2(130, 105));
    // The release goes out in fresh copies without the dragging flag or the pressed object.
    for (int i = 5; i < 7; ++i) {
        SCOPED_TRACE(s[i].kind);
        EXPECT_EQ(s[i].position, glm::vec2(130, 105));
        EXPECT_NE(s[i].address, live);
        EXPECT_FALSE(s[i].dragging);
        EXPECT_FALSE(s[i].hasPointerPress);
    }
    // With the pad released, the next step brings the stick, and with it the camera's turning,
    // back to zero.
    Step();
    EXPECT_EQ(look.ReadVector2(), glm::vec2(0, 0));
}

TEST_F(FireButtonTest, ASecondFingerOnThePadNeitherTurnsTheCameraNorReleasesTheFire) {
    Load(FireScene());
    engine::InputAction& look = *engine::InputSystem::Of(World()).FindAction("Look");
    engine::SceneObject& pad = *World().FindAny("Canvas/LookPad");
    auto& es = EventSystem::Current(World());
    Pointer(Phase::Down, {100, 100}, 0);
    // The second finger lands on the pad itself and not on the button, at a far-off position. If
    // the pad took it over, the look value would jump by hundreds of pixels.
    es.Pointer(Phase::Down, pad, {800, 800}, 1);
    Pointer(Phase::Drag, {105, 100}, 0);
    Step();
    EXPECT_EQ(look.ReadVector2(), glm::vec2(5, 0));  // the fire finger's 5 pixels, nothing more
    // The pad has to ignore this lift because finger 0 still holds it. If it dropped its active
    // state, the next drag would find no input and turn Shoot off.
    es.Pointer(Phase::Up, pad, {800, 800}, 1);
    Pointer(Phase::Drag, {110, 100}, 0);
    EXPECT_TRUE(button->Shoot);
    EXPECT_EQ(CountEvents("SHOOT_UP"), 0);
    Step();
    EXPECT_EQ(look.ReadVector2(), glm::vec2(5, 0));
    Pointer(Phase::Up, {110, 100}, 0);
    EXPECT_FALSE(button->Shoot);
    EXPECT_EQ(CountEvents("SHOOT_UP"), 1);
}

TEST_F(FireButtonTest, ShootIsWrittenBeforeEachEvent) {
    Load(FireScene());
    Pointer(Phase::Down, {100, 100});
    // The variable changes at once, but the machine is given a step before its active state is
    // checked.
    Step();
    EXPECT_TRUE(ShootVariable());
    EXPECT_EQ(machine->ActiveStateName(), "Firing");
    Pointer(Phase::Up, {100, 100});
    Step();
    EXPECT_FALSE(ShootVariable());
    EXPECT_EQ(machine->ActiveStateName(), "Idle");
    // The variable is written first, so whatever reacts to SHOOT_DOWN already reads true and
    // whatever reacts to SHOOT_UP already reads false.
    const std::vector<std::pair<std::string, bool>> expected = {{"SHOOT_DOWN", true}, {"SHOOT_UP", false}};
    EXPECT_EQ(shootAtEvent, expected);
}

TEST_F(FireButtonTest, DisablingWhileHeldRestoresEverythingAndForwardsNothing) {
    Load(FireScene());
    Pointer(Phase::Down, {100, 100});
    // The held button is hidden in two ways: its children are deactivated and its own image
    // becomes transparent. Both states have to be recorded before the change so they can be put
    // back.
    EXPECT_FALSE(Child("Icon").ActiveSelf());
    EXPECT_FLOAT_EQ(image->color.a, 0.f);  // pressedAlpha 0 hides the held button
    EXPECT_FALSE(image->raycastTarget);
    // Three events by now, those of the press. The same count after the disable shows that neither
    // endDrag nor pointerUp was sent to the pad.
    const size_t forwarded = recorder->seen.size();

    // Disabling ends the press as a release would for the machine and the looks: the variable goes
    // false, SHOOT_UP goes out once and the recorded state returns.
    button->SetEnabled(false);
    EXPECT_FALSE(button->Shoot);
    EXPECT_FALSE(ShootVariable());
    EXPECT_EQ(CountEvents("SHOOT_UP"), 1);
    EXPECT_EQ(recorder->seen.size(), forwarded);
    EXPECT_TRUE(Child("Icon").ActiveSelf());
    EXPECT_FALSE(Child("Hint").ActiveSelf());  // back to its own flag from before the press
    EXPECT_EQ(image->color, glm::vec4(1, 0.5f, 0.5f, 0.8f));
    EXPECT_TRUE(image->raycastTarget);

    // A release that comes after the disable changes nothing.
    Pointer(Phase::Up, {100, 100});
    EXPECT_EQ(recorder->seen.size(), forwarded);
    EXPECT_EQ(CountEvents("SHOOT_UP"), 1);
}

TEST_F(FireButtonTest, AChildDestroyedWhileHeldIsSkippedOnRelease) {
    Load(FireScene());
    Pointer(Phase::Down, {100, 100});
    // The button recorded Icon's active flag at the press, so at the release it still has an entry
    // for an object that is gone. That entry must be skipped and Hint still restored.
    World().Destroy(Child("Icon"));
    Step();
    Pointer(Phase::Up, {100, 100});
    EXPECT_FALSE(Child("Hint").ActiveSelf());
    EXPECT_EQ(World().FindAny("Canvas/FireButton/Icon"), nullptr);
    EXPECT_EQ(CountLogs(engine::LogLevel::Error), 0);
}

TEST_F(FireButtonTest, EnablingWithShootAlreadyFalseSendsNothingAndTouchRequestsAreCounted) {
    Load(FireScene());
    auto& input = engine::InputSystem::Of(World());
    // The button holds one request for as long as it is enabled. Each enable has to be matched by
    // a disable, or the count would drift when the component is toggled.
    EXPECT_EQ(input.EnhancedTouchRequests(), 1);
    button->SetEnabled(false);
    EXPECT_EQ(input.EnhancedTouchRequests(), 0);
    button->SetEnabled(true);
    EXPECT_EQ(input.EnhancedTouchRequests(), 1);
    // Enabling sets Shoot to a value it already has. Events go out on a change of value, so the
    // machine hears nothing.
    EXPECT_EQ(CountEvents("SHOOT_UP"), 0);
    EXPECT_EQ(CountEvents("SHOOT_DOWN"), 0);
}

TEST_F(FireButtonTest, PressedLookWithAndWithoutACanvasGroup) {
    struct Row {
        const char* name;
        std::string extraComponent;
        std::string fields;
    };
    // The group starts at alpha 0.9 and the image at 0.8. With different starting values, a
    // restore that mixed up the two would fail the checks after the release.
    const std::vector<Row> rows = {
        {"image only", "", R"("pressedAlpha": 0.25)"},
        {"canvas group", R"({ "type": "CanvasGroup", "fields": { "alpha": 0.9 } })", R"("pressedAlpha": 0.25)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Load(FireScene(row.fields, "", row.extraComponent));
        // Null in the first row, which is what selects the branches below.
        auto* group = World().FindAny("Canvas/FireButton")->GetComponent<engine::CanvasGroup>();
        Pointer(Phase::Down, {100, 100});
        if (group) {
            EXPECT_FLOAT_EQ(group->alpha, 0.25f);
            EXPECT_FALSE(group->blocksRaycasts);
            EXPECT_TRUE(image->raycastTarget);  // the group alone stops the rays
            EXPECT_FLOAT_EQ(image->color.a, 0.8f);
        } else {
            EXPECT_FLOAT_EQ(image->color.a, 0.25f);
            // Only the alpha is replaced; the image keeps its tint while pressed.
            EXPECT_EQ(glm::vec3(image->color), glm::vec3(1, 0.5f, 0.5f));
            EXPECT_FALSE(image->raycastTarget);
        }
        Pointer(Phase::Up, {100, 100});
        if (group) {
            EXPECT_FLOAT_EQ(group->alpha, 0.9f);
            EXPECT_TRUE(group->blocksRaycasts);
        }
        EXPECT_FLOAT_EQ(image->color.a, 0.8f);
    }
}

TEST_F(FireButtonTest, AGraphicWhoseRaycastsWereOffHasThemOnAfterTheRelease) {
    Load(FireScene());
    auto* icon = Child("Icon").GetComponent<engine::Image>();
    ASSERT_FALSE(icon->raycastTarget);
    Pointer(Phase::Down, {100, 100});
    Pointer(Phase::Up, {100, 100});
    // Raycasts differ from the active flags and the alpha: the release switches them on and does
    // not bring back the earlier value, so Icon goes from false to true.
    EXPECT_TRUE(icon->raycastTarget);
}

TEST_F(FireButtonTest, ASecondPressWhileHeldIsIgnored) {
    // With raycasts left on a second finger can land on the held button. Unguarded, its press
    // would record the pressed look (alpha 0) as the look to restore, snapshot the hidden children
    // as inactive and forward a second touch to the pad; the button stays invisible after release.
    Load(FireScene(R"("disableRaycastsWhilePressed": false)"));
    Pointer(Phase::Down, {100, 100}, 0);
    Pointer(Phase::Down, {300, 300}, 1);
    // The three are initializePotentialDrag, pointerDown and beginDrag of the first finger. A
    // second press let through would make six.
    EXPECT_EQ(recorder->Kinds().size(), 3u);  // one forwarded press, not two
    // The finger that made the press lifts, while the other one is still down. That is enough to
    // end the press and restore the looks.
    Pointer(Phase::Up, {100, 100}, 0);
    EXPECT_FLOAT_EQ(image->color.a, 0.8f);
    EXPECT_TRUE(Child("Icon").ActiveSelf());
    EXPECT_EQ(CountEvents("SHOOT_DOWN"), 1);
    EXPECT_EQ(CountEvents("SHOOT_UP"), 1);
}

TEST_F(FireButtonTest, FindingTheTouchPad) {
    struct Row {
        const char* name;
        std::string buttonFields;
        std::string padComponents;
        // Whether the target received the press, and whether Shoot came on, are separate results.
        // Forwarding needs a target; Shoot also needs a pad that reports input.
        bool forwarded;
        bool shoot;
    };
    const std::string bareRecorder = R"({ "type": "PointerRecorder" })";
    // The second row names an existing pad but has no target, and the press is still ignored, so a
    // name cannot stand in for a target. In the last three rows the target gets the events but
    // carries no TouchPad.
    const std::vector<Row> rows = {
        {"pad on the target", "", "", true, true},
        {"no target: presses ignored", R"("touchpadTarget": null, "touchpadName": "Look")", "", false, false},
        {"target without a pad", "", bareRecorder, true, false},
        // Shoot follows the pad found by name, which the forwarded press does not reach.
        {"target without a pad, pad found by name", R"("touchpadName": "Elsewhere")", bareRecorder, true, false},
        {"name not registered", R"("touchpadName": "Nobody")", bareRecorder, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        std::string scene = FireScene(row.buttonFields, row.padComponents);
        // The search text is 12 characters long, so the new object goes in right behind the
        // opening bracket. It ends with a comma because Weapon follows it.
        if (row.padComponents == bareRecorder) {
            // A registered pad elsewhere in the scene.
            scene.insert(
                scene.find("\"objects\": [") + 12,
                R"({ "name": "OtherPad", "components": [ { "type": "TouchPad", "fields": { "padName": "Elsewhere" } } ] },)");
        }
        Load(scene);
        Pointer(Phase::Down, {100, 100});
        EXPECT_EQ(!recorder->seen.empty(), row.forwarded);
        EXPECT_EQ(button->Shoot, row.shoot);
        // Pressed follows the forwarding and not Shoot: with a target but no active pad, the
        // button counts as held while Shoot stays false.
        EXPECT_EQ(button->Pressed(), row.forwarded);
        if (!row.forwarded) {
            EXPECT_FLOAT_EQ(image->color.a, 0.8f);  // no visual change either
            EXPECT_TRUE(Child("Icon").ActiveSelf());
        }
        if (auto* other = World().FindAny("OtherPad")) {
            // Once a finger is on the pad found by name, a drag finds it active.
            EXPECT_FALSE(other->GetComponent<engine::TouchPad>()->inputActive);
            // Stands in for a real finger on that pad. The next drag makes the button look at the
            // pad again, so Shoot can come on after the press.
            other->GetComponent<engine::TouchPad>()->inputActive = true;
            Pointer(Phase::Drag, {110, 100});
            // The expectation is picked by the text of the row's name, so renaming that row
            // changes the result. In the other two rows no registered pad matches, and Shoot stays
            // off.
            EXPECT_EQ(button->Shoot, std::string(row.name).find("found by name") != std::string::npos);
        }
        Pointer(Phase::Up, {100, 100});
    }
}

TEST_F(FireButtonTest, MachineVariableAndEventNames) {
    struct Row {
        const char* name;
        std::string fields;
        bool variableWritten;
        int downs, ups;
    };
    // An empty bool name silences the events as well, while a name the machine does not have still
    // lets them out. An empty event name suppresses that one event and leaves the other alone.
    const std::vector<Row> rows = {
        {"defaults", "", true, 1, 1},
        {"no machine", R"("targetFsm": null)", false, 0, 0},
        {"empty bool name", R"("shootBoolName": "")", false, 0, 0},
        {"no bool of that name", R"("shootBoolName": "Fire")", false, 1, 1},
        {"no events on change", R"("sendEventsOnChange": false)", true, 0, 0},
        {"empty down event", R"("onShootOnEvent": "")", true, 0, 1},
        {"empty up event", R"("onShootOffEvent": "")", true, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Load(FireScene(row.fields));
        Pointer(Phase::Down, {100, 100});
        // The button's own Shoot comes on in each row, whatever machine, variable or event names
        // it has.
        EXPECT_TRUE(button->Shoot);
        EXPECT_EQ(ShootVariable(), row.variableWritten);
        Pointer(Phase::Up, {100, 100});
        EXPECT_FALSE(button->Shoot);
        EXPECT_EQ(CountEvents("SHOOT_DOWN"), row.downs);
        EXPECT_EQ(CountEvents("SHOOT_UP"), row.ups);
    }
}

TEST_F(FireButtonTest, ADragWhileThePadReportsNoInputTurnsShootOff) {
    Load(FireScene());
    Pointer(Phase::Down, {100, 100});
    ASSERT_TRUE(button->Shoot);
    // Takes away the pad's input while the finger stays down. The drag handler has to read this
    // flag again and not rely on what the press found.
    World().FindAny("Canvas/LookPad")->GetComponent<engine::TouchPad>()->inputActive = false;
    Pointer(Phase::Drag, {120, 100});
    EXPECT_FALSE(button->Shoot);
    EXPECT_EQ(CountEvents("SHOOT_UP"), 1);
    // The press goes on although the shooting has stopped, so a later release still has something
    // to restore.
    EXPECT_TRUE(button->Pressed());
}

// ---------------------------------------------------------------- run area

class RunAreaTest : public FireButtonTest {
protected:
    // Resets the world first, so a test can load it once per row. It does not fill in the fire
    // button pointers inherited from FireButtonTest; they stay null in these tests.
    void LoadRun(bool requirePressedPointer = true) {
        ResetWorld();
        ASSERT_EQ(LoadScene(std::string(R"({
          "inputActions": [ { "name": "Run", "kind": "button", "bindings": ["<Gamepad>/leftStickPress"], "enabled": true } ],
          "objects": [ { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
            { "name": "LookPad", "components": [ { "type": "TouchPad", "fields": { "padName": "Look" } } ] },
            { "name": "RunButton", "components": [ { "type": "OnScreenButton", "fields": { "controlPath": "<Gamepad>/leftStickPress" } } ] },
            { "name": "RunArea", "components": [ { "type": "Image" }, { "type": "RunProximityProxy", "fields": {
                "targetOnScreenButton": { "object": "Canvas/RunButton" }, "targetImage": { "object": "Canvas/RunArea" },
                "requirePressedPointer": )") +
                            (requirePressedPointer ? "true" : "false") + R"( } } ] } ] } ] })"),
                  "");
        Step();
        area = World().FindAny("Canvas/RunArea")->GetComponent<input::RunProximityProxy>();
        areaImage = World().FindAny("Canvas/RunArea")->GetComponent<engine::Image>();
        run = engine::InputSystem::Of(World()).FindAction("Run");
    }
    // Takes the object's name below Canvas and sends the phase straight to it. No raycast decides
    // the target, so Enter and Exit have to be sent by hand.
    void At(const char* object, Phase phase, int id, glm::vec2 pos = {500, 300}) {
        EventSystem::Current(World()).Pointer(phase, *World().FindAny(std::string("Canvas/") + object), pos, id);
    }
    // Steps before reading, because the on-screen button's press reaches the action in a frame.
    // Each call therefore moves the world on by one frame.
    bool Running() {
        Step();
        return run->IsPressed();
    }

    input::RunProximityProxy* area = nullptr;
    engine::Image* areaImage = nullptr;
    engine::InputAction* run = nullptr;
};

TEST_F(RunAreaTest, PressAndReleaseOnTheArea) {
    LoadRun();
    At("RunArea", Phase::Down, 0);
    EXPECT_TRUE(Running());
    // Grey marks the area as held; white is its normal colour and must return at each release.
    EXPECT_EQ(areaImage->color, glm::vec4(0.5f, 0.5f, 0.5f, 1));
    At("RunArea", Phase::Up, 0);
    EXPECT_FALSE(Running());
    EXPECT_EQ(areaImage->color, glm::vec4(1, 1, 1, 1));
}

TEST_F(RunAreaTest, AFingerSlidingOnPressesAndSlidingOffReleases) {
    LoadRun();
    At("LookPad", Phase::Down, 0);
    At("LookPad", Phase::Drag, 0, {520, 300});
    // The finger went down on the look pad, so the area gets no Down. Entering with a pointer that
    // is already pressed has to count as the press.
    At("RunArea", Phase::Enter, 0);
    EXPECT_TRUE(Running());
    // The area remembers which finger holds it. Finger 1 never went down, and its Exit must not be
    // taken for that of finger 0.
    EXPECT_EQ(area->ActivePointerId(), 0);
    // A second finger that comes and goes leaves the first one's press alone.
    At("RunArea", Phase::Enter, 1);
    At("RunArea", Phase::Exit, 1);
    EXPECT_TRUE(Running());
    At("RunArea", Phase::Exit, 0);
    EXPECT_FALSE(Running());
}

TEST_F(RunAreaTest, AFingerThatSlidesOnAndLiftsThereReleasesTheRun) {
    // The finger went down elsewhere, so the up goes there; lifting still leaves the area.
    LoadRun();
    At("LookPad", Phase::Down, 7, {400, 300});
    At("LookPad", Phase::Drag, 7, {450, 300});
    At("RunArea", Phase::Enter, 7);
    EXPECT_TRUE(Running());
    At("RunArea", Phase::Up, 7);
    EXPECT_FALSE(Running());
    EXPECT_FALSE(area->Active());
    EXPECT_EQ(areaImage->color, glm::vec4(1, 1, 1, 1));
    // Another finger lifting elsewhere leaves a held area alone.
    At("LookPad", Phase::Down, 2, {400, 300});
    At("LookPad", Phase::Drag, 2, {450, 300});
    At("RunArea", Phase::Enter, 2);
    // Finger 5 presses and lifts on the look pad while finger 2 holds the area. The area must not
    // treat a lift somewhere else as its own.
    At("LookPad", Phase::Down, 5);
    At("LookPad", Phase::Up, 5);
    EXPECT_TRUE(Running());
}

TEST_F(RunAreaTest, TheRunnerPlaysTwoFingersOnTheFireButtonAndAFingerLiftedOnTheRunArea) {
    const auto dir = TempDir();
    // Plays the earlier two-finger and sliding-finger cases through the runner, from files. The
    // scene needs no raycaster because each scripted event names its object.
    std::ofstream(dir / "touch.scene.json") << R"({
      "inputActions": [ { "name": "Look", "kind": "vector2", "bindings": ["<Gamepad>/rightStick"], "enabled": true },
                        { "name": "Run", "kind": "button", "bindings": ["<Gamepad>/leftStickPress"], "enabled": true } ],
      "objects": [
        { "name": "Weapon", "components": [ { "type": "StateMachine", "fields": { "name": "Fire",
            "variables": { "Shoot": { "type": "bool", "value": false } }, "start": "Idle",
            "states": [ { "name": "Idle", "actions": [], "transitions": { "SHOOT_DOWN": "Firing" } },
                        { "name": "Firing", "actions": [], "transitions": { "SHOOT_UP": "Idle" } } ] } } ] },
        { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
          { "name": "LookPad", "components": [ { "type": "TouchPad", "fields": { "padName": "Look", "controlPath": "<Gamepad>/rightStick" } } ] },
          { "name": "FireButton", "components": [ { "type": "Image" }, { "type": "OnScreenShootPassThrough", "fields": {
              "touchpadTarget": { "object": "Canvas/LookPad" }, "targetFsm": { "object": "Weapon", "machine": "Fire" } } } ] },
          { "name": "RunButton", "components": [ { "type": "OnScreenButton", "fields": { "controlPath": "<Gamepad>/leftStickPress" } } ] },
          { "name": "RunArea", "components": [ { "type": "Image" }, { "type": "RunProximityProxy", "fields": {
              "targetOnScreenButton": { "object": "Canvas/RunButton" }, "targetImage": { "object": "Canvas/RunArea" } } } ] } ] } ] })";
    // Finger 1 touches and leaves the look pad while finger 0 fires, between 0.3 and 0.5 s. Finger
    // 7 then goes down on the pad, slides onto the run area at 1.2 s and lifts there at 1.4 s.
    std::ofstream(dir / "touch.input.json") << R"({ "events": [
      { "time": 0.2, "pointer": { "object": "Canvas/FireButton", "phase": "down", "position": [100, 100], "id": 0 } },
      { "time": 0.3, "pointer": { "object": "Canvas/LookPad", "phase": "down", "position": [800, 800], "id": 1 } },
      { "time": 0.4, "pointer": { "object": "Canvas/FireButton", "phase": "drag", "position": [105, 100], "id": 0 } },
      { "time": 0.5, "pointer": { "object": "Canvas/LookPad", "phase": "up", "position": [800, 800], "id": 1 } },
      { "time": 0.6, "pointer": { "object": "Canvas/FireButton", "phase": "drag", "position": [110, 100], "id": 0 } },
      { "time": 0.8, "pointer": { "object": "Canvas/FireButton", "phase": "up", "position": [110, 100], "id": 0 } },
      { "time": 1.0, "pointer": { "object": "Canvas/LookPad", "phase": "down", "position": [400, 300], "id": 7 } },
      { "time": 1.1, "pointer": { "object": "Canvas/LookPad", "phase": "drag", "position": [450, 300], "id": 7 } },
      { "time": 1.2, "pointer": { "object": "Canvas/RunArea", "phase": "enter", "position": [500, 300], "id": 7 } },
      { "time": 1.4, "pointer": { "object": "Canvas/RunArea", "phase": "up", "position": [500, 300], "id": 7 } } ] })";
    // The events fall on different frames at each rate, and several can come close together at 30
    // frames per second. The results must not depend on that.
    for (double fps : {30.0, 60.0, 144.0}) {
        SCOPED_TRACE(fps);
        runner::Options o;
        o.scene = (dir / "touch.scene.json").string();
        o.input = (dir / "touch.input.json").string();
        o.prefs = (dir / "prefs.json").string();
        o.config = (SourceDir() / "config").string();
        o.dt = 1.0 / fps;
        // Ends 0.2 s after the last event, which leaves frames at all three rates for the final
        // release to show in the trace.
        o.seconds = 1.6;
        o.trace = (dir / "trace.jsonl").string();
        o.watches = {"Weapon.StateMachine:Fire.Shoot", "Canvas/RunArea.Image.color"};
        const std::string out = RunScene(o);
        EXPECT_EQ(Occurrences(out, "event Weapon [Fire] SHOOT_DOWN"), 1) << out;
        EXPECT_EQ(Occurrences(out, "event Weapon [Fire] SHOOT_UP"), 1) << out;
        std::ifstream in(o.trace);
        std::string line;
        // Minus one means not seen. It also fails the lower bounds below, so an event that never
        // came cannot pass.
        double shootUpAt = -1, pressedAt = -1;
        engine::Json lastColor;
        while (std::getline(in, line)) {
            auto j = engine::Json::parse(line);
            if (j["kind"] == "event" && j["name"] == "SHOOT_UP") shootUpAt = j["real"].get<double>();
            if (j["kind"] == "watch" && j["path"] == "Canvas/RunArea.Image.color") {
                // The red channel is 0.5 while held and 1 otherwise, so 0.9 separates the two. The
                // test for a negative time keeps the first such moment, while lastColor goes on to
                // the final value.
                if (j["value"][0].get<float>() < 0.9f && pressedAt < 0) pressedAt = j["real"].get<double>();
                lastColor = j["value"];
            }
        }
        // A lower bound is enough, since the frame that takes up an event comes at or after its
        // scripted time, by an amount that varies with the rate.
        EXPECT_GE(shootUpAt, 0.8);  // only the fire finger's own lift releases the fire
        EXPECT_GE(pressedAt, 1.2);  // the run area was held while the finger rested on it
        EXPECT_EQ(lastColor, engine::Json::parse("[1, 1, 1, 1]")) << out;  // and let go at the lift
    }
}

TEST_F(RunAreaTest, ABareHoverPressesOnlyWithoutTheRequirement) {
    struct Row {
        bool requirePressedPointer;
        bool pressed;
    };
    for (const Row& row : std::vector<Row>{{true, false}, {false, true}}) {
        SCOPED_TRACE(row.requirePressedPointer);
        LoadRun(row.requirePressedPointer);
        // Finger 3 enters without having gone down anywhere, as a hovering mouse would. Whether
        // that counts as a press depends on requirePressedPointer alone.
        At("RunArea", Phase::Enter, 3);
        EXPECT_EQ(Running(), row.pressed);
        EXPECT_EQ(area->Active(), row.pressed);
    }
}

TEST_F(RunAreaTest, AnyPointerUpReleasesAndDisablingWhilePressedReleasesTheButton) {
    LoadRun();
    At("RunArea", Phase::Down, 0);
    engine::PointerEventData other(&EventSystem::Current(World()));
    other.pointerId = 7;  // whatever the pointer id
    // Calls the area's handler directly with an event for finger 7, although finger 0 holds the
    // area. An up that reaches the area releases it whatever its id, unlike an Exit, which has to
    // match.
    engine::ExecuteEvents::Execute(*World().FindAny("Canvas/RunArea"), other, engine::PointerEvent::PointerUp);
    EXPECT_FALSE(Running());
    // The event made by hand bypassed the pointer handling, so finger 0 is lifted here before the
    // next part uses another finger.
    At("RunArea", Phase::Up, 0);

    At("RunArea", Phase::Down, 2);
    ASSERT_TRUE(Running());
    // No pointer up follows the disable, so the component has to let go of the on-screen button
    // itself, or Run would stay pressed.
    area->SetEnabled(false);
    EXPECT_FALSE(Running());
    EXPECT_FALSE(area->Active());
    EXPECT_EQ(areaImage->color, glm::vec4(1, 1, 1, 1));
}

TEST_F(RunAreaTest, WithoutAButtonPointerEventsDoNothing) {
    LoadRun();
    // Clears the reference after loading. The press is then refused as a whole: the area does not
    // become active and its colour does not change either.
    area->targetOnScreenButton.reset();
    At("RunArea", Phase::Down, 0);
    EXPECT_FALSE(area->Active());
    EXPECT_EQ(areaImage->color, glm::vec4(1, 1, 1, 1));
}

// ---------------------------------------------------------------- touch mouse simulation

TEST_F(FireButtonTest, TouchToMouseIsSwitchedOffEveryFrameOnATouchDevice) {
    // Calls LoadScene directly, because the fixture's Load looks up the weapon and the fire
    // button, and this scene has neither.
    ASSERT_EQ(
        LoadScene(
            R"({ "objects": [ { "name": "Input", "components": [ { "type": "DisableTouchDeltaPointer" } ] } ] })"),
        "");
    auto& input = engine::InputSystem::Of(World());
    Step();
    EXPECT_TRUE(input.simulateMouseWithTouches);  // no touch here
    // From here on the world counts as a touch device; the step before showed that the setting is
    // left alone without touch.
    input.SetTouchSupported(true);
    Step();
    EXPECT_FALSE(input.simulateMouseWithTouches);
    // Turns the simulation back on, as other code might. The next step has to switch it off again,
    // so the component must act in each frame and not once at the start.
    input.simulateMouseWithTouches = true;
    Step();
    EXPECT_FALSE(input.simulateMouseWithTouches);
}

}  // namespace
