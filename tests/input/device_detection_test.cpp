/*
 * Drives the input device detector and the cursor components through simulated devices, frame by
 * frame. A test loads a small scene, changes device state and then calls Step, which lets the
 * component see the change as that frame's input. Detector results are read from its two flags and
 * from the events the fixture collects; cursor results come from the switcher's flags together
 * with the cursor state held by the input system.
 */
#include "input/device_detection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/files/input_script.h"
#include "tests/support/world_fixture.h"

namespace {

class DeviceDetectorTest : public test::WorldTest {
protected:
    // Without a machine, targetFSM is written as null, so the detector has nowhere to send its
    // events.
    void Load(bool withMachine = true) {
        ASSERT_EQ(LoadScene(std::string(R"({ "objects": [
            { "name": "UI", "components": [
              { "type": "StateMachine", "fields": { "name": "Prompts", "start": "None", "states": [ { "name": "None", "actions": [] } ] } },
              { "type": "InputDeviceDetector", "fields": { "targetFSM": )") +
                            (withMachine ? R"({ "object": "UI", "machine": "Prompts" })" : "null") + R"( } } ] } ] })"),
                  "");
        // Looked up on each load, because a test that resets the world between rows would
        // otherwise keep a pointer to the old component.
        detector = World().FindAny("UI")->GetComponent<input::InputDeviceDetector>();
    }
    engine::InputSystem& Input() { return engine::InputSystem::Of(World()); }
    // Returns the names in the order they were sent, so tests compare the whole sequence and catch
    // repeats as well as gaps.
    std::vector<std::string> Sent() const {
        std::vector<std::string> names;
        for (auto& e : events) names.push_back(e.name);
        return names;
    }
    input::InputDeviceDetector* detector = nullptr;
};

TEST_F(DeviceDetectorTest, MouseThenStickSendsEachEventOnce) {
    Load();
    engine::Gamepad& pad = Input().AddGamepad("Pad");
    Step();
    Input().CurrentMouse()->MoveBy({3, 0});
    Step();
    pad.SetLeftStick({0.5f, 0});
    Step();
    // The left stick moves further and the right one joins in below, but the gamepad is already in
    // use, so GAMEPAD is not sent again.
    pad.SetLeftStick({0.9f, 0.2f});
    Step();
    pad.SetRightStick({0, -1});
    StepFor(0.2f);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"KEYBOARD_MOUSE", "GAMEPAD"}));
    EXPECT_TRUE(detector->usingGamepad);
    EXPECT_FALSE(detector->usingKeyboardMouse);
}

TEST_F(DeviceDetectorTest, StickThresholdsAndInputReports) {
    // Each row leaves the detector in keyboard-and-mouse mode with the stick held, then looks at
    // a quiet frame (no report) and a frame with a report.
    struct Row {
        glm::vec2 left, right;
        bool quietFrameCounts;
    };
    // A stick is measured by its length, not by axis: (-0.08, 0.08) counts although neither part
    // exceeds 0.1. The limit itself is excluded, so 0.1 fails and 0.101 passes.
    const std::vector<Row> rows = {
        {{0.1f, 0}, {0, 0}, false},  // exactly 0.1 is not enough
        {{0, 0}, {0, 0.1f}, false},      {{0.101f, 0}, {0, 0}, true}, {{0, 0}, {-0.08f, 0.08f}, true},  // length 0.113
        {{0.05f, 0}, {0.05f, 0}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.left.x << "," << row.left.y << " / " << row.right.x << ","
                                        << row.right.y);
        ResetWorld();
        Load();
        engine::Gamepad& pad = Input().AddGamepad("Pad");
        // Setting a stick is a report in itself, so the pad counts in the first frame even in the
        // rows whose deflection is too small.
        pad.SetLeftStick(row.left);
        pad.SetRightStick(row.right);
        Input().CurrentMouse()->MoveBy({1, 1});
        Step();  // both: the gamepad's event first, keyboard and mouse remain
        ASSERT_EQ(Sent(), (std::vector<std::string>{"GAMEPAD", "KEYBOARD_MOUSE"}));
        ASSERT_TRUE(detector->usingKeyboardMouse);
        // Nothing new arrives in this frame, so only the held deflection can bring the gamepad
        // back.
        Step();
        EXPECT_EQ(detector->usingGamepad, row.quietFrameCounts);
        // The other rows are already in gamepad mode, where a report would show no change. Here
        // the mouse moves once more before the report, to start from keyboard and mouse.
        if (!row.quietFrameCounts) {
            Input().CurrentMouse()->MoveBy({1, 1});
            Step();
            pad.Report();  // a report in the frame counts whatever the sticks
            Step();
            EXPECT_TRUE(detector->usingGamepad);
        }
    }
}

TEST_F(DeviceDetectorTest, AContinuouslyReportingPadIsActiveEveryFrame) {
    Load();
    engine::Gamepad& pad = Input().AddGamepad("Pad");
    for (int i = 0; i < 6; ++i) {
        pad.Report();  // sticks at rest
        // The key goes down in the third frame and is never released. Holding it is no new press,
        // so from the fourth frame on the pad's reports decide.
        if (i == 2) Input().CurrentKeyboard()->SetKey(engine::Keyboard::KeyFromName("a"), true);
        Step();
    }
    // In the key frame the pad is already in use, so only the keyboard's event goes out; the
    // next report, sticks at rest, takes the gamepad back.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"GAMEPAD", "KEYBOARD_MOUSE", "GAMEPAD"}));
    EXPECT_TRUE(detector->usingGamepad);
}

TEST_F(DeviceDetectorTest, KeysCountInTheFrameTheyGoDownAndMouseDeltaMustExceedATenth) {
    Load();
    engine::Gamepad& pad = Input().AddGamepad("Pad");
    const int space = engine::Keyboard::KeyFromName("space");
    Input().CurrentKeyboard()->SetKey(space, true);
    Step();
    EXPECT_TRUE(detector->usingKeyboardMouse);
    pad.Report();
    Step();
    ASSERT_TRUE(detector->usingGamepad);
    Step();  // the key is still held: no new press
    EXPECT_TRUE(detector->usingGamepad);
    Input().CurrentMouse()->MoveBy({0.1f, 0});  // exactly 0.1
    Step();
    EXPECT_TRUE(detector->usingGamepad);
    // The length is about 0.108, just over the limit, though each axis alone stays below it.
    Input().CurrentMouse()->MoveBy({0.06f, 0.09f});
    Step();
    EXPECT_TRUE(detector->usingKeyboardMouse);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"KEYBOARD_MOUSE", "GAMEPAD", "KEYBOARD_MOUSE"}));
}

TEST_F(DeviceDetectorTest, WithoutAMachineOrDevicesNothingFails) {
    Load(false);
    Input().AddGamepad("Pad").Report();
    Step();
    // The flags follow the activity even with no machine to tell; only the event is left out.
    EXPECT_TRUE(detector->usingGamepad);
    EXPECT_TRUE(events.empty());
    // With mouse, keyboard and pad all gone the detector must cope with having no current device:
    // it keeps its last mode and logs no error.
    Input().RemoveDevice(*Input().CurrentMouse());
    Input().RemoveDevice(*Input().CurrentKeyboard());
    Input().RemoveDevice(*Input().AllGamepads().front());
    StepFor(0.1f);
    EXPECT_TRUE(detector->usingGamepad);
    EXPECT_EQ(CountLogs(engine::LogLevel::Error), 0);
}

TEST_F(DeviceDetectorTest, AnInputScriptPlugsAPadAndMovesTheMouseAndSticks) {
    Load();
    engine::InputScript script;
    // The stick returns to rest at 0.35 while the gamepad is already in use, so that step adds no
    // event to the expected three.
    ASSERT_EQ(script.LoadJson(engine::Json::parse(R"({ "events": [
        { "time": 0.1, "device": { "added": true, "kind": "gamepad", "name": "Steam Deck Controller", "interface": "HID" } },
        { "time": 0.2, "mouse": { "delta": [4, 0] } },
        { "time": 0.3, "gamepad": { "leftStick": [0, 0.6] } },
        { "time": 0.35, "gamepad": { "leftStick": [0, 0] } },
        { "time": 0.4, "key": { "name": "e", "down": true } },
        { "time": 0.5, "device": { "added": false, "kind": "gamepad" } } ] })"),
                              "script.json", {}),
              "");
    World().Module<engine::ScriptPlayer>().Play(std::move(script));
    // The run outlasts the last script event, at 0.5, so the pad is unplugged by the time the list
    // is checked.
    StepFor(0.6f, 0.05f);
    // Plugging in is no activity; the mouse, the stick and the key are.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"KEYBOARD_MOUSE", "GAMEPAD", "KEYBOARD_MOUSE"}));
    EXPECT_TRUE(Input().AllGamepads().empty());
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning), 0) << LogText();
}

// ---------------------------------------------------------------- cursor

class CursorTest : public test::WorldTest {
protected:
    // The text is pasted between the braces of the fields object, so it must be bare JSON members
    // separated by commas.
    void Load(const std::string& fields) {
        ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Cursor", "components": [
            { "type": "AutoCursorSwitcher", "fields": { )" +
                            fields + R"( } } ] } ] })"),
                  "");
        sw = World().FindAny("Cursor")->GetComponent<input::AutoCursorSwitcher>();
    }
    engine::InputSystem& Input() { return engine::InputSystem::Of(World()); }
    const engine::CursorState& Cursor() { return Input().cursor; }
    // Flags and cursor have to agree. GamepadMode and MouseMode can both be false, as when neither
    // flag is set, so a false from one does not imply the other.
    bool GamepadMode() {
        return sw->usingGamepad && !sw->usingMouse && !Cursor().visible &&
               Cursor().lockState == engine::CursorLockMode::Locked;
    }
    bool MouseMode() {
        return !sw->usingGamepad && sw->usingMouse && Cursor().visible &&
               Cursor().lockState == engine::CursorLockMode::None;
    }
    input::AutoCursorSwitcher* sw = nullptr;
};

TEST_F(CursorTest, OffByDefaultTheEntriesStillSwitch) {
    Load("");
    engine::Gamepad& pad = Input().AddGamepad("Pad");
    pad.SetLeftStick({1, 0});
    Step();
    EXPECT_TRUE(Cursor().visible);
    EXPECT_FALSE(sw->usingGamepad);
    sw->EnableGamepadMode();
    EXPECT_TRUE(GamepadMode());
    // While the system is off, activity changes nothing even after a manual switch, so the mode
    // holds until EnableMouseMode is called.
    Input().CurrentMouse()->MoveBy({5, 5});
    Step();
    EXPECT_TRUE(GamepadMode());
    sw->EnableMouseMode();
    EXPECT_TRUE(MouseMode());
}

TEST_F(CursorTest, TheStartModeAtCreation) {
    struct Row {
        std::string fields;
        bool gamepad, mouse;
    };
    // An enabled system starts in gamepad mode unless startHidden is false. A disabled one sets
    // neither flag and leaves the cursor visible, even with startHidden true.
    const std::vector<Row> rows = {
        {R"("systemEnabled": true)", true, false},
        {R"("systemEnabled": true, "startHidden": false)", false, true},
        {R"("systemEnabled": false, "startHidden": true)", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fields);
        ResetWorld();
        Load(row.fields);
        // Read before any Step, so the mode has to be in place as soon as the scene is loaded.
        EXPECT_EQ(sw->usingGamepad, row.gamepad);
        EXPECT_EQ(sw->usingMouse, row.mouse);
        EXPECT_EQ(Cursor().visible, !row.gamepad);
    }
}

TEST_F(CursorTest, SwitchingByActivityWithMouseWinningATie) {
    Load(R"("systemEnabled": true, "startHidden": false)");
    engine::Gamepad& pad = Input().AddGamepad("Pad");
    pad.SetRightStick({0, 0.5f});
    Step();
    EXPECT_TRUE(GamepadMode());
    // The right stick is still held at 0.5 here, and the mouse movement takes over all the same.
    Input().CurrentMouse()->MoveBy({1, 0});
    Step();
    EXPECT_TRUE(MouseMode());
    pad.Report();
    Input().CurrentMouse()->MoveBy({1, 0});
    Step();
    EXPECT_TRUE(MouseMode());  // both in one frame
    // The key shares a frame with the stick's return to rest. If keys counted for the mouse side,
    // the tie would go to mouse mode.
    Input().CurrentKeyboard()->SetKey(engine::Keyboard::KeyFromName("w"), true);
    pad.SetRightStick({0, 0});
    Step();
    EXPECT_TRUE(GamepadMode());  // the stick report; the keyboard plays no part
}

TEST_F(CursorTest, ToggleTwiceOnAnEnabledSystem) {
    Load(R"("systemEnabled": true)");
    ASSERT_TRUE(GamepadMode());
    // The first call switches the system off and the second on again. Switching on does not bring
    // back the start mode: both flags stay false and the cursor is free until a device is used.
    sw->ToggleSystem();
    sw->ToggleSystem();
    EXPECT_TRUE(sw->systemEnabled);
    EXPECT_FALSE(sw->usingGamepad);
    EXPECT_FALSE(sw->usingMouse);
    EXPECT_TRUE(Cursor().visible);
    EXPECT_EQ(Cursor().lockState, engine::CursorLockMode::None);
    Input().AddGamepad("Pad").Report();
    Step();
    EXPECT_TRUE(GamepadMode());  // the next activity picks the mode
}

TEST_F(CursorTest, CursorHideAtStart) {
    // Set beforehand so the last check can show that CursorHide sets the frame rate to 60 but
    // leaves the vSync count as it was.
    World().SetVSyncCount(1);
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "C", "components": [ { "type": "CursorHide" } ] } ] })"), "");
    EXPECT_TRUE(Input().cursor.visible);  // not before start
    Step();
    EXPECT_FALSE(Input().cursor.visible);
    EXPECT_EQ(Input().cursor.lockState, engine::CursorLockMode::Locked);
    EXPECT_EQ(World().GetTime().targetFrameRate, 60);
    EXPECT_EQ(World().GetTime().vSyncCount, 1);
}

}  // namespace
