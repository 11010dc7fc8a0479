
/*
 * Drives the lock mini game frame by frame in small worlds built from JSON and checks the hits,
 * misses, waits, restarts and refusals to start. LockScene builds the scene text, Load turns it
 * into a world and fetches the live components, and Start scripts the box draws and steps until
 * the game is active. PressAt then places the arrow and fires the input action, so results don't
 * depend on the timing of the sweep. Outcomes are read from the lock's state, the panel colours,
 * the speaker's play list, the events sent to the machine and the log. The last fixture instead
 * plays the whole sample script under several seeds.
 */
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/render/audio.h"
#include "engine/ui/ui.h"
#include "puzzles/scene_object_extensions.h"
#include "puzzles/timing_challenges.h"
#include "tests/support/sample_run.h"
#include "tests/support/world_fixture.h"

namespace {

using puzzles::LockMiniGame;

// Three panels 400 wide on a full-screen canvas, each with a 20-wide arrow and a 50-wide box;
// the lock answers the "Story" machine and plays its clips on the "Speaker".
std::string LockScene(const std::string& lockFields = "") {
    // Panels start inactive and have no CanvasGroup, so the group whose alpha the set-up test
    // reads has to be added by the lock itself.
    auto panel = [](int i) {
        const std::string n = std::to_string(i);
        return R"({ "name": "Panel)" + n + R"(", "active": false,
            "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [400, 60] } }, { "type": "Image" } ],
            "children": [
              { "name": "Arrow", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [20, 60] } },
                                                 { "type": "Image" } ] },
              { "name": "Box", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [50, 60] } },
                                               { "type": "Image" } ] } ] })";
    };
    // An empty part refers to the panel itself: ref(0, "") gives "Canvas/Panel0", while ref(0,
    // "Arrow") gives "Canvas/Panel0/Arrow".
    auto ref = [](int i, const char* part) {
        return std::string(R"({ "object": "Canvas/Panel)") + std::to_string(i) + (part[0] ? "/" : "") + part +
               R"(", "component": "RectTransform" })";
    };
    std::string panels;
    for (int i = 0; i < 3; ++i) {
        if (i) panels += ", ";
        panels +=
            R"({ "screen": )" + ref(i, "") + R"(, "arrow": )" + ref(i, "Arrow") + R"(, "box": )" + ref(i, "Box") + " }";
    }
    std::string fields = R"("panels": [ )" + panels + R"( ],
        "audioSource": { "object": "Speaker" },
        "successClip": { "asset": "Click" }, "failClip": { "asset": "Buzz" },
        "pressAction": { "action": "Pick" },
        "targetFsm": { "object": "Story", "machine": "Main" })";
    // Extra fields follow the defaults, so a test that passes "pressAction": null puts that key in
    // the object twice and relies on the later value winning.
    if (!lockFields.empty()) fields += ", " + lockFields;
    return R"({
      "assets": [ { "name": "Click", "type": "AudioClip" }, { "name": "Buzz", "type": "AudioClip" } ],
      "inputActions": [ { "name": "Pick", "kind": "button" } ],
      "objects": [
        { "name": "Story", "components": [ { "type": "StateMachine", "fields": {
            "name": "Main", "start": "Playing",
            "states": [ { "name": "Playing", "actions": [] } ] } } ] },
        { "name": "Speaker", "components": [ { "type": "AudioSource", "fields": { "playOnAwake": false } } ] },
        { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [ )" +
           panel(0) + ", " + panel(1) + ", " + panel(2) + R"( ] },
        { "name": "Lock", "components": [ { "type": "LockMiniGame", "fields": { )" +
           fields + R"( } } ] } ] })";
}

// Holds borrowed pointers into the current world. ResetWorld makes them stale, so tests that loop
// over rows call Load again before they touch lock, speaker or pick.
class LockMiniGameTest : public test::WorldTest {
protected:
    // Returns void because the ASSERT macros need a plain return. It leaves the game loaded but
    // not started, and the handler count is taken at that point, so later checks can tell the
    // lock's own subscription from handlers that were there before.
    void Load(const std::string& scene = LockScene()) {
        ASSERT_EQ(LoadScene(scene), "");
        Step();
        lock = World().FindAny("Lock")->GetComponent<LockMiniGame>();
        speaker = World().FindAny("Speaker")->GetComponent<engine::AudioSource>();
        pick = engine::InputSystem::Of(World()).FindAction("Pick");
        handlersBefore = pick->HandlerCount();
    }
    // Starts with these box positions and steps through the two set-up frames.
    void Start(std::initializer_list<double> boxes) {
        // The script has to be in place before the start, since set-up draws one value per panel,
        // in panel order. Start({0, 50, -50}) therefore puts the box of panel 1 at 50.
        World().GetRandom().Script(boxes);
        lock->StartMiniGame();
        Step();
        Step();
        ASSERT_TRUE(lock->IsActive());
    }
    // The value goes back to zero so that the next call is a new press and not a button still
    // held. The lock reacts inside SetValue: the tests check the result without stepping a frame.
    void Press() {
        pick->SetValue({1, 0});
        pick->SetValue({0, 0});
    }
    // Puts the arrow of the panel in play at x and presses before any frame can move it.
    void PressAt(float x) {
        // The hit check reads the arrow's actual position, so moving the transform is enough and
        // ArrowT can stay where the sweep left it. The lock must still exist, because the panel in
        // play is asked from it.
        Arrow(lock->CurrentPanel()).SetLocalPosition({x, 0});
        Press();
    }
    // The panel must exist, as the lookup result is dereferenced unchecked. Inactive panels are
    // found too, which the checks for hidden panels need.
    engine::SceneObject& Screen(int i) { return *World().FindAny("Canvas/Panel" + std::to_string(i)); }
    engine::RectTransform& Arrow(int i) {
        return *World().FindAny("Canvas/Panel" + std::to_string(i) + "/Arrow")->GetComponent<engine::RectTransform>();
    }
    engine::RectTransform& Box(int i) {
        return *World().FindAny("Canvas/Panel" + std::to_string(i) + "/Box")->GetComponent<engine::RectTransform>();
    }
    // Needs the Image to be present, so the test that destroys the images doesn't ask for colours.
    engine::Color ArrowColor(int i) { return Arrow(i).Owner().GetComponent<engine::Image>()->color; }
    engine::Color BoxColor(int i) { return Box(i).Owner().GetComponent<engine::Image>()->color; }
    int Plays(const std::string& clip) const {
        int n = 0;
        // Adds 1 for each entry that has this clip and was played as a one-shot; the comparison
        // binds tighter than the &&.
        for (auto& p : speaker->Plays()) n += p.clip == clip && p.oneShot;
        return n;
    }

    // Owned by the world, like the two pointers below; null until Load has run.
    LockMiniGame* lock = nullptr;
    engine::AudioSource* speaker = nullptr;
    engine::InputAction* pick = nullptr;
    // The baseline for pick's handlers: one more than this means the lock is connected once, and
    // equal means it has let go.
    size_t handlersBefore = 0;
};

TEST_F(LockMiniGameTest, SetUpLaysOutThePanelsAndShowsOnlyTheFirst) {
    Load();
    // Three different values, so that a box given another panel's draw would show up below.
    World().GetRandom().Script({-100, 0, 120});
    lock->StartMiniGame();
    // During set-up the panels are active but see-through.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Screen(i).ActiveSelf());
        EXPECT_FLOAT_EQ(Screen(i).GetComponent<engine::CanvasGroup>()->alpha, 0.f);
    }
    // Set-up takes two frames. After the first the game must not be active yet; the second
    // finishes the layout with exactly one forced canvas update and only then makes the game
    // active.
    Step();
    EXPECT_FALSE(lock->IsActive());
    const int forced = engine::Canvas::ForcedUpdates(World());
    Step();
    EXPECT_TRUE(lock->IsActive());
    EXPECT_EQ(engine::Canvas::ForcedUpdates(World()), forced + 1);
    EXPECT_TRUE(pick->Enabled());
    EXPECT_EQ(pick->HandlerCount(), handlersBefore + 1);
    const float boxes[] = {-100, 0, 120};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Screen(i).ActiveSelf(), i == 0);
        EXPECT_EQ(Arrow(i).Owner().ActiveSelf(), i == 0);
        EXPECT_FLOAT_EQ(Screen(i).GetComponent<engine::CanvasGroup>()->alpha, 1.f);
        EXPECT_FLOAT_EQ(Box(i).LocalPosition().x, boxes[i]);
        // The arrow's travel keeps it wholly on its screen: half of 400 less half of 20 is 190 to
        // either side of the centre.
        EXPECT_FLOAT_EQ(lock->panels[static_cast<size_t>(i)].minX, -190.f);
        EXPECT_FLOAT_EQ(lock->panels[static_cast<size_t>(i)].maxX, 190.f);
        EXPECT_EQ(ArrowColor(i), engine::white);
        EXPECT_EQ(BoxColor(i), engine::white);
    }
    EXPECT_EQ(lock->CurrentPanel(), 0);
    EXPECT_EQ(lock->Direction(), 1);
}

TEST_F(LockMiniGameTest, BoxPositionsAreDrawnFromTheWholeFreeWidth) {
    Load();
    lock->StartMiniGame();
    StepFor(0.1f);
    // Without a script the generator draws each box inside [-175, 175].
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The limit is half the screen less half the box, 200 - 25 = 175, so a box drawn at the
        // very end still lies wholly inside its panel.
        EXPECT_GE(Box(i).LocalPosition().x, -175.f);
        EXPECT_LE(Box(i).LocalPosition().x, 175.f);
    }
}

TEST_F(LockMiniGameTest, TheArrowSweepsAtItsSpeedAndTurnsAtEachEnd) {
    Load();
    // With steps of 0.125 s the arrow moves 23.75 units a frame, a sixteenth of the 380 it
    // travels, so it lands on the right end after 16 frames with no overshoot to reflect.
    lock->panels[0].speed = 190;  // half the travel per second: every step below is exact
    Start({0, 0, 0});
    struct Row {
        float seconds;  // since the game became active
        float x;
        int direction;
    };
    // Travel 380: the right end after 2 s, back at the left end after 4 s.
    const std::vector<Row> rows = {
        {0.5f, -95.f, 1}, {1.f, 0.f, 1}, {2.f, 190.f, -1}, {2.5f, 95.f, -1}, {4.f, -190.f, 1}};
    float done = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        // Row times count from the start of the game, so only the difference to the previous row
        // is stepped.
        StepFor(row.seconds - done, 0.125f);
        done = row.seconds;
        EXPECT_FLOAT_EQ(Arrow(0).LocalPosition().x, row.x);
        EXPECT_EQ(lock->Direction(), row.direction);
    }
}

TEST_F(LockMiniGameTest, AHitNeedsTheArrowsPivotInsideTheBoxEdgesIncluded) {
    struct Row {
        float x;
        bool hit;
    };
    // The box is 50 wide at 40: its edges are 15 and 65. The arrow is 20 wide, but only its pivot counts.
    const std::vector<Row> rows = {{40, true}, {15, true}, {65, true}, {14.99f, false}, {65.01f, false}, {72, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        // Each press leaves the game locked or failing, and further presses would be ignored, so
        // every row needs a fresh world.
        ResetWorld();
        Load();
        Start({40, 0, 0});
        PressAt(row.x);
        EXPECT_EQ(lock->IsLocked(), row.hit);
        EXPECT_EQ(lock->IsFailing(), !row.hit);
        EXPECT_EQ(lock->SuccessCount(), row.hit ? 1 : 0);
        EXPECT_EQ(Plays("Click"), row.hit ? 1 : 0);
        EXPECT_EQ(Plays("Buzz"), row.hit ? 0 : 1);
        EXPECT_EQ(ArrowColor(0), row.hit ? engine::green : engine::red);
        EXPECT_EQ(BoxColor(0), row.hit ? engine::green : engine::white);  // the box takes the arrow's success colour
    }
}

TEST_F(LockMiniGameTest, AHitOpensTheNextPanelHalfASecondLaterAndKeepsThePassedOneShown) {
    Load();
    Start({0, 50, -50});
    PressAt(0);
    // Nine steps of 0.05 s stop one frame short of the half second; the single step after them has
    // to open the panel.
    StepFor(0.45f, 0.05f);
    EXPECT_EQ(lock->CurrentPanel(), 0);
    EXPECT_FALSE(Screen(1).ActiveSelf());
    Step(0.05f);
    EXPECT_EQ(lock->CurrentPanel(), 1);
    EXPECT_FALSE(lock->IsLocked());
    EXPECT_TRUE(Screen(1).ActiveSelf());
    EXPECT_TRUE(Arrow(1).Owner().ActiveSelf());
    // The passed panel stays on screen, its arrow frozen where it was hit, in the success colour.
    EXPECT_TRUE(Screen(0).ActiveSelf());
    EXPECT_FLOAT_EQ(Arrow(0).LocalPosition().x, 0.f);
    EXPECT_EQ(ArrowColor(0), engine::green);
    // The scene sets no speed, so this also fixes the default: 20 units in 0.1 s is 200 units a
    // second.
    Step(0.1f);
    EXPECT_NEAR(Arrow(1).LocalPosition().x, -190.f + 20.f, 1e-3f);  // from the left end, moving right
}

TEST_F(LockMiniGameTest, AMissOnTheLastPanelRestartsTheWholeLockWithNewBoxes) {
    Load();
    Start({0, 50, -50});
    PressAt(0);
    StepFor(0.5f, 0.05f);
    PressAt(50);
    StepFor(0.5f, 0.05f);
    ASSERT_EQ(lock->CurrentPanel(), 2);
    ASSERT_EQ(lock->SuccessCount(), 2);

    // These draws are used by the restart when the fail flash ends, so they must be scripted
    // before that frame. ScriptedLeft being 0 below shows that all three were taken.
    World().GetRandom().Script({100, -100, 25});
    // The box is 25 to each side of -50, so its right edge is at -25 and this press at -24 misses
    // by one unit.
    PressAt(-50 + 26);
    EXPECT_TRUE(lock->IsFailing());
    EXPECT_EQ(ArrowColor(2), engine::red);
    EXPECT_EQ(BoxColor(2), engine::white);
    StepFor(0.45f, 0.05f);
    EXPECT_EQ(CountEvents("FAIL"), 0);
    Step(0.05f);
    EXPECT_EQ(CountEvents("FAIL"), 1);

    EXPECT_FALSE(lock->IsFailing());
    // The restart after a miss doesn't go through the two set-up frames again: the game is active,
    // back on panel 0 and has new boxes in the same frame that sends the event.
    EXPECT_TRUE(lock->IsActive());
    EXPECT_EQ(lock->CurrentPanel(), 0);
    EXPECT_EQ(lock->SuccessCount(), 0);
    EXPECT_EQ(lock->ArrowT(), 0.f);
    EXPECT_EQ(lock->Direction(), 1);
    EXPECT_EQ(World().GetRandom().ScriptedLeft(), 0u);
    const float boxes[] = {100, -100, 25};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Screen(i).ActiveSelf(), i == 0);  // the passed panels are hidden again
        EXPECT_EQ(Arrow(i).Owner().ActiveSelf(), i == 0);
        EXPECT_FLOAT_EQ(Box(i).LocalPosition().x, boxes[i]);
        EXPECT_EQ(ArrowColor(i), engine::white);
        EXPECT_EQ(BoxColor(i), engine::white);
    }
    // The game goes on from the first panel.
    PressAt(100);
    EXPECT_TRUE(lock->IsLocked());
}

TEST_F(LockMiniGameTest, PressesDuringTheHitDisplayAndTheFailFlashAreIgnored) {
    Load();
    Start({0, 0, 0});
    PressAt(0);
    StepFor(0.2f, 0.05f);
    PressAt(150);  // would be a miss
    EXPECT_FALSE(lock->IsFailing());
    EXPECT_EQ(Plays("Buzz"), 0);
    // Completes the half second counted from the hit. The ignored press must neither lengthen the
    // wait nor count as a second success.
    StepFor(0.3f, 0.05f);
    ASSERT_EQ(lock->CurrentPanel(), 1);
    EXPECT_EQ(lock->SuccessCount(), 1);

    PressAt(150);
    ASSERT_TRUE(lock->IsFailing());
    StepFor(0.2f, 0.05f);
    PressAt(0);  // would be a hit
    PressAt(150);
    EXPECT_FALSE(lock->IsLocked());
    EXPECT_EQ(Plays("Click"), 1);
    EXPECT_EQ(Plays("Buzz"), 1);
    // Runs well past the end of the flash, so a second failure queued by the ignored presses would
    // show up as another event.
    StepFor(1.f, 0.05f);
    EXPECT_EQ(CountEvents("FAIL"), 1);
}

TEST_F(LockMiniGameTest, AWinSendsDoneOnceAndLeavesThePanelsOnScreen) {
    Load();
    Start({0, 0, 0});
    for (int i = 0; i < 3; ++i) {
        PressAt(0);
        // The wait after the last hit leads to the event instead of a further panel, so DONE also
        // comes half a second after its press.
        StepFor(0.5f, 0.05f);
    }
    EXPECT_EQ(CountEvents("DONE"), 1);
    EXPECT_FALSE(lock->IsActive());
    EXPECT_TRUE(pick->Enabled());  // enabled still, but no longer connected
    EXPECT_EQ(pick->HandlerCount(), handlersBefore);
    // The arrow is placed on the box, so a handler that was still connected would count a fourth
    // hit; the three clips below rule that out.
    PressAt(0);
    StepFor(2.f, 0.05f);
    EXPECT_EQ(CountEvents("DONE"), 1);
    EXPECT_EQ(CountEvents("FAIL"), 0);
    EXPECT_EQ(Plays("Click"), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Screen(i).ActiveSelf());
        EXPECT_EQ(ArrowColor(i), engine::green);
    }
}

TEST_F(LockMiniGameTest, StopMiniGameDisconnectsThePressAndFreezesTheArrow) {
    Load();
    Start({0, 0, 0});
    StepFor(0.5f, 0.1f);
    lock->StopMiniGame();
    // Read after the stop, so the comparison doesn't depend on how far the sweep had come.
    const float x = Arrow(0).LocalPosition().x;
    StepFor(0.5f, 0.1f);
    EXPECT_FLOAT_EQ(Arrow(0).LocalPosition().x, x);
    EXPECT_EQ(pick->HandlerCount(), handlersBefore);
    EXPECT_TRUE(pick->Enabled());
    EXPECT_TRUE(Screen(0).ActiveSelf());
}

// The sweep, the hit display and the fail flash all run on scaled time, while a press is still
// judged at once when time stands still. A paused world can therefore take a hit, but can't move
// on from it.
TEST_F(LockMiniGameTest, TimeScaleZeroFreezesTheArrowAndHoldsTheWaits) {
    Load();
    Start({0, 0, 0});
    StepFor(0.5f, 0.1f);
    World().SetTimeScale(0);
    const float x = Arrow(0).LocalPosition().x;
    StepFor(2.f, 0.1f);
    EXPECT_FLOAT_EQ(Arrow(0).LocalPosition().x, x);

    PressAt(0);  // the hit display's half second does not pass
    StepFor(2.f, 0.1f);
    EXPECT_EQ(lock->CurrentPanel(), 0);
    World().SetTimeScale(1);
    // The full half second is still needed here, as none of the frozen two seconds counted towards
    // it.
    StepFor(0.5f, 0.1f);
    EXPECT_EQ(lock->CurrentPanel(), 1);

    PressAt(150);
    // Time is stopped before any frame runs, so the whole flash is still to come when it starts
    // again.
    World().SetTimeScale(0);
    StepFor(2.f, 0.1f);
    EXPECT_TRUE(lock->IsFailing());
    EXPECT_EQ(CountEvents("FAIL"), 0);
    World().SetTimeScale(1);
    StepFor(0.5f, 0.1f);
    EXPECT_EQ(CountEvents("FAIL"), 1);
}

TEST_F(LockMiniGameTest, FailCooldownSetsTheFlashLength) {
    Load(LockScene(R"("failCooldown": 1.5, "failEvent": "OOPS")"));
    Start({0, 0, 0});
    PressAt(150);
    // The flash is 1.5 s here, so 1.4 s must send nothing and the next 0.1 s must send the renamed
    // event in place of the default one.
    StepFor(1.4f, 0.1f);
    EXPECT_EQ(CountEvents("OOPS"), 0);
    StepFor(0.1f, 0.1f);
    EXPECT_EQ(CountEvents("OOPS"), 1);
    EXPECT_EQ(CountEvents("FAIL"), 0);
}

TEST_F(LockMiniGameTest, WithoutMachineSourceOrClipsTheGameStillPlaysSilently) {
    // The Story machine and the speaker are still in the scene; only the lock's references to them
    // are null. Empty events and plays therefore show that the lock doesn't go looking for them by
    // itself.
    Load(LockScene(R"("targetFsm": null, "audioSource": null)"));
    Start({0, 0, 0, 0, 0, 0});  // the restart after the miss draws the second three
    PressAt(150);
    StepFor(0.5f, 0.05f);
    for (int i = 0; i < 3; ++i) {
        PressAt(0);
        StepFor(0.5f, 0.05f);
    }
    EXPECT_FALSE(lock->IsActive());
    EXPECT_EQ(events.size(), 0u);
    EXPECT_TRUE(speaker->Plays().empty());
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning) + CountLogs(engine::LogLevel::Error), 0) << LogText();
}

TEST_F(LockMiniGameTest, PanelsWithoutImagesSkipTheirColours) {
    Load();
    Arrow(0).Owner().GetComponent<engine::Image>()->color = engine::blue;
    World().Destroy(*Arrow(0).Owner().GetComponent<engine::Image>());
    World().Destroy(*Box(0).Owner().GetComponent<engine::Image>());
    // A frame passes before the start, so the lock sets up a panel whose images are already gone.
    Step();
    Start({0, 0, 0});
    PressAt(0);
    EXPECT_TRUE(lock->IsLocked());
    StepFor(0.5f, 0.05f);
    EXPECT_EQ(lock->CurrentPanel(), 1);
}

// Having no action is a valid setting and stays quiet, while a name that matches nothing gets one
// warning. In both cases the game starts, and Pick is neither connected nor enabled.
TEST_F(LockMiniGameTest, WithoutAPressActionTheArrowSweepsOnAndAnUnknownOneIsLogged) {
    struct Row {
        const char* fields;
        int warnings;
    };
    for (const Row& row :
         std::vector<Row>{{R"("pressAction": null)", 0}, {R"("pressAction": { "action": "Pik" })", 1}}) {
        SCOPED_TRACE(row.fields);
        ResetWorld();
        Load(LockScene(row.fields));
        Start({0, 0, 0});
        EXPECT_EQ(CountLogs(engine::LogLevel::Warning, "no input action \"Pik\""), row.warnings) << LogText();
        EXPECT_EQ(pick->HandlerCount(), handlersBefore);
        EXPECT_FALSE(pick->Enabled());
        // At 200 units a second, 10 s is 2000 units: five crossings of 380 and 100 more. The arrow
        // is then between the ends, so ArrowT can't be 0 just because it is back at the start.
        StepFor(10.f, 0.1f);
        EXPECT_TRUE(lock->IsActive());
        EXPECT_EQ(lock->CurrentPanel(), 0);
        EXPECT_GT(lock->ArrowT(), 0.f);
    }
}

// ---- mended: a restart while a game runs drops the old game at once

TEST_F(LockMiniGameTest, RestartingWhileRunningLeavesNothingOfTheOldGame) {
    Load();
    Start({0, 0, 0});
    PressAt(0);  // the old game's next panel is due in half a second
    StepFor(0.2f, 0.05f);

    // With the boxes at 60 the edges are 35 and 85, so the presses at 150 below would be misses if
    // anything were listening.
    World().GetRandom().Script({60, 60, 60});
    lock->StartMiniGame();
    // The old game would have gone on sweeping and taking presses during the two set-up frames.
    EXPECT_FALSE(lock->IsActive());
    EXPECT_EQ(pick->HandlerCount(), handlersBefore);
    // One press comes before each of the two set-up frames. Neither may reach the old game, which
    // has been disconnected, nor the new one, which connects only when it becomes active.
    PressAt(150);
    Step(0.05f);
    PressAt(150);
    Step(0.05f);
    ASSERT_TRUE(lock->IsActive());
    EXPECT_EQ(Plays("Buzz"), 0);
    EXPECT_FALSE(lock->IsFailing());
    // Subscribed once: one press is one press.
    EXPECT_EQ(pick->HandlerCount(), handlersBefore + 1);

    // The old game's next panel never comes.
    StepFor(1.f, 0.05f);
    EXPECT_EQ(lock->CurrentPanel(), 0);
    EXPECT_FALSE(Screen(1).ActiveSelf());
    EXPECT_EQ(CountEvents("FAIL"), 0);

    PressAt(200);
    EXPECT_EQ(Plays("Buzz"), 1);
    StepFor(0.5f, 0.05f);
    EXPECT_EQ(CountEvents("FAIL"), 1);

    // Starts over once more from a running game, lets the two set-up frames pass and stops; a
    // doubled subscription would leave a handler behind.
    lock->StartMiniGame();
    StepFor(0.1f, 0.05f);
    lock->StopMiniGame();
    EXPECT_EQ(pick->HandlerCount(), handlersBefore);  // nothing left over after several starts
}

// ---- mended: a destroyed lock is never called again

TEST_F(LockMiniGameTest, AnInactiveLockIgnoresPressesAndRefusesToStart) {
    Load();
    Start({0, 0, 0});
    engine::SceneObject& lockObject = *World().FindAny("Lock");
    lockObject.SetActive(false);
    PressAt(Box(0).LocalPosition().x);  // a hit, but the next panel could never open
    StepFor(1.f);
    EXPECT_EQ(Plays("Click"), 0);
    // Coming back active is enough to take presses again: the game goes on without another
    // StartMiniGame, and the same press now counts.
    lockObject.SetActive(true);
    PressAt(Box(0).LocalPosition().x);
    EXPECT_EQ(Plays("Click"), 1);
    StepFor(0.6f);
    EXPECT_EQ(lock->CurrentPanel(), 1);

    lockObject.SetActive(false);
    // Starting on an inactive object is refused with a single warning, not an error, and leaves no
    // game active and no handler connected, although a game was in progress on panel 1.
    lock->StartMiniGame();
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning, "the object is inactive; the lock pick does not start"), 1)
        << LogText();
    EXPECT_EQ(CountLogs(engine::LogLevel::Error), 0) << LogText();
    EXPECT_FALSE(lock->IsActive());
    EXPECT_EQ(pick->HandlerCount(), handlersBefore);
}

TEST_F(LockMiniGameTest, ADestroyedLockNeverHearsThePressAgain) {
    Load();
    Start({0, 0, 0});
    EXPECT_EQ(pick->HandlerCount(), handlersBefore + 1);
    // A live lock takes the press...
    PressAt(0);
    EXPECT_EQ(Plays("Click"), 1);
    StepFor(0.5f, 0.05f);

    // ...a destroyed one is gone from the action.
    World().Destroy(*World().FindAny("Lock"));
    Step();
    EXPECT_EQ(pick->HandlerCount(), handlersBefore);
    // Panel 1 is in play and its box is at 0, so this would be a hit. The arrow is named directly
    // because PressAt would ask the destroyed lock for its current panel.
    Arrow(1).SetLocalPosition({0, 0});
    Press();
    StepFor(1.f, 0.05f);
    EXPECT_EQ(Plays("Click"), 1);
    EXPECT_EQ(Plays("Buzz"), 0);
    EXPECT_EQ(events.size(), 0u);
    EXPECT_EQ(CountLogs(engine::LogLevel::Error), 0) << LogText();
}

// ---- mended: an incomplete lock refuses to start and says what is missing

TEST_F(LockMiniGameTest, AnIncompleteLockRefusesToStartAndNamesTheMissingPiece) {
    struct Row {
        const char* name;
        // Runs after Load in each pass, so the captured fixture gives it the new world's lock and
        // panels and not those of the row before.
        std::function<void()> spoil;  // applied to the freshly loaded lock
        const char* logged;
    };
    // Missing pieces are named with the panel's index, and a destroyed screen is reported just
    // like one that was never set. An arrow exactly as wide as its screen is refused as well: 400
    // against 400 leaves no travel.
    const std::vector<Row> rows = {
        {"no panels", [this] { lock->panels.clear(); }, "no panels"},
        {"no screen", [this] { lock->panels[1].screen.reset(); }, "panel 1 has no screen"},
        {"no arrow", [this] { lock->panels[2].arrow.reset(); }, "panel 2 has no arrow"},
        {"no box", [this] { lock->panels[0].box.reset(); }, "panel 0 has no box"},
        {"screen destroyed", [this] { World().Destroy(*World().FindAny("Canvas/Panel1")); }, "panel 1 has no screen"},
        {"arrow as wide as its screen", [this] { Arrow(1).sizeDelta.x = 400; },
         "the arrow of panel 1 (400 wide) is not narrower than its screen (400 wide)"},
        {"arrow wider than its screen", [this] { Arrow(0).sizeDelta.x = 500; },
         "the arrow of panel 0 (500 wide) is not narrower"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Load();
        row.spoil();
        Step();
        lock->StartMiniGame();
        // Longer than the two set-up frames, so a game that started in spite of the error would be
        // active by now.
        StepFor(0.5f, 0.05f);
        EXPECT_TRUE(Logged(engine::LogLevel::Error, row.logged)) << LogText();
        EXPECT_TRUE(Logged(engine::LogLevel::Error, "the lock pick does not start")) << LogText();
        EXPECT_FALSE(lock->IsActive());
        EXPECT_EQ(pick->HandlerCount(), handlersBefore);
        // The row that destroys Panel1 leaves nothing to find under that name, hence the null
        // check. The panels that remain must still be hidden, so the refusal comes before anything
        // is shown.
        for (int i = 0; i < 3; ++i)
            if (auto* s = World().FindAny("Canvas/Panel" + std::to_string(i))) {
                EXPECT_FALSE(s->ActiveSelf());
            }
        Press();
        StepFor(1.f, 0.05f);
        EXPECT_EQ(events.size(), 0u);
    }
}

TEST_F(LockMiniGameTest, ACompleteLockLogsNothing) {
    Load();
    Start({0, 0, 0});
    // The counterpart to the refusals above: the standard scene must pass those checks without a
    // message, or the errors seen there would prove nothing.
    EXPECT_EQ(CountLogs(engine::LogLevel::Error) + CountLogs(engine::LogLevel::Warning), 0) << LogText();
}

TEST_F(LockMiniGameTest, AnUnknownPanelKeyIsALoadErrorNamingThePlace) {
    // LoadScene returns the error as text, empty on success. The message has to name the scene
    // file, the field and the misspelt key, so that the place can be found from it.
    const std::string err = LoadScene(R"({ "objects": [ { "name": "Lock", "components": [
        { "type": "LockMiniGame", "fields": { "panels": [ { "screen": null, "sped": 3 } ] } } ] } ] })");
    EXPECT_NE(err.find("test.scene.json"), std::string::npos) << err;
    EXPECT_NE(err.find("panels"), std::string::npos) << err;
    EXPECT_NE(err.find("\"sped\""), std::string::npos) << err;
}

TEST_F(LockMiniGameTest, GetOrAddComponentKeepsAnExistingOneAndAddsOneOtherwise) {
    engine::SceneObject& o = Spawn("Panel");
    engine::CanvasGroup& added = puzzles::SceneObjectExtensions::GetOrAddComponent<engine::CanvasGroup>(o);
    added.alpha = 0.25f;
    engine::CanvasGroup& again = puzzles::SceneObjectExtensions::GetOrAddComponent<engine::CanvasGroup>(o);
    // Comparing addresses shows that the second call returned the same component, and the count
    // below shows that no second group was attached on the way.
    EXPECT_EQ(&again, &added);
    std::vector<engine::CanvasGroup*> groups;
    o.GetComponents(groups);
    EXPECT_EQ(groups.size(), 1u);
}

}  // namespace

namespace {

using SampleLockTest = test::WorldTest;

// The sample playtest picks the cellar lock whatever the boxes' draws.
TEST_F(SampleLockTest, TheSampleScriptPicksTheCellarLock) {
    // Different seeds give different box draws, so a script that only suited one layout would fail
    // under another.
    for (unsigned long long seed : {12345ull, 1ull, 77ull}) {
        SCOPED_TRACE(seed);
        // Fresh options on each pass, so the runs differ in nothing but the seed.
        runner::Options options = SampleOptions();
        options.seed = seed;
        // At the runner's own seed this is the run the binary shares.
        const std::string trace = seed == runner::Options().seed ? PlayedSample().output : RunScene(options);
        auto count = [&](const std::string& what) { return Occurrences(trace, what); };
        // Exactly one DONE and no FAIL means that the script hit all the boxes at the first try,
        // with no restart hidden behind a later success.
        EXPECT_EQ(count("event CellarLock [Lock] DONE"), 1) << trace;
        EXPECT_EQ(count("event CellarLock [Lock] FAIL"), 0) << trace;
        EXPECT_EQ(count("Lock: the padlock springs open"), 1);
    }
}

}  // namespace
