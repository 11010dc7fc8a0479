/*
 * Drives a touch pad with hand-made pointer events and checks the value it gives to an input
 * control path, plus the lookup of enabled pads by name. Drags add up in the pad until Step passes
 * their scaled sum to the bound action and starts the next frame from zero. The order of events
 * and steps therefore decides each expected value.
 */
#include "engine/input/touch_pad.h"

#include <gtest/gtest.h>

#include "tests/support/world_fixture.h"

namespace {

using Phase = engine::EventSystem::Phase;

class TouchPadTest : public test::WorldTest {
protected:
    // Hands back a pad that is already enabled, with sensitivity 0.5; a test that wants unscaled
    // movement sets its own.
    engine::TouchPad& Pad(const std::string& object, const std::string& name) {
        engine::SceneObject& o = Spawn(object);
        o.SetActive(false);  // fields first, then the enable step
        engine::TouchPad& p = o.AddComponent<engine::TouchPad>();
        p.padName = name;
        p.controlPath = "<Gamepad>/rightStick";
        p.sensitivity = 0.5f;
        o.SetActive(true);
        return p;
    }
};

TEST_F(TouchPadTest, EnabledPadsAreFoundByName) {
    engine::TouchPad& look = Pad("Look", "LookPad");
    EXPECT_EQ(engine::TouchPad::Find(World(), "LookPad"), &look);
    EXPECT_EQ(engine::TouchPad::Find(World(), "Other"), nullptr);
    EXPECT_EQ(engine::TouchPad::Find(World(), ""), nullptr);
    // The second pad gets a warning and does not step in for the first: once look is disabled,
    // Find gives null although the twin is still enabled.
    engine::TouchPad& twin = Pad("Twin", "LookPad");
    EXPECT_TRUE(Logged(engine::LogLevel::Warning, "the name is taken"));
    look.SetEnabled(false);
    EXPECT_EQ(engine::TouchPad::Find(World(), "LookPad"), nullptr);
    World().Destroy(twin.Owner());
    Step();
    look.SetEnabled(true);
    EXPECT_EQ(engine::TouchPad::Find(World(), "LookPad"), &look);
}

TEST_F(TouchPadTest, ATouchWritesItsMovementOfEachFrameToTheControlPath) {
    engine::TouchPad& pad = Pad("Look", "LookPad");
    auto& input = engine::InputSystem::Of(World());
    engine::InputAction& look = input.AddAction("Look", engine::InputActionKind::Vector2);
    ASSERT_EQ(look.AddBinding("<Gamepad>/rightStick"), "");
    look.Enable();
    auto& es = engine::EventSystem::Current(World());
    es.Pointer(Phase::Down, pad.Owner(), {100, 100});
    EXPECT_TRUE(pad.inputActive);
    es.Pointer(Phase::Drag, pad.Owner(), {110, 100});
    es.Pointer(Phase::Drag, pad.Owner(), {120, 104});
    // Both drags fall into one frame: (20, 4) in all, halved to (10, 2).
    Step();
    EXPECT_EQ(look.ReadVector2(), glm::vec2(10, 2));  // both drags, times the sensitivity
    Step();
    EXPECT_EQ(look.ReadVector2(), glm::vec2(0, 0));  // the finger rests
    es.Pointer(Phase::Drag, pad.Owner(), {140, 104});
    // Lifting before the frame ends drops the 20 units just dragged, so the action reads zero.
    es.Pointer(Phase::Up, pad.Owner(), {140, 104});
    EXPECT_FALSE(pad.inputActive);
    Step();
    EXPECT_EQ(look.ReadVector2(), glm::vec2(0, 0));
}

TEST_F(TouchPadTest, ThePadFollowsThePointerThatPressedIt) {
    engine::TouchPad& pad = Pad("Look", "LookPad");
    pad.sensitivity = 1.f;
    auto& es = engine::EventSystem::Current(World());
    es.Pointer(Phase::Down, pad.Owner(), {100, 100}, 3);
    // A second finger lands far away, drags and lifts: the pad neither jumps nor lets go.
    es.Pointer(Phase::Down, pad.Owner(), {800, 800}, 4);
    es.Pointer(Phase::Drag, pad.Owner(), {900, 800}, 4);
    es.Pointer(Phase::Drag, pad.Owner(), {105, 100}, 3);
    EXPECT_EQ(pad.FrameValue(), glm::vec2(5, 0));
    EXPECT_EQ(pad.TouchPosition(), glm::vec2(105, 100));
    es.Pointer(Phase::Up, pad.Owner(), {900, 800}, 4);
    EXPECT_TRUE(pad.inputActive);
    Step();
    es.Pointer(Phase::Drag, pad.Owner(), {105, 110}, 3);
    // Only movement since the Step counts: y went from 100 to 110, and the earlier 5 across are
    // gone.
    EXPECT_EQ(pad.FrameValue(), glm::vec2(0, 10));
    es.Pointer(Phase::Up, pad.Owner(), {105, 110}, 3);
    EXPECT_FALSE(pad.inputActive);
    // Free again: any pointer may press it now.
    es.Pointer(Phase::Down, pad.Owner(), {10, 10}, 4);
    EXPECT_TRUE(pad.inputActive);
    // Measured from the new press at (10, 10), not from where pointer 3 lifted.
    es.Pointer(Phase::Drag, pad.Owner(), {12, 10}, 4);
    EXPECT_EQ(pad.FrameValue(), glm::vec2(2, 0));
}

}  // namespace
