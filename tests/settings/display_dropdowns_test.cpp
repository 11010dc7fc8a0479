/*
 * Tests the frame-rate and resolution dropdowns, and the components that set the frame rate at
 * start, inside a simulated world. A test writes its preconditions (screen size, modes, stored
 * indices) first, then loads a scene from JSON text, and the first Step lets the components read
 * those values and apply them. After that it drives the widgets or input actions and checks the
 * widget value, the display, the stored preferences, the logs and the sent events. Tests with a
 * row table reset the world and load again for each row, because preferences and component
 * pointers belong to one world.
 */
#include "settings/display_dropdowns.h"

#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/files/input_script.h"
#include "tests/support/world_fixture.h"

namespace {

using settings::FPSDropdown;
using settings::ResolutionDropdown;

// A menu with both dropdowns, a state machine that takes the hand-back, and the menu's actions.
class DropdownTest : public test::WorldTest {
protected:
    // Builds the scene around the given locale code and refreshes the component pointers.
    // Preferences and screen values that should affect startup must be set before the first Step
    // that follows. The Res object has only a move action, with no submit, cancel or machine, and
    // a later test depends on that.
    void Load(const std::string& selected = "en") {
        // The raw string is cut in two so that the locale lands between the JSON quotes: passing
        // ru yields "selected": "ru". The text is not escaped, so it must be a plain locale code.
        const std::string scene = R"({
          "localization": { "locales": ["en", "ru"], "selected": ")" +
                                  selected +
                                  R"(", "tables": "tests/data/localization" },
          "inputActions": [ { "name": "Move", "kind": "vector2", "enabled": true },
                            { "name": "Submit", "kind": "button", "enabled": true },
                            { "name": "Cancel", "kind": "button", "enabled": true } ],
          "objects": [
            { "name": "Menu", "components": [
              { "type": "StateMachine", "fields": { "name": "Settings", "start": "Idle",
                  "states": [ { "name": "Idle", "actions": [] } ] } } ] },
            { "name": "FpsWidget", "components": [ { "type": "Dropdown" } ],
              "children": [ { "name": "Caption", "components": [ { "type": "Text" } ] } ] },
            { "name": "ResWidget", "components": [ { "type": "Dropdown" } ] },
            { "name": "Fps", "components": [ { "type": "FPSDropdown", "fields": {
                "dropdown": { "object": "FpsWidget" },
                "unlimitedLocalized": { "table": "Settings", "entry": "UNLIMITED" },
                "moveAction": { "action": "Move" }, "submitAction": { "action": "Submit" },
                "cancelAction": { "action": "Cancel" }, "targetFSM": { "object": "Menu", "machine": "Settings" } } } ] },
            { "name": "Res", "components": [ { "type": "ResolutionDropdown", "fields": {
                "dropdown": { "object": "ResWidget" },
                "autoLocalized": { "table": "Settings", "entry": "AUTO" },
                "moveAction": { "action": "Move" } } } ] } ] })";
        // The frame-rate widget's caption is its child, given from code.
        ASSERT_EQ(LoadScene(scene), "");
        // Looked up again on each load, so a test that calls ResetWorld must call Load before it
        // uses these pointers.
        fps = World().FindAny("Fps")->GetComponent<FPSDropdown>();
        res = World().FindAny("Res")->GetComponent<ResolutionDropdown>();
        fpsWidget = World().FindAny("FpsWidget")->GetComponent<engine::Dropdown>();
        resWidget = World().FindAny("ResWidget")->GetComponent<engine::Dropdown>();
        // Set before the first Step, so the caption already shows the chosen label when the tests
        // check it after startup.
        fpsWidget->captionText =
            engine::Ref<engine::Text>(World().FindAny("FpsWidget/Caption")->GetComponent<engine::Text>());
    }
    engine::Display& Screen() { return engine::Display::Of(World()); }
    // Dereferences the lookup directly, so the name must be one of the scene's actions: Move,
    // Submit or Cancel.
    engine::InputAction& Action(const char* name) { return *engine::InputSystem::Of(World()).FindAction(name); }
    int TargetFrameRate() { return World().GetTime().targetFrameRate; }

    // Borrowed pointers into the loaded scene; they are null until Load has run.
    FPSDropdown* fps = nullptr;
    ResolutionDropdown* res = nullptr;
    engine::Dropdown* fpsWidget = nullptr;
    engine::Dropdown* resWidget = nullptr;
};

TEST_F(DropdownTest, FirstRunShows120AndTheNativeSizeAndStoresBoth) {
    Screen().systemWidth = 2560;
    Screen().systemHeight = 1440;
    Screen().resolutions = {{1280, 720, 60}, {1920, 1080, 60}, {2560, 1440, 60}};
    Load();
    Step();
    EXPECT_EQ(fpsWidget->Options(),
              (std::vector<std::string>{"Unlimited", "30 FPS", "60 FPS", "120 FPS", "144 FPS", "165 FPS", "240 FPS"}));
    // The numbers run parallel to the labels, so one index serves both: index 3 is "120 FPS" and
    // 120, and index 0 is "Unlimited" and -1.
    EXPECT_EQ(fps->fpsOptions, (std::vector<int>{-1, 30, 60, 120, 144, 165, 240}));
    EXPECT_EQ(fpsWidget->Value(), 3);
    EXPECT_EQ(fpsWidget->captionText->text, "120 FPS");
    EXPECT_EQ(TargetFrameRate(), 120);
    // The 2560x1440 mode equals the native size, so entry 0 stands for it and only the two other
    // sizes follow.
    EXPECT_EQ(resWidget->Options(), (std::vector<std::string>{"Native", "1280x720", "1920x1080"}));
    EXPECT_EQ(resWidget->Value(), 0);
    EXPECT_EQ(Screen().Width(), 2560);
    EXPECT_EQ(Screen().Height(), 1440);
    EXPECT_EQ(Screen().GetFullScreenMode(), engine::FullScreenMode::FullScreenWindow);
    // The fallback -9 is not an index the dropdown could store, so a missing key cannot pass for a
    // stored choice.
    EXPECT_EQ(World().Prefs().GetInt("FPSCapIndex", -9), 3);
    EXPECT_EQ(World().Prefs().GetInt("ResolutionIndex", -9), 0);
    EXPECT_EQ(CountLogs(engine::LogLevel::Info, "FPS Changed: 120"), 1);
    EXPECT_EQ(CountLogs(engine::LogLevel::Info, "Resolution Changed: 2560x1440"), 1);
    // Exclusive full screen first, then the flag form, which the engine serves as a window.
    std::vector<std::string> calls;
    // Reduces the recorded service calls to the display ones, as call:mode text, so a single
    // comparison checks their number, order and modes.
    for (auto& s : services)
        if (s["service"] == "display")
            calls.push_back(s["call"].get<std::string>() + ":" + s["mode"].get<std::string>());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"setFullScreenMode:ExclusiveFullScreen", "setResolution:FullScreenWindow"}));
}

TEST_F(DropdownTest, TheFirstLabelIsFetchedOnceInTheCurrentLocale) {
    Load("ru");
    Step();
    EXPECT_EQ(fpsWidget->Options().front(), "Без ограничения");
    auto& loc = World().Module<engine::Localization>();
    // The label was resolved when the list was filled. Switching the locale afterwards does not
    // refill it, so the Russian text is expected even though English is now selected.
    loc.SetSelectedLocale(loc.FindLocale("en"));
    Step();
    EXPECT_EQ(fpsWidget->Options().front(), "Без ограничения");
}

TEST_F(DropdownTest, StoredChoicesAreRestoredAndAppliedOnce) {
    // Index 0 is a real choice and must not be mistaken for a missing key, which would give entry
    // 3.
    World().Prefs().SetInt("FPSCapIndex", 0);
    World().Prefs().SetInt("ResolutionIndex", 2);
    Load();
    Step();
    EXPECT_EQ(fpsWidget->Value(), 0);
    EXPECT_EQ(TargetFrameRate(), -1);  // the entry without a cap
    // Restoring sets the widget value and applies the rate, yet only one log line may result.
    EXPECT_EQ(CountLogs(engine::LogLevel::Info, "FPS Changed: -1"), 1);
    EXPECT_EQ(resWidget->Value(), 2);
    EXPECT_EQ(Screen().Width(), 1600);  // the native size is entry 0, so 1920x1080 is not repeated
    EXPECT_EQ(CountLogs(engine::LogLevel::Info, "Resolution Changed: 1600x900"), 1);
}

TEST_F(DropdownTest, AStoredIndexBeyondTheListFallsBackToTheDefaultEntry) {
    struct Row {
        const char* key;
        int stored;
    };
    // Seven frame-rate entries make 0 to 6 valid, so 7 is the first index past the end and -2 lies
    // below the start. The dropdown whose key is not set takes its default as well, so the same
    // expectations fit each row.
    for (const Row& row : std::vector<Row>{{"FPSCapIndex", 7}, {"FPSCapIndex", -2}, {"ResolutionIndex", 12}}) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.stored));
        ResetWorld();
        World().Prefs().SetInt(row.key, row.stored);
        Load();
        Step();
        EXPECT_EQ(fpsWidget->Value(), 3);
        EXPECT_EQ(TargetFrameRate(), 120);
        EXPECT_EQ(resWidget->Value(), 0);
        // The bad index is also replaced in the preferences, by 3 for the frame rate and 0 for the
        // resolution.
        EXPECT_EQ(World().Prefs().GetInt(row.key), std::string(row.key) == "FPSCapIndex" ? 3 : 0);
        // Listening still works.
        fpsWidget->SetValue(1);
        EXPECT_EQ(TargetFrameRate(), 30);
    }
}

TEST_F(DropdownTest, AChoiceAppliesStoresAndLogsOnce) {
    Load();
    Step();
    logs.clear();
    fpsWidget->SetValue(5);
    EXPECT_EQ(TargetFrameRate(), 165);
    EXPECT_EQ(World().Prefs().GetInt("FPSCapIndex"), 5);
    EXPECT_EQ(CountLogs(engine::LogLevel::Info, "FPS Changed: 165"), 1);
    EXPECT_EQ(fpsWidget->captionText->text, "165 FPS");
    World().Prefs().DiscardUnsaved();  // saved at once
    EXPECT_EQ(World().Prefs().GetInt("FPSCapIndex"), 5);
    resWidget->SetValue(1);
    // Entry 1 is the first size after the native one. It takes effect inside SetValue, with no
    // Step needed.
    EXPECT_EQ(Screen().Width(), 1280);
    EXPECT_EQ(Screen().Height(), 720);
    EXPECT_EQ(World().Prefs().GetInt("ResolutionIndex"), 1);
}

TEST_F(DropdownTest, TheStickWrapsAtBothEndsAndStepsTwiceEachStep) {
    World().Prefs().SetInt("FPSCapIndex", 0);
    Load();
    Step();
    fps->EnableGamepadControl();
    logs.clear();
    // Positive y moves towards lower indices: 0 - 1 falls off the start and wraps to 6, the last
    // of the seven entries.
    Action("Move").SetValue({0, 1});  // up at entry 0: the last entry
    Step();
    EXPECT_EQ(fpsWidget->Value(), 6);
    EXPECT_EQ(TargetFrameRate(), 240);
    // Applied through the notification and then directly.
    EXPECT_EQ(CountLogs(engine::LogLevel::Info, "FPS Changed: 240"), 2);
    Action("Move").SetValue({0, -1});
    // 0.25 s outlasts the 0.2 s wait begun by the previous step but is too short for two more
    // steps. A second one would leave the value at 1 instead of 0.
    StepFor(0.25f);
    EXPECT_EQ(fpsWidget->Value(), 0);  // down at the last entry: entry 0
    EXPECT_EQ(TargetFrameRate(), -1);
    // The resolution dropdown was never handed control.
    EXPECT_EQ(resWidget->Value(), 0);
}

TEST_F(DropdownTest, AHeldStickStepsEveryFifthOfARealSecondAlsoWhilePaused) {
    Load();
    Step();
    fps->EnableGamepadControl();
    // Scaled time now stands still, so the repeats below can only come from a cooldown counted in
    // real time.
    World().SetTimeScale(0);
    Action("Move").SetValue({0, -0.8f});
    std::vector<int> values;
    for (int i = 0; i < 6; ++i) {
        Step(0.1f);
        values.push_back(fpsWidget->Value());
    }
    // From 3: a step at once, then one every 0.2 s (2 frames of 0.1 s).
    EXPECT_EQ(values, (std::vector<int>{4, 4, 5, 5, 6, 6}));
}

// Float frame times must not push a step one frame late: 0.2 s is 12 frames at 60 fps, not 13.
TEST_F(DropdownTest, AHeldStickStepsOnTheFrameItsIntervalIsReached) {
    struct Row {
        int framesPerSecond;
        int framesPerStep;
    };
    // Frames per step is 0.2 s times the frame rate, rounded up to a whole frame: 30 gives 6, 60
    // gives 12, 10 gives 2, and 144 gives 28.8, so 29.
    for (const Row& row : std::vector<Row>{{30, 6}, {60, 12}, {144, 29}, {10, 2}}) {
        SCOPED_TRACE(row.framesPerSecond);
        ResetWorld();
        Load();
        Step();
        fps->EnableGamepadControl();
        Action("Move").SetValue({0, -1});
        const float dt = 1.f / static_cast<float>(row.framesPerSecond);
        std::vector<int> stepFrames;
        int last = fpsWidget->Value();
        // Long enough for five steps and one frame short of the sixth. At 60 fps that is frames 0
        // to 59, with steps at 0, 12, 24, 36 and 48. The value goes 3, 4, 5, 6, 0, 1, so each step
        // changes it and is noticed.
        for (int frame = 0; frame < 5 * row.framesPerStep; ++frame) {
            Step(dt);
            if (fpsWidget->Value() != last) stepFrames.push_back(frame);
            last = fpsWidget->Value();
        }
        std::vector<int> expected;
        for (int k = 0; k < 5; ++k) expected.push_back(k * row.framesPerStep);
        EXPECT_EQ(stepFrames, expected);
    }
}

TEST_F(DropdownTest, TheStickMustPassHalfWay) {
    struct Row {
        float y;
        int expected;
    };
    // The limit is exclusive: exactly 0.5 in either direction leaves entry 3 alone, while 0.51
    // moves up to 2 and -0.51 moves down to 4.
    for (const Row& row : std::vector<Row>{{0.5f, 3}, {-0.5f, 3}, {0.51f, 2}, {-0.51f, 4}, {0.2f, 3}}) {
        SCOPED_TRACE(row.y);
        // The 0.51 row ends on entry 2 and stores it. Without a fresh world the next row would
        // start there and reach 3 instead of 4.
        ResetWorld();
        Load();
        Step();
        fps->EnableGamepadControl();
        Action("Move").SetValue({0.9f, row.y});  // x plays no part
        Step();
        EXPECT_EQ(fpsWidget->Value(), row.expected);
    }
}

TEST_F(DropdownTest, WithoutControlTheStickDoesNothing) {
    Load();
    Step();
    Action("Move").SetValue({0, 1});
    StepFor(0.5f);
    EXPECT_EQ(fpsWidget->Value(), 3);
    // A cooldown still at 0 shows that the held stick did not even start a repeat wait.
    EXPECT_EQ(fps->moveCooldown, 0.f);
}

TEST_F(DropdownTest, SubmitOrCancelHandsBackOnce) {
    Load();
    Step();
    for (const char* way : {"Submit", "Cancel"}) {
        SCOPED_TRACE(way);
        // Cleared for each way, so that the count of 1 below belongs to this button alone. Submit
        // and Cancel both send the same CANCEL event.
        events.clear();
        fps->EnableGamepadControl();
        Action(way).SetValue({1, 0});
        Action(way).SetValue({0, 0});
        Action(way).SetValue({1, 0});  // pressed again: control is already back
        Step();
        EXPECT_FALSE(fps->gamepadControl);
        EXPECT_EQ(CountEvents("CANCEL"), 1);
    }
    // The resolution dropdown has no submit or cancel action and no machine: nothing to hand back.
    res->EnableGamepadControl();
    // Submit is still held from the loop above, so it has to be released before the next value
    // counts as a new press.
    Action("Submit").SetValue({0, 0});
    Action("Submit").SetValue({1, 0});
    EXPECT_TRUE(res->gamepadControl);
}

TEST_F(DropdownTest, HandingBackWithoutAMachineStillEndsControl) {
    Load();
    Step();
    fps->targetFSM.reset();
    fps->EnableGamepadControl();
    // The check follows without a Step: control ends in the response to the press itself, not in
    // the next frame's update.
    Action("Cancel").SetValue({1, 0});
    EXPECT_FALSE(fps->gamepadControl);
    EXPECT_EQ(CountEvents("CANCEL"), 0);
}

TEST_F(DropdownTest, ADisabledDropdownDoesNotListenToSubmit) {
    Load();
    Step();
    fps->EnableGamepadControl();
    // Disabling stops the listening but keeps the control flag, so the dropdown still has control
    // when it is enabled again.
    fps->SetEnabled(false);
    Action("Submit").SetValue({1, 0});
    EXPECT_TRUE(fps->gamepadControl);
    fps->SetEnabled(true);
    // The press made while disabled is not delivered later, and the button is still down, so a
    // release and a new press are needed. The single event also shows that enabling again did not
    // leave two listeners.
    Action("Submit").SetValue({0, 0});
    Action("Submit").SetValue({1, 0});
    EXPECT_FALSE(fps->gamepadControl);
    EXPECT_EQ(CountEvents("CANCEL"), 1);
}

TEST_F(DropdownTest, SizesListedAtSeveralRefreshRatesAppearOnce) {
    Screen().systemWidth = 1920;
    Screen().systemHeight = 1080;
    // Modes are compared by width and height only. The two 1280x720 modes become one entry, the
    // three 1920x1080 modes match the native size and drop out, and 2560x1440 remains although it
    // is larger than the screen.
    Screen().resolutions = {{1280, 720, 60},   {1280, 720, 120},  {1920, 1080, 60},
                            {1920, 1080, 144}, {1920, 1080, 165}, {2560, 1440, 60}};
    Load();
    Step();
    EXPECT_EQ(resWidget->Options(), (std::vector<std::string>{"Native", "1280x720", "2560x1440"}));
    // Entry 0 holds the real native size behind the "Native" label, which keeps this list in step
    // with the widget's options.
    EXPECT_EQ(res->resolutions, (std::vector<std::pair<int, int>>{{1920, 1080}, {1280, 720}, {2560, 1440}}));
}

// Adds nothing to the base fixture, because each test here loads its own small scene or none.
class FrameRateTest : public test::WorldTest {};

TEST_F(FrameRateTest, ApplySavedFpsUsesTheTableAnd120OutsideIt) {
    struct Row {
        int stored;  // -100: no key
        int fps;
    };
    // Stored numbers are table indices, not rates: 0 selects the uncapped rate -1, whereas a
    // stored -1 lies outside the table and gives 120.
    for (const Row& row : std::vector<Row>{{-100, 120}, {0, -1}, {2, 60}, {6, 240}, {9, 120}, {-1, 120}}) {
        SCOPED_TRACE(row.stored);
        ResetWorld();
        if (row.stored != -100) World().Prefs().SetInt("FPSCapIndex", row.stored);
        ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Boot", "components": [ { "type": "ApplySavedFPS" } ] } ] })"),
                  "");
        // Loading alone leaves vertical sync at 1; the component turns it off on the first Step.
        EXPECT_EQ(World().GetTime().vSyncCount, 1);
        Step();
        EXPECT_EQ(World().GetTime().vSyncCount, 0);
        EXPECT_EQ(World().GetTime().targetFrameRate, row.fps);
        EXPECT_EQ(CountLogs(engine::LogLevel::Info, "Applied FPS: " + std::to_string(row.fps)), 1) << LogText();
    }
}

TEST_F(FrameRateTest, TheFirstManagerSets60OnceAndASecondDestroysItsObject) {
    const char* scene = R"({ "objects": [ { "name": "Frames", "components": [ { "type": "FPSManager" },
                                                                              { "type": "Text" } ] } ] })";
    ASSERT_EQ(LoadScene(scene), "");
    // Checked before any Step, so the manager must set its 60 during the load.
    EXPECT_EQ(World().GetTime().targetFrameRate, 60);
    auto* first = World().FindAny("Frames")->GetComponent<settings::FPSManager>();
    EXPECT_EQ(settings::FPSManager::instance.get(), first);
    Step();
    // A rate that differs from the manager's own 60 serves as a marker: if the second manager
    // applied its value, the 30 would be lost.
    World().SetTargetFrameRate(30);
    ASSERT_EQ(LoadScene(scene), "");  // the first survives the load; the new one goes with its object
    Step();
    EXPECT_EQ(World().GetTime().targetFrameRate, 30);
    std::vector<engine::SceneObject*> frames;
    // Objects that are dead or waiting for destruction may still be in the list, so they are
    // filtered out before counting.
    for (auto& o : World().Objects())
        if (o->name == "Frames" && o->Alive() && !o->DestroyPending()) frames.push_back(o.get());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->GetComponent<settings::FPSManager>(), first);
}

// The manager sets 60 during the load, and ApplySavedFPS then applies stored index 1, which is 30,
// on the first Step. The later phase wins, whatever the order of the objects.
TEST_F(FrameRateTest, InOneSceneAStartWriterOverridesTheManager) {
    World().Prefs().SetInt("FPSCapIndex", 1);
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Boot", "components": [ { "type": "ApplySavedFPS" } ] },
                                          { "name": "Frames", "components": [ { "type": "FPSManager" } ] } ] })"),
              "");
    Step();
    EXPECT_EQ(World().GetTime().targetFrameRate, 30);
}

TEST_F(FrameRateTest, TheDisplayScriptKindSetsTheScreenBeforeStart) {
    engine::InputScript script;
    ASSERT_EQ(script.LoadJson(engine::Json::parse(R"({ "events": [ { "time": 0, "display": {
                  "native": [2560, 1600], "resolutions": [[1280, 800], [2560, 1600, 120]] } } ] })"),
                              "t.input.json", {}),
              "");
    // Applies the script to a world with no scene loaded. The native size also becomes the current
    // width, and a mode given without a refresh rate gets 60.
    script.ApplyBeforeStart(World());
    auto& d = engine::Display::Of(World());
    EXPECT_EQ(d.systemWidth, 2560);
    EXPECT_EQ(d.Width(), 2560);
    EXPECT_EQ(d.resolutions, (std::vector<engine::Resolution>{{1280, 800, 60}, {2560, 1600, 120}}));
    engine::InputScript bad;
    // LoadJson returns an empty string on success and a message on failure. A native width of 0
    // must be refused, with the file's name in the message.
    EXPECT_NE(bad.LoadJson(engine::Json::parse(R"({ "events": [ { "time": 0, "display": { "native": [0, 5] } } ] })"),
                           "t.input.json", {})
                  .find("t.input.json"),
              std::string::npos);
}

}  // namespace
