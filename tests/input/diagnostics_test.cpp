/*
 * These tests run the gamepad overlay, the action debugger and the click detector inside a
 * simulated world. Each fixture loads a small JSON scene, changes input devices or actions through
 * InputSystem, advances frames with Step or StepFor, and then reads recorded GUI labels, component
 * state or captured logs. The order of change, step and check matters: some reactions come at once
 * through a notification, others in the next frame. The pointers the fixtures keep are filled in
 * by their Load helpers and point into the world loaded at that moment.
 */
#include "input/diagnostics.h"

#include <gtest/gtest.h>

#include "tests/support/world_fixture.h"

namespace {

class OverlayTest : public test::WorldTest {
protected:
    // A failed ASSERT_EQ leaves just this helper, not the calling test, and overlay then stays
    // null. A pad added before Load is already there when the overlay starts.
    void Load() {
        ASSERT_EQ(
            LoadScene(R"({ "objects": [ { "name": "Overlay", "components": [ { "type": "GamepadOverlay" } ] } ] })"),
            "");
        overlay = World().FindAny("Overlay")->GetComponent<input::GamepadOverlay>();
    }
    engine::InputSystem& Input() { return engine::InputSystem::Of(World()); }
    const engine::GuiRecorder& Gui() { return World().Module<engine::GuiRecorder>(); }
    // The placeholder avoids indexing an empty recorder and lets a comparison against a hidden
    // label fail with a readable value.
    std::string Label() { return Gui().Count() ? Gui().At(0).text : std::string("(none)"); }
    static constexpr float dt = 0.25f;  // exact in binary, so 20 frames are 5 s
    input::GamepadOverlay* overlay = nullptr;
};

TEST_F(OverlayTest, NotDetectedIsShownWithItsStyleAndNeverHides) {
    Load();
    // Forty frames of 0.25 s make 10 s, twice the time after which a detected pad's label goes
    // away. One label is expected at the end, so the recorder holds the latest frame and not a sum
    // over frames.
    StepFor(10.f, dt);
    ASSERT_EQ(Gui().Count(), 1);
    const engine::GuiLabel& l = Gui().At(0);
    EXPECT_EQ(l.text, "Gamepad: NOT DETECTED");
    EXPECT_EQ(l.rect.x, 10);
    EXPECT_EQ(l.rect.y, 10);
    EXPECT_EQ(l.rect.width, 600);
    EXPECT_EQ(l.rect.height, 150);
    EXPECT_EQ(l.style.fontSize, 18);
    EXPECT_EQ(l.style.textColor, engine::Color(1, 1, 1, 1));
}

TEST_F(OverlayTest, APluggedPadShowsThreeLinesForFiveScaledSeconds) {
    Input().AddGamepad("Wireless Controller", "HID");
    Load();
    EXPECT_EQ(overlay->DeviceInfo(), "Gamepad: DETECTED\nDisplay: Wireless Controller\nInterface: HID\n");
    // Nineteen frames reach 4.75 s and the label is still up. The next one reaches exactly 5 s and
    // hides it, so the limit itself already counts as expired.
    StepFor(19 * dt, dt);
    EXPECT_EQ(Label(), "Gamepad: DETECTED\nDisplay: Wireless Controller\nInterface: HID\n");
    Step(dt);
    EXPECT_EQ(Gui().Count(), 0);
    EXPECT_TRUE(overlay->Hidden());
}

TEST_F(OverlayTest, APausedGameKeepsTheLabelUp) {
    Input().AddGamepad("Pad", "XInput");
    Load();
    World().SetTimeScale(0.f);
    StepFor(30.f, dt);
    EXPECT_FALSE(overlay->Hidden());
    World().SetTimeScale(0.5f);
    // At half speed a 0.25 s frame adds 0.125 s to the timer: 39 frames give 4.875 s, the 40th
    // gives 5 s. The 30 s at scale zero before this added nothing.
    StepFor(39 * dt, dt);
    EXPECT_FALSE(overlay->Hidden());
    Step(dt);
    EXPECT_TRUE(overlay->Hidden());
}

TEST_F(OverlayTest, UnpluggingShowsNotDetectedAtOnceAndPluggingShowsAgain) {
    engine::Gamepad& pad = Input().AddGamepad("Pad", "XInput");
    Load();
    StepFor(6.f, dt);
    ASSERT_TRUE(overlay->Hidden());
    // No step runs between the removal and the next two checks, so the overlay has to react inside
    // the device notification and not wait for its own update.
    Input().RemoveDevice(pad);
    EXPECT_EQ(overlay->DeviceInfo(), "Gamepad: NOT DETECTED");  // at the notification
    EXPECT_FALSE(overlay->Hidden());
    StepFor(10.f, dt);
    EXPECT_EQ(Label(), "Gamepad: NOT DETECTED");
    Input().AddGamepad("Second", "SDL");
    Step(dt);
    EXPECT_EQ(Label(), "Gamepad: DETECTED\nDisplay: Second\nInterface: SDL\n");
    StepFor(5.f, dt);
    EXPECT_TRUE(overlay->Hidden());
}

TEST_F(OverlayTest, AnyGamepadChangeShowsItAgainButOtherDevicesDoNot) {
    Input().AddGamepad("Pad", "XInput");
    Load();
    StepFor(6.f, dt);
    ASSERT_TRUE(overlay->Hidden());
    // Losing a mouse and gaining a keyboard are device changes too. The overlay has to filter by
    // device kind, or the label would come back here.
    Input().RemoveDevice(*Input().CurrentMouse());
    Input().AddKeyboard();
    Step(dt);
    EXPECT_TRUE(overlay->Hidden());
    // The second pad restarts the timer from zero at once, so the 4.75 s that follow are not
    // enough to hide the label.
    Input().AddGamepad("Other", "HID");
    EXPECT_FALSE(overlay->Hidden());
    EXPECT_EQ(overlay->HideTimer(), 0.f);
    StepFor(19 * dt, dt);
    EXPECT_FALSE(overlay->Hidden());
    EXPECT_EQ(Label(), "Gamepad: DETECTED\nDisplay: Other\nInterface: HID\n");  // the current pad
}

TEST_F(OverlayTest, WithoutACurrentPadTheFirstConnectedOneIsShown) {
    engine::Gamepad& first = Input().AddGamepad("First", "A");
    engine::Gamepad& second = Input().AddGamepad("Second", "B");
    Load();
    Input().RemoveDevice(second);  // the current one goes; the first stays connected
    // Removing the current pad does not promote another one, so the overlay has to look through
    // the connected pads itself to find the first.
    EXPECT_EQ(Input().CurrentGamepad(), nullptr);
    Step(dt);
    EXPECT_EQ(Label(), "Gamepad: DETECTED\nDisplay: First\nInterface: A\n");
    // A report from a pad is what makes it current again.
    first.Report();
    Step(dt);
    EXPECT_EQ(Input().CurrentGamepad(), &first);
}

// The text is written when what it shows changes (pad found or gone, another pad), not per frame.
TEST_F(OverlayTest, TheLabelIsWrittenOnlyWhenWhatItShowsChanges) {
    Load();
    // Counts are compared with this baseline, so the test doesn't depend on how many writes
    // happened during loading.
    const int atStart = overlay->LabelWrites();  // the initial NOT DETECTED text needs no write
    StepFor(2.f, dt);
    EXPECT_EQ(overlay->LabelWrites(), atStart);
    engine::Gamepad& first = Input().AddGamepad("First", "A");
    StepFor(2.f, dt);
    EXPECT_EQ(overlay->LabelWrites(), atStart + 1);
    EXPECT_EQ(Label(), "Gamepad: DETECTED\nDisplay: First\nInterface: A\n");
    first.Report();
    StepFor(2.f, dt);  // reports and the hide timer leave the text alone
    EXPECT_EQ(overlay->LabelWrites(), atStart + 1);
    engine::Gamepad& second = Input().AddGamepad("Second", "B");
    StepFor(1.f, dt);
    EXPECT_EQ(overlay->LabelWrites(), atStart + 2);
    EXPECT_EQ(Label(), "Gamepad: DETECTED\nDisplay: Second\nInterface: B\n");
    // Removing the second pad can show the first for a moment before that goes as well. Two
    // removals may therefore cost one write or two, which is why the check below is an upper bound
    // of atStart + 4.
    Input().RemoveDevice(second);
    Input().RemoveDevice(first);
    StepFor(2.f, dt);
    EXPECT_EQ(Label(), "Gamepad: NOT DETECTED");
    EXPECT_LE(overlay->LabelWrites(), atStart + 4);
    const int gone = overlay->LabelWrites();
    StepFor(2.f, dt);
    EXPECT_EQ(overlay->LabelWrites(), gone);
}

TEST_F(OverlayTest, ADestroyedOverlayHearsNoMoreChanges) {
    Load();
    World().Destroy(*World().FindAny("Overlay"));
    Step(dt);
    // The pad arrives after a step has passed since the destruction. A subscription left behind
    // would be called here on an object that no longer exists.
    Input().AddGamepad("Pad");
    Step(dt);
    EXPECT_EQ(Gui().Count(), 0);
}

// ---------------------------------------------------------------- action debugger

class DebuggerTest : public test::WorldTest {
protected:
    // The starting state is spliced into the scene text, so the action already has it when the
    // debugger makes its first check.
    void Load(bool enabled) {
        ASSERT_EQ(LoadScene(std::string(R"({
          "inputActions": [ { "name": "Fire", "kind": "button", "enabled": )") +
                            (enabled ? "true" : "false") + R"( } ],
          "objects": [ { "name": "Debug", "components": [ { "type": "InputActionDebugger", "fields": { "watchedAction": { "action": "Fire" } } } ] } ] })"),
                  "");
        fire = engine::InputSystem::Of(World()).FindAction("Fire");
    }
    int Reports() const {
        return CountLogs(engine::LogLevel::Error, "[InputActionDebugger] Action 'Fire' was DISABLED! Stack trace:\n");
    }
    engine::InputAction* fire = nullptr;
};

TEST_F(DebuggerTest, ASwitchOffIsReportedOnceWithTheStackAndUndone) {
    Load(true);
    // This check sees the action on. Without it the switch-off below would not count as a change
    // and nothing would be reported.
    Step();
    fire->Disable();
    Step();
    EXPECT_EQ(Reports(), 1);
    EXPECT_TRUE(fire->Enabled());
    // The stack of the per-frame step follows the header.
    for (auto& l : logs) {
        if (l.level == engine::LogLevel::Error) {
            EXPECT_GT(l.text.size(), std::string("[InputActionDebugger]").size() + 40);
        }
    }
    // The repair left the action on, so the later checks find no new change and the count stays at
    // one.
    StepFor(0.5f);
    EXPECT_EQ(Reports(), 1);
}

TEST_F(DebuggerTest, AnActionOffAtTheFirstCheckIsSwitchedOnWithoutALog) {
    Load(false);
    // No earlier check saw the action on, so there is no switch-off to report, just a state to
    // repair.
    Step();
    EXPECT_TRUE(fire->Enabled());
    EXPECT_EQ(Reports(), 0);
}

TEST_F(DebuggerTest, ASecondSwitchOffRightAfterTheRepairWaitsForAnEnabledCheck) {
    // A report needs an action that was on at one check and off at the next. The checks here see
    // on, off (first report), off (repair alone), on, off (second report).
    Load(true);
    Step();
    fire->Disable();
    Step();  // reported and switched on; it remembers "off" for this check
    fire->Disable();
    Step();  // off again, but it was not seen on at the last check: switched on, no report
    EXPECT_EQ(Reports(), 1);
    EXPECT_TRUE(fire->Enabled());
    Step();  // seen on
    fire->Disable();
    Step();
    EXPECT_EQ(Reports(), 2);
}

TEST_F(DebuggerTest, WithoutAnActionItDoesNothing) {
    // One debugger has no action at all and the other names one that the scene does not define.
    // Both must stay silent, also while loading.
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Debug", "components": [
        { "type": "InputActionDebugger" }, { "type": "InputActionDebugger", "fields": { "watchedAction": { "action": "Nope" } } } ] } ] })"),
              "");
    StepFor(0.2f);
    EXPECT_TRUE(logs.empty()) << LogText();
}

// ---------------------------------------------------------------- click detector

class ClickTest : public test::WorldTest {
protected:
    // Front comes after Back among the children, so it is drawn on top where they overlap. Passing
    // an empty string leaves the detector without its raycaster.
    void Load(const std::string& detectorFields = R"("raycaster": { "object": "Canvas" })") {
        ASSERT_EQ(LoadScene(R"({ "objects": [
          { "name": "Canvas", "components": [ { "type": "Canvas" }, { "type": "GraphicRaycaster" } ], "children": [
            { "name": "Back", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [400, 400] } }, { "type": "Image" } ] },
            { "name": "Front", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [100, 100] } }, { "type": "Image" } ] } ] },
          { "name": "Clicks", "components": [ { "type": "ClickDetector", "fields": { )" +
                            detectorFields + R"( } } ] } ] })"),
                  "");
        Step();
    }
    // Press and release each get a frame of their own, so the detector sees the button go down and
    // the next click starts from a released button.
    void ClickAt(glm::vec2 p) {
        engine::Mouse* m = engine::InputSystem::Of(World()).CurrentMouse();
        m->SetPosition(p);
        m->SetLeft(true);
        Step();
        m->SetLeft(false);
        Step();
    }
};

TEST_F(ClickTest, ALeftClickLogsTheTopmostObject) {
    Load();
    struct Row {
        glm::vec2 at;
        std::string logged;
    };
    // Both images are centred on (960, 540). Front reaches 50 to each side and Back 200, so x =
    // 1110 misses Front but hits Back, and (10, 10) misses both.
    const std::vector<Row> rows = {
        {{960, 540}, "Кликнул на: Front"}, {{960 + 150, 540}, "Кликнул на: Back"}, {{10, 10}, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.logged);
        logs.clear();
        ClickAt(row.at);
        if (row.logged.empty()) {
            EXPECT_TRUE(logs.empty()) << LogText();
        } else {
            ASSERT_EQ(logs.size(), 1u) << LogText();
            EXPECT_EQ(logs[0].level, engine::LogLevel::Info);
            EXPECT_EQ(logs[0].text, row.logged);
        }
    }
}

TEST_F(ClickTest, AHeldButtonLogsOnlyOnceAndNoRaycasterOrMouseMeansNothing) {
    Load();
    engine::Mouse* m = engine::InputSystem::Of(World()).CurrentMouse();
    m->SetPosition({960, 540});
    m->SetLeft(true);
    StepFor(0.2f);
    EXPECT_EQ(CountLogs(engine::LogLevel::Info, "Кликнул на"), 1);

    // The reset also empties the captured logs; otherwise the line from the held click would fail
    // the last check.
    ResetWorld();
    Load("");
    ClickAt({960, 540});
    // From here on there is no current mouse, and the detector has to get through its frames
    // without one.
    engine::InputSystem::Of(World()).RemoveDevice(*engine::InputSystem::Of(World()).CurrentMouse());
    StepFor(0.1f);
    EXPECT_TRUE(logs.empty()) << LogText();
}

}  // namespace
