/*
 * Tests the small scene components one fixture at a time: two watchers that send an event once, a
 * gaze trigger, a sliding UI item and several transform helpers. The fixtures for the first four
 * build their scene from JSON and keep pointers into it, while the transform tests mostly spawn
 * objects in code; the last test drives three components through the scene runner and reads its
 * printed output. Time moves only when a test steps frames, and scripted random numbers fix what
 * the sliding item draws. After ResetWorld a test must load or spawn again before it touches an
 * object.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/render/audio.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"
#include "puzzles/scene_helpers.h"
#include "tests/support/scene_run.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::LogLevel;
using namespace puzzles;

// A "Story" machine that hears the helpers' events.
const char* kStory = R"({ "name": "Story", "components": [ { "type": "StateMachine", "fields": {
    "name": "Main", "start": "Waiting", "states": [ { "name": "Waiting", "actions": [] } ] } } ] })";

// ================================================================ the destroyed-objects watcher

class CheckAllDestroyedTest : public test::WorldTest {
protected:
    // The fields text stands alone between the braces, so it must not begin with a comma, unlike
    // the extra fields that the gaze and sliding-item loaders append.
    void Load(const std::string& fields) {
        ASSERT_EQ(LoadScene(std::string(R"({ "objects": [ )") + kStory + R"(,
          { "name": "Rat1" }, { "name": "Rat2" },
          { "name": "Watcher", "components": [ { "type": "CheckAllDestroyed", "fields": { )" +
                            fields + R"( } } ] } ] })"),
                  "");
        watcher = World().Find("Watcher")->GetComponent<CheckAllDestroyed>();
    }
    CheckAllDestroyed* watcher = nullptr;
};

TEST_F(CheckAllDestroyedTest, AnEmptyListSendsAtTheFirstCheckAndOnlyOnce) {
    Load(R"("targetFsm": { "object": "Story", "machine": "Main" })");
    // With no interval given, the first check falls between 0.45 s and 0.55 s. Stopping on either
    // side keeps rounding in the summed 0.05 s frames from deciding the result.
    StepFor(0.45f, 0.05f);
    EXPECT_EQ(CountEvents("ALL_DESTROYED"), 0);
    StepFor(0.1f, 0.05f);
    EXPECT_EQ(CountEvents("ALL_DESTROYED"), 1);
    // Sending also ends the repeating check, so nothing is left running that could send again.
    EXPECT_FALSE(watcher->IsInvoking("CheckTargets"));
    StepFor(3.f, 0.05f);
    EXPECT_EQ(CountEvents("ALL_DESTROYED"), 1);
}

TEST_F(CheckAllDestroyedTest, AnInactiveTargetKeepsItWaitingAndAnEmptySlotCountsAsGone) {
    Load(R"("targets": [ { "object": "Rat1" }, null, { "object": "Rat2" } ], "checkInterval": 1,
            "eventName": "RATS_GONE", "targetFsm": { "object": "Story", "machine": "Main" })");
    World().Destroy(*World().Find("Rat1"));
    World().Find("Rat2")->SetActive(false);
    // The extra 0.05 s makes sure that the check at 3 s has run. The destroyed rat and the empty
    // slot count as gone, so the inactive rat alone holds the event back.
    StepFor(3.05f, 0.05f);
    EXPECT_EQ(CountEvents("RATS_GONE"), 0);
    // The rat is inactive by now, so it is looked up with FindAny.
    World().Destroy(*World().FindAny("Rat2"));
    StepFor(0.5f, 0.05f);
    EXPECT_EQ(CountEvents("RATS_GONE"), 0);  // checks come once a second
    // Brings the time to about 4.05 s, just past the fourth check, which is the first to find the
    // list gone.
    StepFor(0.5f, 0.05f);
    EXPECT_EQ(CountEvents("RATS_GONE"), 1);
}

TEST_F(CheckAllDestroyedTest, AnIntervalOfZeroOrLessChecksEveryFrameWithAWarning) {
    for (const char* interval : {"0", "-1"}) {
        SCOPED_TRACE(interval);
        ResetWorld();
        Load(std::string(R"("targets": [ { "object": "Rat1" } ], "checkInterval": )") + interval +
             R"(, "targetFsm": { "object": "Story", "machine": "Main" })");
        // One frame is enough for the warning; the count at the end of the loop shows that it is
        // not repeated with each check.
        Step(0.05f);
        EXPECT_EQ(CountLogs(LogLevel::Warning, "checking every frame"), 1) << LogText();
        EXPECT_EQ(CountLogs(LogLevel::Error), 0) << LogText();
        StepFor(0.5f, 0.05f);
        EXPECT_EQ(CountEvents("ALL_DESTROYED"), 0);
        World().Destroy(*World().Find("Rat1"));
        Step(0.05f);  // destroyed at the end of this frame
        EXPECT_EQ(CountEvents("ALL_DESTROYED"), 0);
        // The check in the frame of the destroy still found the rat, so the event comes one frame
        // later.
        Step(0.05f);
        EXPECT_EQ(CountEvents("ALL_DESTROYED"), 1);
        StepFor(0.5f, 0.05f);
        EXPECT_EQ(CountEvents("ALL_DESTROYED"), 1);
        EXPECT_EQ(CountLogs(LogLevel::Warning, "checking every frame"), 1);
    }
}

// The first row leaves out the machine, the second gives one but with an empty event name.
TEST_F(CheckAllDestroyedTest, WithoutAMachineOrEventNameItFinishesSilently) {
    for (const char* fields : {R"("eventName": "ALL_DESTROYED")", R"("eventName": "",
            "targetFsm": { "object": "Story", "machine": "Main" })"}) {
        SCOPED_TRACE(fields);
        ResetWorld();
        Load(fields);
        StepFor(0.6f, 0.05f);
        // EventSent means that the watcher is done, not that a machine heard something: it is true
        // here although no event was recorded.
        EXPECT_TRUE(watcher->EventSent());
        EXPECT_FALSE(watcher->IsInvoking("CheckTargets"));
        EXPECT_TRUE(events.empty());
    }
}

// ================================================================ the two-inactive watcher

class TwoInactiveTest : public test::WorldTest {
protected:
    // The lamp sits under a room so that a test can make it inactive through its parent. No
    // waiting time is given, so the tests run on the component's own value, which they show to be
    // one second.
    void SetUp() override {
        ASSERT_EQ(LoadScene(std::string(R"({ "objects": [ )") + kStory + R"(,
          { "name": "Room", "children": [ { "name": "Lamp" } ] }, { "name": "Candle" },
          { "name": "Watcher", "components": [ { "type": "SendEventIfTwoInactiveForTime", "fields": {
              "objectA": { "object": "Room/Lamp" }, "objectB": { "object": "Candle" },
              "targetFsm": { "object": "Story", "machine": "Main" } } } ] } ] })"),
                  "");
        watcher = World().Find("Watcher")->GetComponent<SendEventIfTwoInactiveForTime>();
        lamp = World().Find("Room/Lamp");
        candle = World().Find("Candle");
    }
    SendEventIfTwoInactiveForTime* watcher = nullptr;
    engine::SceneObject* lamp = nullptr;
    engine::SceneObject* candle = nullptr;
};

TEST_F(TwoInactiveTest, BothInactiveForTheTimeSendsOnce) {
    // A full second with both objects active comes first, to show that such time does not count
    // towards the wait.
    StepFor(1.f, 0.25f);
    lamp->SetActive(false);
    candle->SetActive(false);
    // Three quarter-second frames stay one short of the second; the next one completes it.
    StepFor(0.75f, 0.25f);
    EXPECT_EQ(CountEvents("BOTH_INACTIVE"), 0);
    Step(0.25f);
    EXPECT_EQ(CountEvents("BOTH_INACTIVE"), 1);
    StepFor(2.f, 0.25f);
    EXPECT_EQ(CountEvents("BOTH_INACTIVE"), 1);
}

TEST_F(TwoInactiveTest, OneFrameOfEitherActiveStartsTheCountAgainAndAParentCounts) {
    World().Find("Room")->SetActive(false);  // the lamp is inactive through its parent
    candle->SetActive(false);
    // Brings the count to 0.75 s, one frame short of sending, so a count that merely paused
    // instead of starting again would show below.
    StepFor(0.75f, 0.25f);
    candle->SetActive(true);
    // A single frame with the candle active has to clear the timer; from there the full second is
    // needed again.
    Step(0.25f);
    EXPECT_EQ(watcher->Timer(), 0.f);
    candle->SetActive(false);
    StepFor(0.75f, 0.25f);
    EXPECT_EQ(CountEvents("BOTH_INACTIVE"), 0);
    Step(0.25f);
    EXPECT_EQ(CountEvents("BOTH_INACTIVE"), 1);
}

TEST_F(TwoInactiveTest, DestroyingOneStopsTheCountWithoutSending) {
    lamp->SetActive(false);
    candle->SetActive(false);
    StepFor(0.5f, 0.25f);
    World().Destroy(*candle);
    // The timer stood at 0.5 s and gains one more frame before the candle is gone. Three seconds
    // would be plenty to reach the limit, so the count must have stopped.
    StepFor(3.f, 0.25f);
    EXPECT_EQ(CountEvents("BOTH_INACTIVE"), 0);
    EXPECT_FLOAT_EQ(watcher->Timer(), 0.75f);  // the frame of the destroy still counted
    EXPECT_FALSE(watcher->EventSent());
}

TEST_F(TwoInactiveTest, WithoutAMachineItFinishesAsIfItHadSent) {
    // Drops the machine after loading, so the watcher meets the empty reference when its time is
    // up.
    watcher->targetFsm.reset();
    lamp->SetActive(false);
    candle->SetActive(false);
    StepFor(1.f, 0.25f);
    EXPECT_TRUE(watcher->EventSent());
    EXPECT_TRUE(events.empty());
}

// ================================================================ the gaze trigger

class GazeTriggerTest : public test::WorldTest {
protected:
    // The camera at the origin looks along +z at a statue 3 m away; a wall can come in between.
    void Load(const std::string& fields = "", bool mainCamera = true) {
        ASSERT_EQ(LoadScene(std::string(R"({
          "assets": [ { "name": "Sting", "type": "AudioClip" } ],
          "objects": [
            { "name": "Eye", "components": [ { "type": "Camera", "fields": { "main": )") +
                            (mainCamera ? "true" : "false") + R"( } } ] },
            { "name": "Statue", "position": [0, 0, 3], "children": [
              { "name": "Head", "colliders": [ { "shape": "box", "size": [1, 1, 1] } ] } ] },
            { "name": "Wall", "active": false, "position": [0, 0, 1.5],
              "colliders": [ { "shape": "box", "size": [2, 2, 0.1] } ] },
            { "name": "Ghost", "active": false }, { "name": "Candle" }, { "name": "Flash", "active": false },
            { "name": "Speaker", "components": [ { "type": "AudioSource", "fields": { "playOnAwake": false } } ] },
            { "name": "Gaze", "components": [ { "type": "GazeTriggerOnce", "fields": {
                "targetObject": { "object": "Statue" }, "objectToEnable": { "object": "Ghost" },
                "objectToDisable": { "object": "Candle" }, "objectToPulse": { "object": "Flash" },
                "audioSource": { "object": "Speaker" }, "triggerSound": { "asset": "Sting" } )" +
                            fields + R"( } } ] } ] })"),
                  "");
        gaze = World().Find("Gaze")->GetComponent<GazeTriggerOnce>();
        eye = &World().Find("Eye")->GetTransform();
    }
    // Reads the object's own switch through FindAny, so it also works for objects that are
    // inactive.
    bool Active(const char* name) { return World().FindAny(name)->ActiveSelf(); }
    int Stings() { return World().Module<engine::AudioModule>().CountPlays("Sting", true); }
    GazeTriggerOnce* gaze = nullptr;
    engine::Transform* eye = nullptr;
};

TEST_F(GazeTriggerTest, FiveSecondsOnTheTargetsChildSwitchesOnceThenBackAfterTheDelay) {
    Load();
    // Nineteen frames of 0.25 s make 4.75 s; the twentieth reaches the five seconds and triggers.
    StepFor(4.75f, 0.25f);
    EXPECT_FALSE(gaze->HasTriggered());
    EXPECT_FLOAT_EQ(gaze->LookTimer(), 4.75f);
    Step(0.25f);
    ASSERT_TRUE(gaze->HasTriggered());
    EXPECT_TRUE(Active("Ghost"));
    EXPECT_FALSE(Active("Candle"));
    EXPECT_TRUE(Active("Flash"));
    EXPECT_EQ(Stings(), 1);
    // The switch back comes two seconds after the trigger: seven frames are not enough, the eighth
    // does it.
    StepFor(1.75f, 0.25f);
    EXPECT_TRUE(Active("Ghost"));
    Step(0.25f);
    EXPECT_FALSE(Active("Ghost"));
    EXPECT_TRUE(Active("Candle"));
    EXPECT_FALSE(Active("Flash"));
    // The camera still faces the statue, and ten seconds would be enough for a second trigger if
    // there could be one.
    StepFor(10.f, 0.25f);  // once per life
    EXPECT_EQ(Stings(), 1);
    EXPECT_FALSE(Active("Ghost"));
}

TEST_F(GazeTriggerTest, AGlanceAwayOrSomethingInBetweenStartsTheCountAgain) {
    struct Row {
        const char* name;
        std::function<void(bool)> interrupt;  // true: interrupt, false: restore
    };
    const std::vector<Row> rows = {
        {"looking away",
         [&](bool on) {
             // A yaw of 90 turns the view from +z to +x, away from the statue. The lambda reads
             // eye when it is called, so it gets the transform from the latest Load, not the one
             // from the world before.
             eye->SetEulerAngles({0, on ? 90.f : 0.f, 0});
         }},
        {"a wall in between", [&](bool on) { World().FindAny("Wall")->SetActive(on); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Load();
        // Four seconds are saved up, so that one interrupted frame has something to clear.
        StepFor(4.f, 0.25f);
        row.interrupt(true);
        Step(0.25f);
        EXPECT_EQ(gaze->LookTimer(), 0.f);
        row.interrupt(false);
        // If the four seconds had survived, the trigger would have come within this stretch; it
        // has to wait for a full five again.
        StepFor(4.75f, 0.25f);
        EXPECT_FALSE(gaze->HasTriggered());
        Step(0.25f);
        EXPECT_TRUE(gaze->HasTriggered());
    }
}

TEST_F(GazeTriggerTest, TooFarOrAMaskedLayerNeverCounts) {
    // The head's box is 1 m deep and centred 3 m away, so its front face is at 2.5 m and a ray of
    // 2 m stops short of it. The second row leaves the distance alone and uses a mask without the
    // head's layer.
    for (const char* fields : {R"(, "rayDistance": 2)", R"(, "hitMask": 2)"}) {
        SCOPED_TRACE(fields);
        ResetWorld();
        Load(fields);
        StepFor(6.f, 0.25f);
        EXPECT_FALSE(gaze->HasTriggered());
        EXPECT_EQ(gaze->LookTimer(), 0.f);
    }
}

TEST_F(GazeTriggerTest, DisablingDuringTheDelayCancelsTheSwitchBackForGood) {
    Load();
    StepFor(5.f, 0.25f);
    ASSERT_TRUE(gaze->HasTriggered());
    // Halfway through the two-second delay, so the switch back is still pending when the component
    // is disabled.
    StepFor(1.f, 0.25f);
    gaze->SetEnabled(false);
    EXPECT_FALSE(gaze->Reverting());
    StepFor(3.f, 0.25f);
    gaze->SetEnabled(true);
    // Long enough for a new five-second look and its delay, yet the objects stay switched and the
    // sound is not played again.
    StepFor(8.f, 0.25f);
    EXPECT_TRUE(Active("Ghost"));
    EXPECT_FALSE(Active("Candle"));
    EXPECT_TRUE(Active("Flash"));
    EXPECT_EQ(Stings(), 1);
}

TEST_F(GazeTriggerTest, WithoutAnyCameraNothingHappens) {
    // The camera is still in the scene but not marked as main, and the trigger has no camera of
    // its own to fall back on.
    Load("", /*mainCamera=*/false);
    StepFor(6.f, 0.25f);
    EXPECT_FALSE(gaze->HasTriggered());
    EXPECT_EQ(CountLogs(LogLevel::Error), 0) << LogText();
}

TEST_F(GazeTriggerTest, AGivenCameraIsUsedInsteadOfTheMainOne) {
    Load();
    auto& side = Spawn("Side");
    side.AddComponent<engine::Camera>();
    side.GetTransform().SetPosition({5, 0, 0});
    gaze->sourceCamera = side.GetComponent<engine::Camera>();
    // The main camera still faces the statue and would trigger within six seconds. The side camera
    // looks along +z from x = 5, while the head reaches only to x = 0.5.
    StepFor(6.f, 0.25f);
    EXPECT_FALSE(gaze->HasTriggered());  // the side camera looks past the statue
}

// ================================================================ the sliding UI item

class FridgeItemTest : public test::WorldTest {
protected:
    // The x position decides the side the item slides to; y is fixed at 40 so that tests can see
    // it stay put. Of the four sound slots only slot 1 holds a clip, so a scripted slot number
    // chooses between sound and silence.
    void Load(float x, const std::string& fields = "", bool withButton = true) {
        ASSERT_EQ(LoadScene(R"({
          "assets": [ { "name": "Clink", "type": "AudioClip" } ],
          "objects": [
            { "name": "Speaker", "components": [ { "type": "AudioSource", "fields": { "playOnAwake": false } } ] },
            { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
              { "name": "Magnet", "components": [
                { "type": "RectTransform", "fields": { "anchoredPosition": [)" +
                            std::to_string(x) + R"(, 40] } }, { "type": "Image" }, { "type": "CanvasGroup" }, )" +
                            (withButton ? R"({ "type": "Button" }, )" : "") + R"(
                { "type": "FridgeItem", "fields": { "audioSource": { "object": "Speaker" },
                  "clickSounds": [ null, { "asset": "Clink" }, null, null ] )" +
                            fields + R"( } } ] } ] } ] })"),
                  "");
        go = World().Find("Canvas/Magnet");
        item = go->GetComponent<FridgeItem>();
        rect = go->GetComponent<engine::RectTransform>();
    }
    // Sends the click straight to the item, so the coordinates do not have to match where it has
    // slid to.
    void Click() { engine::EventSystem::Current(World()).Pointer(engine::EventSystem::Phase::Click, *go, {960, 540}); }
    float X() const { return rect->anchoredPosition.x; }
    engine::SceneObject* go = nullptr;
    FridgeItem* item = nullptr;
    engine::RectTransform* rect = nullptr;
};

TEST_F(FridgeItemTest, AClickSlidesItToItsTargetAtItsSpeedPlaysAClinkAndMakesItInert) {
    Load(0.f);  // halfway: goes right
    Step();
    World().GetRandom().Script({22.5, 1, 1.05});  // target x, sound slot, pitch
    Click();
    // Nothing left over means that the click drew exactly three numbers; the script hands them out
    // in order, so a changed order of draws would give wrong values below.
    EXPECT_EQ(World().GetRandom().ScriptedLeft(), 0u);
    auto* speaker = World().Find("Speaker")->GetComponent<engine::AudioSource>();
    EXPECT_EQ(World().Module<engine::AudioModule>().CountPlays("Clink", true), 1);
    EXPECT_FLOAT_EQ(speaker->pitch, 1.05f);
    // 500 / 60 = 8.333 units for a default frame of a sixtieth of a second.
    EXPECT_NEAR(X(), 8.333f, 1e-3f);  // 500 units/s for a frame: the first step runs inside the click
    Step();
    EXPECT_NEAR(X(), 16.667f, 1e-3f);
    Step();
    // A third full step would end at 25, so the last one is cut to the remaining 5.833 units.
    EXPECT_FLOAT_EQ(X(), 22.5f);  // no overshoot
    EXPECT_FLOAT_EQ(rect->anchoredPosition.y, 40.f);
    Step();
    EXPECT_FALSE(item->Sliding());

    auto* button = go->GetComponent<engine::Button>();
    // The item is switched off on three levels, button, image and canvas group, so that none of
    // them still takes input or blocks what lies behind.
    EXPECT_FALSE(button->interactable);
    EXPECT_FALSE(button->Enabled());
    EXPECT_FALSE(go->GetComponent<engine::Image>()->raycastTarget);
    EXPECT_FALSE(go->GetComponent<engine::CanvasGroup>()->interactable);
    EXPECT_FALSE(go->GetComponent<engine::CanvasGroup>()->blocksRaycasts);

    Click();  // clickable once
    EXPECT_EQ(World().Module<engine::AudioModule>().CountPlays("Clink", true), 1);
    // Scene logic may still send it on, from where it is.
    World().GetRandom().Script({21.0, 0});
    // Being inert stops clicks, not direct calls. Only two numbers are scripted because slot 0 is
    // empty and no pitch is drawn.
    item->MoveToSide();
    StepFor(0.1f);
    EXPECT_FLOAT_EQ(X(), 21.f);
}

TEST_F(FridgeItemTest, TheNearerSideIsChosenAndTiesGoRight) {
    struct Row {
        float x;
        float lo, hi;
    };
    // The side depends on the sign of x: 0 goes right and -0.5 left. Items at -40 and 40 are
    // already beyond their range and have to come back into it.
    const std::vector<Row> rows = {
        {0.f, 20.f, 25.f}, {-0.5f, -25.f, -20.f}, {0.5f, 20.f, 25.f}, {-40.f, -25.f, -20.f}, {40.f, 20.f, 25.f},
    };
    for (const auto& row : rows) {
        // The target is random within its range, so ten seeds are tried for each start position
        // instead of trusting one draw.
        for (int n = 0; n < 10; ++n) {
            SCOPED_TRACE(row.x);
            ResetWorld();
            World().GetRandom().Seed(static_cast<uint64_t>(n + 1));
            Load(row.x);
            Step();
            item->MoveToSide();
            // Half a second covers up to 250 units at 500 units/s, far more than the longest way
            // here, so the slide must be over.
            StepFor(0.5f);
            EXPECT_GE(X(), row.lo);
            EXPECT_LE(X(), row.hi);
            EXPECT_FALSE(item->Sliding());
        }
    }
}

TEST_F(FridgeItemTest, AnEmptySlotOrNoSourceGivesNoSoundAndSkipsTheLaterDraws) {
    Load(0.f);
    Step();
    World().GetRandom().Script({24, 2, 0.95});  // slot 2 is empty: the pitch is not drawn
    item->MoveToSide();
    // The target and the slot are taken and the pitch is left, because there is no clip to play it
    // with.
    EXPECT_EQ(World().GetRandom().ScriptedLeft(), 1u);
    EXPECT_EQ(World().Module<engine::AudioModule>().Plays().size(), 0u);
    // The unused pitch would otherwise stay in the script.
    World().GetRandom().ClearScript();

    ResetWorld();
    Load(0.f, R"(, "audioSource": null)");
    Step();
    World().GetRandom().Script({24, 1, 0.95});
    item->MoveToSide();
    // The source is checked before a slot is drawn. A change in that order would shift the numbers
    // later draws receive, even though nothing is heard either way.
    EXPECT_EQ(World().GetRandom().ScriptedLeft(), 2u);  // only the target was drawn
}

TEST_F(FridgeItemTest, WithoutAButtonItStillSlidesFromTheScene) {
    Load(-10.f, "", /*withButton=*/false);
    Step();
    // The item starts left of the middle, so the target is on the left; slot 3 is empty and ends
    // the draws.
    World().GetRandom().Script({-22, 3});
    item->MoveToSide();
    StepFor(0.5f);
    EXPECT_FLOAT_EQ(X(), -22.f);
}

TEST_F(FridgeItemTest, SwitchedOffItStillSlidesFromTheSceneAndOnAnInactiveObjectItIsPutThereAtOnce) {
    struct Row {
        const char* name;
        bool componentOn;
        bool objectActive;
        float x;  // after half a second
    };
    const std::vector<Row> rows = {
        {"component switched off", false, true, -22.f},
        {"object inactive", true, false, -22.f},  // no frames to slide in: already there
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Load(-10.f);
        Step();
        item->SetEnabled(row.componentOn);
        go->SetActive(row.objectActive);
        World().GetRandom().Script({-22, 3});
        item->MoveToSide();
        // Checked before a frame has run, since an inactive object gets no frames and must already
        // be in place when the call returns.
        if (!row.objectActive) {
            EXPECT_FLOAT_EQ(X(), row.x);
        }
        StepFor(0.5f);
        EXPECT_FLOAT_EQ(X(), row.x);
        EXPECT_FALSE(item->Sliding());
        EXPECT_FLOAT_EQ(rect->anchoredPosition.y, 40.f);
        EXPECT_FALSE(go->GetComponent<engine::Button>()->interactable);  // inert in both cases
        EXPECT_EQ(CountLogs(LogLevel::Error), 0) << LogText();
    }
}

TEST_F(FridgeItemTest, WithoutARectItLogsAndDoesNothing) {
    // A plain spawned object has no RectTransform, so the call has nothing to move and must return
    // after its warning.
    auto& loose = Spawn("Loose").AddComponent<FridgeItem>();
    loose.MoveToSide();
    EXPECT_EQ(CountLogs(LogLevel::Warning, "no RectTransform"), 1) << LogText();
}

// ================================================================ transform helpers

class TransformHelpersTest : public test::WorldTest {};

TEST_F(TransformHelpersTest, ObjectLookingPointsAtThePlayerWithWorldUp) {
    auto& player = Spawn("Player");
    player.GetTransform().SetPosition({3, 0, 3});
    auto& head = Spawn("Head");
    auto& looking = head.AddComponent<ObjectLooking>();
    Step();
    // The frame without a player must leave the rotation alone; only then is the player set.
    EXPECT_NEAR(head.GetTransform().GetEulerAngles().y, 0.f, 1e-4f);  // no player yet
    looking.player = player;
    Step();
    const glm::vec3 f = head.GetTransform().Forward();
    // The player stands at equal x and z, so the unit direction is (0.7071, 0, 0.7071), and 0.7071
    // is the square root of 0.5.
    EXPECT_NEAR(f.x, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(f.z, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(head.GetTransform().Up().y, 1.f, 1e-4f);
}

TEST_F(TransformHelpersTest, ObjectLookingKeepsItsRotationWhenThePlayerIsTooCloseToLookAt) {
    struct Row {
        const char* name;
        glm::vec3 offset;  // the player from the looker
    };
    const std::vector<Row> rows = {
        {"on the spot", {0, 0, 0}},
        {"a micrometre away", {1e-6f, 0, 0}},
        {"just inside the normalise threshold", {0, 0, 9e-6f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        auto& head = Spawn("Head");
        head.GetTransform().SetPosition({1, 2, 3});
        // A yaw of 45 matches none of the offsets: looking along +x would give 90 and along +z 0,
        // so a turn towards the player would show.
        head.GetTransform().SetEulerAngles({0, 45, 0});
        auto& player = Spawn("Player");
        // The offsets survive being added to the position: floats near 1 are about 1.2e-7 apart
        // and near 3 about 2.4e-7, well below 1e-6 and 9e-6.
        player.GetTransform().SetPosition(glm::vec3(1, 2, 3) + row.offset);
        head.AddComponent<ObjectLooking>().player = player;
        StepFor(0.1f);
        const glm::vec3 e = head.GetTransform().GetEulerAngles();
        EXPECT_NEAR(e.x, 0.f, 1e-3f);
        EXPECT_NEAR(e.y, 45.f, 1e-3f);
        EXPECT_NEAR(e.z, 0.f, 1e-3f);
    }
}

TEST_F(TransformHelpersTest, RotateObjectSpinsAboutItsLocalUp) {
    struct Row {
        bool clockwise;
        float yaw;
    };
    // The unset speed works out at 50 degrees a second. Angles are read back from 0 to 360, so
    // turning the other way gives 360 - 50 = 310.
    for (const Row& row : std::vector<Row>{{true, 50.f}, {false, 310.f}}) {
        SCOPED_TRACE(row.clockwise);
        ResetWorld();
        auto& fan = Spawn("Fan");
        fan.AddComponent<RotateObject>().rotateClockwise = row.clockwise;
        StepFor(1.f, 0.25f);
        EXPECT_NEAR(fan.GetTransform().GetEulerAngles().y, row.yaw, 1e-3f);
    }
}

TEST_F(TransformHelpersTest, SmoothLookAtEasesTowardTheTargetAndBackAndOverridesOtherRotations) {
    auto& target = Spawn("Target");
    target.GetTransform().SetPosition({5, 0, 0});
    auto& head = Spawn("Head");
    auto& look = head.AddComponent<SmoothLookAt>();
    look.target = target.GetTransform();
    look.rotationOffset = {0, 10, 0};
    // The target lies along +x, a yaw of 90, and the offset makes 100. Half the way from 0 is 50.
    Step(0.1f);  // half the way: 0.1 s × 5
    EXPECT_NEAR(head.GetTransform().GetEulerAngles().y, 50.f, 1e-3f);
    head.GetTransform().SetEulerAngles({0, 200, 0});  // as if animated
    Step(0.1f);
    // Halfway from its own 50 to 100, not from the 200 set from outside, which would give 150. The
    // component goes on from the rotation it kept and overwrites the transform.
    EXPECT_NEAR(head.GetTransform().GetEulerAngles().y, 75.f, 1e-3f);
    StepFor(3.f, 0.1f);
    EXPECT_NEAR(head.GetTransform().GetEulerAngles().y, 100.f, 1e-2f);  // 90 plus the offset
    // Switching it off does not leave the head where it is: it eases back to the rotation it
    // started with, here 0.
    look.isActive = false;
    StepFor(3.f, 0.1f);
    const float yaw = head.GetTransform().GetEulerAngles().y;
    // The yaw may end just under 360 instead of just above 0; the smaller of the two distances
    // treats both as zero.
    EXPECT_NEAR(std::min(yaw, 360.f - yaw), 0.f, 1e-2f);
}

TEST_F(TransformHelpersTest, SmoothLookAtKeepsStillWithATargetTooClose) {
    auto& head = Spawn("Head");
    head.GetTransform().SetEulerAngles({0, 30, 0});
    auto& target = Spawn("Target");
    // About 0.028 away, in a direction of yaw 45. The head starts at 30, so even a small turn
    // towards the target would show.
    target.GetTransform().SetPosition({0.02f, 0.f, 0.02f});
    head.AddComponent<SmoothLookAt>().target = target.GetTransform();
    StepFor(1.f, 0.1f);
    EXPECT_NEAR(head.GetTransform().GetEulerAngles().y, 30.f, 1e-3f);
}

TEST_F(TransformHelpersTest, ScaleBasedOnDistanceShrinksToNothingNearThePlayer) {
    auto& player = Spawn("Player");
    auto& jar = Spawn("Jar");
    jar.GetTransform().SetLocalScale({2, 2, 2});
    auto& scale = jar.AddComponent<ScaleBasedOnDistance>();
    Step();  // no player: the scale stays
    EXPECT_FLOAT_EQ(jar.GetTransform().LocalScale().x, 2.f);
    scale.player = player.GetTransform();
    struct Row {
        float d, factor;
    };
    // The factors follow 1 - 2.5 / d, held at zero: 5 gives 0.5, 10 gives 0.75, and 2.5 or less
    // gives nothing.
    for (const Row& row :
         std::vector<Row>{{1.f, 0.f}, {2.f, 0.f}, {2.5f, 0.f}, {5.f, 0.5f}, {10.f, 0.75f}, {100.f, 0.975f}}) {
        SCOPED_TRACE(row.d);
        player.GetTransform().SetPosition({0, 0, row.d});
        Step();
        // The factor multiplies the starting scale of 2, not the scale of the frame before;
        // otherwise the rows after the first zero would stay at zero.
        EXPECT_NEAR(jar.GetTransform().LocalScale().x, 2.f * row.factor, 1e-5f);
    }
}

TEST_F(TransformHelpersTest, ScaleBasedOnDistanceWithNoRangeAndThePlayerOnTheSpotKeepsItsScale) {
    // 0 / 0 would make the scale NaN; with no range the object never shrinks.
    auto& player = Spawn("Player");
    auto& jar = Spawn("Jar");
    auto& scale = jar.AddComponent<ScaleBasedOnDistance>();
    scale.player = player.GetTransform();
    // Equal limits make the range zero, and both objects stand at the origin, so the distance is
    // zero as well.
    scale.minScale = scale.maxScale = 1.f;
    Step();
    EXPECT_FLOAT_EQ(jar.GetTransform().LocalScale().x, 1.f);
    scale.maxScale = 2.f;  // with a range the player on the spot hides it
    Step();
    EXPECT_FLOAT_EQ(jar.GetTransform().LocalScale().x, 0.f);
}

TEST_F(TransformHelpersTest, ScaleWithPlayerDistanceGrowsLinearlyBetweenTheDistances) {
    auto& player = Spawn("Player");
    auto& sign = Spawn("Sign");
    sign.GetTransform().SetLocalScale({3, 3, 3});
    auto& scale = sign.AddComponent<ScaleWithPlayerDistance>();
    scale.player = player.GetTransform();
    struct Row {
        float d, factor;
    };
    // The factor runs from 0.2 at 10 to 1 at 2 and is held outside that span. At 6, halfway, it is
    // 0.2 + 0.8 * 0.5 = 0.6.
    for (const Row& row : std::vector<Row>{{20.f, 0.2f}, {10.f, 0.2f}, {6.f, 0.6f}, {2.f, 1.f}, {0.5f, 1.f}}) {
        SCOPED_TRACE(row.d);
        player.GetTransform().SetPosition({row.d, 0, 0});
        Step();
        EXPECT_NEAR(sign.GetTransform().LocalScale().x, 3.f * row.factor, 1e-5f);
    }
    // Equal distances would divide by zero in the interpolation. The player is still at 0.5 from
    // the last row, yet the result is the small factor, 3 * 0.2 = 0.6.
    scale.minScaleDistance = scale.maxScaleDistance = 4.f;  // no span: the small scale
    Step();
    EXPECT_NEAR(sign.GetTransform().LocalScale().x, 0.6f, 1e-5f);
    scale.minScaleDistance = 10.f;  // the distances swapped: still defined
    scale.maxScaleDistance = 2.f;
    player.GetTransform().SetPosition({6, 0, 0});
    Step();
    // A plain interpolation at 6 would give the middle factor 0.6 and a scale of 1.8; the full 3
    // pins down how swapped limits are clamped.
    EXPECT_NEAR(sign.GetTransform().LocalScale().x, 3.f, 1e-5f);  // clamped up to 10, t = 1
}

// ================================================================ through the runner

TEST_F(TransformHelpersTest, TheRunnerShowsTheWatcherTheLookerAndTheItemOnAnInactiveObject) {
    // Covers cases from the tests above in one run of a second: a zero interval, a player a
    // micrometre away, and an inactive item that is told to move at 0.5 s.
    const test::SceneRun run =
        test::RunSceneText(TempDir(), std::string(R"({ "objects": [ )") + kStory + R"(,
        { "name": "Watcher", "components": [ { "type": "CheckAllDestroyed", "fields": { "checkInterval": 0,
            "targetFsm": { "object": "Story", "machine": "Main" } } } ] },
        { "name": "Player", "position": [0.000001, 0, 0] },
        { "name": "Looker", "rotation": [0, 45, 0],
          "components": [ { "type": "ObjectLooking", "fields": { "player": { "object": "Player" } } } ] },
        { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
          { "name": "Magnet", "active": false, "components": [
            { "type": "RectTransform", "fields": { "anchoredPosition": [-10, 40] } }, { "type": "FridgeItem" } ] } ] } ] })",
                           1.0, R"({ "events": [
        { "time": 0.5, "call": { "object": "Canvas/Magnet", "component": "FridgeItem", "entry": "MoveToSide" } } ] })",
                           {"Looker.Transform.rotation", "Canvas/Magnet.RectTransform.anchoredPosition"});
    // Stops the test here on failure, since the values read below exist only after a good run.
    ASSERT_EQ(run.status, 0) << run.error;
    // The first frame's check finds nothing alive among no targets.
    EXPECT_NE(run.output.find("[1 0.017] event Story [Main] ALL_DESTROYED"), std::string::npos) << run.output;
    // The watcher could check in every frame of the second, so a single line shows that it stopped
    // after sending.
    EXPECT_EQ(Occurrences(run.output, "event Story [Main] ALL_DESTROYED"), 1) << run.output;
    EXPECT_EQ(Occurrences(run.output, "checking every frame"), 1) << run.output;
    const engine::Json rotation = run.last.at("Looker.Transform.rotation");
    // Index 1 is the yaw; the player is too close to look at, so the 45 from the scene must still
    // be there.
    EXPECT_NEAR(rotation[1].get<float>(), 45.f, 1e-3f) << rotation;
    const float x = run.last.at("Canvas/Magnet.RectTransform.anchoredPosition")[0].get<float>();
    // The random numbers are not scripted in this run, so only the range on the left is checked.
    // The item starts at -10 and gets no frames to slide in, so it must have been put there by the
    // call.
    EXPECT_GE(x, -25.f);
    EXPECT_LE(x, -20.f);
    EXPECT_EQ(Occurrences(run.output, "error: "), 0) << run.output;
}

}  // namespace
