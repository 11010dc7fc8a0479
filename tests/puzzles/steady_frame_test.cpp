// Running puzzles (a sweeping lock, a quick-time countdown, the helpers, a memory-game flash,
// wires dragged and springing back): once warmed up, a frame allocates nothing.
#include <gtest/gtest.h>

#include "bench/alloc_counter.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"
#include "puzzles/memory_game.h"
#include "puzzles/scene_helpers.h"
#include "puzzles/timing_challenges.h"
#include "puzzles/wire_puzzle.h"
#include "tests/support/world_fixture.h"

namespace {

using SteadyFrameTest = test::WorldTest;

// Guards against a hollow pass: idle puzzles would allocate nothing too, so the lock and the
// countdown are checked to be running before the measured frames and again after them. No value is
// set on Pick or Dodge, so no press ends either one early.
TEST_F(SteadyFrameTest, ASweepingLockAndACountdownAllocateNothingPerFrame) {
    // The panel and the QTE object start inactive, so the test decides when each begins. A
    // timeLimit of 100 is long enough to outlast the 150 frames run after activation. Story has a
    // single state without actions and merely gives targetFsm something to point at. ASSERT stops
    // the test on a failed load, before the lookups below are dereferenced.
    ASSERT_EQ(LoadScene(R"({
      "inputActions": [ { "name": "Pick", "kind": "button" }, { "name": "Dodge", "kind": "button" } ],
      "objects": [
        { "name": "Story", "components": [ { "type": "StateMachine", "fields": {
            "name": "Main", "start": "A", "states": [ { "name": "A", "actions": [] } ] } } ] },
        { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
          { "name": "Panel", "active": false,
            "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [400, 60] } } ], "children": [
              { "name": "Arrow", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [20, 60] } },
                                                 { "type": "Image" } ] },
              { "name": "Box", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [50, 60] } },
                                               { "type": "Image" } ] } ] },
          { "name": "Dodge", "components": [ { "type": "Image" }, { "type": "Button" } ] },
          { "name": "QTE", "active": false, "components": [ { "type": "QuickTimeEvent", "fields": {
              "qteAction": { "action": "Dodge" }, "qteButton": { "object": "Canvas/Dodge" },
              "timerImage": { "object": "Canvas/QTE/Timer" }, "timeLimit": 100,
              "targetFsm": { "object": "Story", "machine": "Main" } } } ],
            "children": [ { "name": "Timer", "components": [ { "type": "Image" } ] } ] } ] },
        { "name": "Lock", "components": [ { "type": "LockMiniGame", "fields": {
            "panels": [ { "screen": { "object": "Canvas/Panel", "component": "RectTransform" },
                          "arrow": { "object": "Canvas/Panel/Arrow", "component": "RectTransform" },
                          "box": { "object": "Canvas/Panel/Box", "component": "RectTransform" } } ],
            "pressAction": { "action": "Pick" },
            "targetFsm": { "object": "Story", "machine": "Main" } } } ] } ] })"),
              "");
    Step();
    auto* lock = World().FindAny("Lock")->GetComponent<puzzles::LockMiniGame>();
    auto* qte = World().FindAny("Canvas/QTE")->GetComponent<puzzles::QuickTimeEvent>();
    lock->StartMiniGame();
    // The countdown begins with the object's activation, whereas the lock needs its explicit
    // StartMiniGame call. Both must come before the warm-up, or their first-use allocations would
    // fall into the measured frames.
    World().FindAny("Canvas/QTE")->SetActive(true);
    for (int i = 0; i < 30; ++i) Step();  // warm up: every buffer reaches its size
    // Fatal checks, because a zero count from a stopped lock or countdown would prove nothing.
    ASSERT_TRUE(lock->IsActive());
    ASSERT_TRUE(qte->IsActive());
    // Read outside the counted block and compared after it to show that the arrow moved meanwhile.
    const float before = lock->ArrowT();
    {
        // Counting starts where this object is constructed, so it has to come after the warm-up
        // and directly before the loop. Keep lookups, strings and other test code out of this
        // block, since their allocations would be charged to the frames.
        const bench::AllocationScope allocations;
        for (int i = 0; i < 120; ++i) Step();
        // The limit is zero for all 120 frames together, not an average: a single allocation in
        // one frame fails the test.
        EXPECT_EQ(allocations.Count(), 0u);
    }
    // Compares for a difference rather than an increase, so the check does not depend on which way
    // the arrow is sweeping.
    EXPECT_NE(lock->ArrowT(), before);
    EXPECT_TRUE(qte->IsActive());
}

// The helpers run side by side in one scene, so a failure says that one of them allocates but not
// which; removing components from the scene narrows it down.
TEST_F(SteadyFrameTest, WatchersGazeSlideAndTransformHelpersAllocateNothingPerFrame) {
    // The values keep the watchers waiting. Rat is not destroyed, so CheckAllDestroyed goes on
    // polling every 0.1; Lamp and Candle are both inactive, so their timer runs towards 1000;
    // Statue stands 3 along z from the camera, and its look timer also has 1000 to go. If one
    // fired during the warm-up, its waiting path would go unmeasured.
    ASSERT_EQ(LoadScene(R"({
      "objects": [
        { "name": "Story", "components": [ { "type": "StateMachine", "fields": {
            "name": "Main", "start": "A", "states": [ { "name": "A", "actions": [] } ] } } ] },
        { "name": "Eye", "components": [ { "type": "Camera", "fields": { "main": true } } ] },
        { "name": "Statue", "position": [0, 0, 3], "colliders": [ { "shape": "box", "size": [1, 1, 1] } ] },
        { "name": "Rat" }, { "name": "Lamp", "active": false }, { "name": "Candle", "active": false },
        { "name": "Player", "position": [4, 0, 4] },
        { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
          { "name": "Magnet", "components": [ { "type": "Image" }, { "type": "Button" },
              { "type": "FridgeItem", "fields": { "speed": 1 } } ] } ] },
        { "name": "Helpers", "components": [
          { "type": "CheckAllDestroyed", "fields": { "targets": [ { "object": "Rat" } ], "checkInterval": 0.1 } },
          { "type": "SendEventIfTwoInactiveForTime", "fields": { "objectA": { "object": "Lamp" },
              "objectB": { "object": "Candle" }, "inactiveTime": 1000,
              "targetFsm": { "object": "Story", "machine": "Main" } } },
          { "type": "GazeTriggerOnce", "fields": { "targetObject": { "object": "Statue" }, "lookDuration": 1000 } },
          { "type": "ObjectLooking", "fields": { "player": { "object": "Player" } } },
          { "type": "RotateObject" },
          { "type": "ScaleBasedOnDistance", "fields": { "player": { "object": "Player" } } },
          { "type": "ScaleWithPlayerDistance", "fields": { "player": { "object": "Player" } } } ] },
        { "name": "Head", "components": [ { "type": "SmoothLookAt", "fields": { "target": { "object": "Player" } } } ] }
      ] })"),
              "");
    Step();
    // The slide has to start before the warm-up so that its setup is not counted. With speed 1 it
    // is still under way after all 150 frames, which the last line of the test confirms.
    World().FindAny("Canvas/Magnet")->GetComponent<puzzles::FridgeItem>()->MoveToSide();
    auto* gaze = World().FindAny("Helpers")->GetComponent<puzzles::GazeTriggerOnce>();
    for (int i = 0; i < 30; ++i) Step();  // warm up
    const float looked = gaze->LookTimer();
    {
        const bench::AllocationScope allocations;
        for (int i = 0; i < 120; ++i) Step();
        EXPECT_EQ(allocations.Count(), 0u);
    }
    // Growth shows that the gaze was on Statue during the measured frames; a camera that missed it
    // would leave the look timer without progress.
    EXPECT_GT(gaze->LookTimer(), looked);
    EXPECT_TRUE(World().FindAny("Canvas/Magnet")->GetComponent<puzzles::FridgeItem>()->Sliding());
}

// Covers three states that must all last through the measurement: a flash in progress, a wire
// steered by the stick and a wire springing back. The scene values are chosen so that none of them
// finishes.
TEST_F(SteadyFrameTest, AMemoryGameFlashAndWiresDraggedAndReturningAllocateNothingPerFrame) {
    // Dragged stays at y = 0 and is 40 high, so it reaches y = 20, well below the obstacle's lower
    // edge at 250 - 25 = 225. The obstacle and bounds tests therefore run against it without
    // ending the drag. Loose has neither startPoint nor stretchPart, so it draws no wire image.
    ASSERT_EQ(LoadScene(R"({
      "inputActions": [ { "name": "Move", "kind": "vector2" }, { "name": "WireStick", "kind": "vector2" } ],
      "assets": [ { "name": "Beep", "type": "AudioClip" } ],
      "objects": [
        { "name": "Story", "components": [ { "type": "StateMachine", "fields": {
            "name": "Main", "start": "A", "states": [ { "name": "A", "actions": [] } ] } } ] },
        { "name": "Canvas", "components": [ { "type": "Canvas" }, { "type": "RectTransform" } ], "children": [
          { "name": "Red", "components": [ { "type": "Image" } ] },
          { "name": "Green", "components": [ { "type": "Image" } ] },
          { "name": "Board", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [1000, 600] } } ],
            "children": [
              { "name": "Start", "components": [ { "type": "RectTransform", "fields": { "anchoredPosition": [-400, 0] } } ] },
              { "name": "Wire", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [1, 10] } },
                                                { "type": "Image" } ] },
              { "name": "Socket", "components": [ { "type": "RectTransform", "fields": {
                  "anchoredPosition": [300, 0], "sizeDelta": [40, 40] } } ] },
              { "name": "Area", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [1000, 600] } } ] },
              { "name": "Obstacle", "components": [
                  { "type": "RectTransform", "fields": { "anchoredPosition": [0, 250], "sizeDelta": [50, 50] } },
                  { "type": "UIWireObstacle", "fields": {
                      "wires": [ { "object": "Canvas/Board/Dragged" }, { "object": "Canvas/Board/Loose" } ] } } ] },
              { "name": "Dragged", "components": [
                  { "type": "RectTransform", "fields": { "anchoredPosition": [-300, 0], "sizeDelta": [40, 40] } },
                  { "type": "UIDragReturn", "fields": { "startPoint": { "object": "Canvas/Board/Start" },
                      "stretchPart": { "object": "Canvas/Board/Wire" },
                      "wireSnapPoint": { "object": "Canvas/Board/Dragged" },
                      "targetSnapPoint": { "object": "Canvas/Board/Socket" },
                      "canControlWithGamepad": true, "moveAction": { "action": "WireStick" },
                      "useBoundsCheck": true, "boundsRect": { "object": "Canvas/Board/Area" },
                      "targetFSM": { "object": "Story", "machine": "Main" }, "snapEventName": "WIRE" } } ] },
              { "name": "Loose", "components": [
                  { "type": "RectTransform", "fields": { "anchoredPosition": [-300, -100], "sizeDelta": [40, 40] } },
                  { "type": "UIDragReturn", "fields": { "returnSpeed": 0.01,
                      "wireSnapPoint": { "object": "Canvas/Board/Loose" },
                      "targetSnapPoint": { "object": "Canvas/Board/Socket" } } } ] } ] } ] },
        { "name": "Controller", "components": [ { "type": "CanvasDragBoundsController", "fields": {
            "draggableWires": [ { "object": "Canvas/Board/Dragged" }, { "object": "Canvas/Board/Loose" } ],
            "boundsRect": { "object": "Canvas/Board/Area" } } } ] },
        { "name": "Simon", "components": [ { "type": "AudioSource", "fields": { "playOnAwake": false } },
            { "type": "SimonSays", "fields": {
                "buttons": [ { "image": { "object": "Canvas/Red" }, "clip": { "asset": "Beep" } },
                             { "image": { "object": "Canvas/Green" }, "clip": { "asset": "Beep" } } ],
                "moveAction": { "action": "Move" }, "audioSource": { "object": "Simon", "component": "AudioSource" },
                "flashDuration": 100, "delayBeforeNextRound": 0,
                "targetFSM": { "object": "Story", "machine": "Main" } } } ] } ] })"),
              "");
    Step();
    auto* simon = World().FindAny("Simon")->GetComponent<puzzles::SimonSays>();
    auto* dragged = World().FindAny("Canvas/Board/Dragged")->GetComponent<puzzles::UIDragReturn>();
    auto* loose = World().FindAny("Canvas/Board/Loose")->GetComponent<puzzles::UIDragReturn>();
    auto* looseRect = World().FindAny("Canvas/Board/Loose")->GetComponent<engine::RectTransform>();
    auto* draggedRect = World().FindAny("Canvas/Board/Dragged")->GetComponent<engine::RectTransform>();
    // With a flashDuration of 100 the sequence does not get past its first button, so the measured
    // frames cover a flash being held, not the change from one button to the next.
    simon->StartGame();
    // The value stays set, so one call steers every later frame. It must exceed the stick's dead
    // zone or the wire would be let go. At the default 800 units/s it gives 0.02 × 800 = 16
    // units/s; the handle snaps within 60 of the socket, at x = 240, which is 540 away and takes
    // about 34 s.
    engine::InputSystem::Of(World()).FindAction("WireStick")->SetValue({0.02f, 0.f});  // a slow push right
    // Moves the handle without a drag, so its home stays at (-300, -100). The spot is 100 off the
    // socket on each axis, about 141 in all and beyond the snap distance of 60.
    looseRect->anchoredPosition = {200.f, -100.f};
    // Starts the return directly, with no pointer events. At returnSpeed 0.01 the handle covers
    // about 0.01 × 500 = 5 units in the first second, so it is still far from home when the test
    // ends.
    loose->ReleaseAndReturn();
    for (int i = 0; i < 30; ++i) Step();  // warm up
    // Checked after the warm-up because a game or drag that failed to start would make the zero
    // count meaningless.
    ASSERT_TRUE(simon->isShowingSequence);
    ASSERT_TRUE(dragged->IsDragging());
    // Both positions are taken after the warm-up, so the comparisons below prove movement within
    // the measured frames themselves.
    const float draggedX = draggedRect->anchoredPosition.x;
    const float looseX = looseRect->anchoredPosition.x;
    {
        const bench::AllocationScope allocations;
        for (int i = 0; i < 120; ++i) Step();
        EXPECT_EQ(allocations.Count(), 0u);
    }
    EXPECT_TRUE(simon->isShowingSequence);  // still in its first flash
    EXPECT_TRUE(dragged->IsDragging());
    // IsDragging alone would also hold for a handle that is held but not moving; the larger x
    // shows that the stick really steered it.
    EXPECT_GT(draggedRect->anchoredPosition.x, draggedX);
    EXPECT_LT(looseRect->anchoredPosition.x, looseX);  // on its way back
    // Together with the check above, this places the handle strictly between its released position
    // and home. A finished return ends exactly at -300 and would leave idle frames to measure.
    EXPECT_GT(looseRect->anchoredPosition.x, -300.f);
    // Dragged is the one wire here with a snapEventName, so a count of zero means it did not reach
    // the socket, where a snap would have locked it and ended the drag.
    EXPECT_EQ(CountEvents("WIRE"), 0);
}

}  // namespace
