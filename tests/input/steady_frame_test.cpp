// A held fire button being dragged over the look pad, with the device detector, the overlay and
// the action debugger running: once warmed up, a frame allocates nothing.
#include <gtest/gtest.h>

#include "bench/alloc_counter.h"
#include "engine/input/input.h"
#include "input/touch_controls.h"
#include "tests/support/world_fixture.h"

namespace {

class SteadyFrameTest : public test::WorldTest {};

TEST_F(SteadyFrameTest, AHeldDragAllocatesNothingPerFrame) {
    // The scene puts the components that work each frame into one world. Look has two bindings,
    // the stick driven by the touch pad and the mouse delta sent through the processor, so both
    // input paths run in the measured frames.
    ASSERT_EQ(LoadScene(R"({
      "inputActions": [
        { "name": "Look", "kind": "vector2", "enabled": true,
          "bindings": [ "<Gamepad>/rightStick", { "path": "<Mouse>/delta", "processors": "DeltaTimeScale" } ] },
        { "name": "Fire", "kind": "button", "enabled": true, "bindings": ["<Mouse>/leftButton"] } ],
      "objects": [
        { "name": "Weapon", "components": [ { "type": "StateMachine", "fields": {
            "name": "Fire", "variables": { "Shoot": { "type": "bool", "value": false } }, "start": "Idle",
            "states": [ { "name": "Idle", "actions": [], "transitions": { "SHOOT_DOWN": "Firing" } },
                        { "name": "Firing", "actions": [], "transitions": { "SHOOT_UP": "Idle" } } ] } } ] },
        { "name": "UI", "components": [ { "type": "Canvas" }, { "type": "GraphicRaycaster" } ], "children": [
          { "name": "LookPad", "components": [ { "type": "Image" },
              { "type": "TouchPad", "fields": { "padName": "Look", "controlPath": "<Gamepad>/rightStick" } } ] },
          { "name": "Fire", "components": [ { "type": "Image" }, { "type": "OnScreenShootPassThrough", "fields": {
              "touchpadTarget": { "object": "UI/LookPad" }, "targetFsm": { "object": "Weapon", "machine": "Fire" } } } ],
            "children": [ { "name": "Icon" } ] } ] },
        { "name": "Diagnostics", "components": [
          { "type": "StateMachine", "fields": { "name": "Prompts", "start": "A", "states": [ { "name": "A", "actions": [] } ] } },
          { "type": "InputDeviceDetector", "fields": { "targetFSM": { "object": "Diagnostics", "machine": "Prompts" } } },
          { "type": "AutoCursorSwitcher", "fields": { "systemEnabled": true } },
          { "type": "GamepadOverlay" },
          { "type": "InputActionDebugger", "fields": { "watchedAction": { "action": "Look" } } },
          { "type": "ClickDetector", "fields": { "raycaster": { "object": "UI" } } },
          { "type": "DisableTouchDeltaPointer" },
          { "type": "CameraYawFollower" } ] } ] })"),
              "");
    auto& input = engine::InputSystem::Of(World());
    // Plugged but idle: a pad and a mouse both active each frame would send both events each
    // frame, which the test's trace records (and allocates for).
    input.AddGamepad("Pad", "HID");
    auto& es = engine::EventSystem::Current(World());
    engine::SceneObject& fire = *World().FindAny("UI/Fire");
    // The press comes before the warm-up, so its one-time work, such as hiding the child and
    // sending SHOOT_DOWN, stays out of the measurement.
    es.Pointer(engine::EventSystem::Phase::Down, fire, {100, 100});
    float x = 100;
    // One frame of steady play. The finger moves one pixel further each time, so that each drag
    // carries a real movement, and the mouse moves too. Both are fed in before the step that
    // consumes them.
    auto frame = [&] {
        x += 1;
        es.Pointer(engine::EventSystem::Phase::Drag, fire, {x, 100});
        input.CurrentMouse()->MoveBy({0.5f, 0});
        Step();
    };
    for (int i = 0; i < 30; ++i) frame();  // warm up: every buffer reaches its size
    {
        // Counting starts when this object is created, so it has to come after the warm-up and
        // directly before the measured loop.
        const bench::AllocationScope allocations;
        for (int i = 0; i < 120; ++i) frame();
        EXPECT_EQ(allocations.Count(), 0u);
    }
    // Guards against an empty success: frames that did nothing would allocate nothing as well.
    // Shoot must still be on after 150 drags, and Look must still carry a movement.
    EXPECT_TRUE(fire.GetComponent<input::OnScreenShootPassThrough>()->Shoot);
    EXPECT_NE(engine::InputSystem::Of(World()).FindAction("Look")->ReadVector2(), glm::vec2(0, 0));
}

}  // namespace
