// A sweeping lock and a running quick-time countdown: once warmed up, a frame allocates nothing.
#include <gtest/gtest.h>

#include "bench/alloc_counter.h"
#include "engine/ui.h"
#include "puzzles/scene_helpers.h"
#include "puzzles/timing_challenges.h"
#include "tests/support/world_fixture.h"

namespace {

using SteadyFrameTest = test::WorldTest;

TEST_F(SteadyFrameTest, ASweepingLockAndACountdownAllocateNothingPerFrame) {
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
    World().FindAny("Canvas/QTE")->SetActive(true);
    for (int i = 0; i < 30; ++i) Step();  // warm up: every buffer reaches its size
    ASSERT_TRUE(lock->IsActive());
    ASSERT_TRUE(qte->IsActive());
    const float before = lock->ArrowT();
    {
        const bench::AllocationScope allocations;
        for (int i = 0; i < 120; ++i) Step();
        EXPECT_EQ(allocations.Count(), 0u);
    }
    EXPECT_NE(lock->ArrowT(), before);
    EXPECT_TRUE(qte->IsActive());
}

TEST_F(SteadyFrameTest, WatchersGazeSlideAndTransformHelpersAllocateNothingPerFrame) {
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
    World().FindAny("Canvas/Magnet")->GetComponent<puzzles::FridgeItem>()->MoveToSide();
    auto* gaze = World().FindAny("Helpers")->GetComponent<puzzles::GazeTriggerOnce>();
    for (int i = 0; i < 30; ++i) Step();  // warm up
    const float looked = gaze->LookTimer();
    {
        const bench::AllocationScope allocations;
        for (int i = 0; i < 120; ++i) Step();
        EXPECT_EQ(allocations.Count(), 0u);
    }
    EXPECT_GT(gaze->LookTimer(), looked);
    EXPECT_TRUE(World().FindAny("Canvas/Magnet")->GetComponent<puzzles::FridgeItem>()->Sliding());
}

}  // namespace
