#include <cmath>

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/render/audio.h"
#include "engine/ui/ui.h"
#include "puzzles/wire_puzzle.h"
#include "tests/support/world_fixture.h"

namespace {

using puzzles::CanvasDragBoundsController;
using puzzles::UIDragReturn;
using puzzles::UIWireObstacle;
using Phase = engine::EventSystem::Phase;

constexpr float kDt = 0.0625f;          // a spring-back of 10/s covers 0.625 of the way each frame
const glm::vec2 kCentre{960.f, 540.f};  // the board's centre on screen: board coordinates are screen − this

// A 1000 × 600 board in the middle of a 1920 × 1080 canvas. Its children share the board's
// centre as their anchor: the start point at (−400, 0), the wire image, the 40 × 40 handle at
// (−300, 0) with its snap point 20 to its right, the socket at (300, 0), the wire's own bounds
// (900 × 400), the controller's area (800 × 500) and an obstacle of 100 × 100 at (0, 150).
std::string WireScene(
    const std::string& wireFields = "", const std::string& extraObjects = "",
    const std::string& obstacleFields = R"("wires": [ { "object": "Canvas/Board/Handle" } ])",
    const std::string& controllerFields =
        R"("draggableWires": [ { "object": "Canvas/Board/Handle" } ], "boundsRect": { "object": "Canvas/Board/Area" })") {
    std::string fields = R"("startPoint": { "object": "Canvas/Board/Start" },
        "stretchPart": { "object": "Canvas/Board/Wire" },
        "wireSnapPoint": { "object": "Canvas/Board/Handle/Tip" },
        "targetSnapPoint": { "object": "Canvas/Board/Socket" },
        "boundsRect": { "object": "Canvas/Board/Bounds" },
        "targetFSM": { "object": "Story", "machine": "Main" },
        "snapEventName": "RED_WIRE",
        "moveAction": { "action": "WireStick" })";
    if (!wireFields.empty()) fields += ", " + wireFields;
    return R"({
      "inputActions": [ { "name": "WireStick", "kind": "vector2" } ],
      "assets": [ { "name": "Zap", "type": "AudioClip" } ],
      "objects": [
        { "name": "Story", "components": [ { "type": "StateMachine", "fields": {
            "name": "Main", "start": "Waiting", "states": [ { "name": "Waiting", "actions": [] } ] } } ] },
        { "name": "Canvas", "components": [ { "type": "Canvas" }, { "type": "RectTransform" } ], "children": [
          { "name": "Board", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [1000, 600] } } ],
            "children": [
              { "name": "Start", "components": [ { "type": "RectTransform", "fields": {
                  "anchoredPosition": [-400, 0], "sizeDelta": [20, 20] } } ] },
              { "name": "Wire", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [1, 10] } },
                                                { "type": "Image" } ] },
              { "name": "Socket", "components": [ { "type": "RectTransform", "fields": {
                  "anchoredPosition": [300, 0], "sizeDelta": [40, 40] } } ] },
              { "name": "Bounds", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [900, 400] } } ] },
              { "name": "Area", "components": [ { "type": "RectTransform", "fields": { "sizeDelta": [800, 500] } } ] },
              { "name": "Obstacle", "components": [
                  { "type": "RectTransform", "fields": { "anchoredPosition": [0, 150], "sizeDelta": [100, 100] } },
                  { "type": "AudioSource", "fields": { "clip": { "asset": "Zap" }, "playOnAwake": false } },
                  { "type": "UIWireObstacle", "fields": { )" +
           obstacleFields + R"( } } ] },
              { "name": "Handle", "components": [
                  { "type": "RectTransform", "fields": { "anchoredPosition": [-300, 0], "sizeDelta": [40, 40] } },
                  { "type": "Image" },
                  { "type": "UIDragReturn", "fields": { )" +
           fields + R"( } } ],
                "children": [ { "name": "Tip", "components": [ { "type": "RectTransform", "fields": {
                    "anchoredPosition": [20, 0], "sizeDelta": [0, 0] } } ] } ] } ] } ] },
        { "name": "Controller", "components": [ { "type": "CanvasDragBoundsController", "fields": { )" +
           controllerFields + R"( } } ] })" + extraObjects + R"( ] })";
}

class WirePuzzleTest : public test::WorldTest {
protected:
    void Load(const std::string& scene = WireScene()) {
        ASSERT_EQ(LoadScene(scene), "");
        Step(kDt);
        wire = World().FindAny("Canvas/Board/Handle")->GetComponent<UIDragReturn>();
        handle = World().FindAny("Canvas/Board/Handle")->GetComponent<engine::RectTransform>();
        image = World().FindAny("Canvas/Board/Wire")->GetComponent<engine::RectTransform>();
        obstacle = World().FindAny("Canvas/Board/Obstacle")->GetComponent<UIWireObstacle>();
        zap = World().FindAny("Canvas/Board/Obstacle")->GetComponent<engine::AudioSource>();
        stick = engine::InputSystem::Of(World()).FindAction("WireStick");
    }
    void Reload(const std::string& scene = WireScene()) {
        ResetWorld();
        Load(scene);
    }
    engine::SceneObject& HandleObject() { return *World().FindAny("Canvas/Board/Handle"); }
    // Pointer phases at a point of the board.
    void Pointer(Phase phase, glm::vec2 board) {
        engine::EventSystem::Current(World()).Pointer(phase, HandleObject(), kCentre + board);
    }
    void Down(glm::vec2 p) { Pointer(Phase::Down, p); }
    void Drag(glm::vec2 p) { Pointer(Phase::Drag, p); }
    void Up(glm::vec2 p) { Pointer(Phase::Up, p); }
    // Grabs the handle at its centre and drags it there.
    void DragHandleTo(glm::vec2 p) {
        Down(Pos());
        Drag(p);
    }
    glm::vec2 Pos() const { return handle->anchoredPosition; }
    float Angle(const engine::RectTransform& r) const {
        float z = r.GetTransform().LocalEulerAngles().z;
        return z > 180.f ? z - 360.f : z;
    }
    int Zaps() const { return static_cast<int>(zap->Plays().size()); }
    // How far the handle is from where a level plug's snap point sits on the socket. A plug
    // turned by the wire lands only near it: it turns again after the jump, and its snap point
    // is 20 off its pivot.
    float OffTheSocket() const { return glm::length(Pos() - glm::vec2(280.f, 0.f)); }
    // Puts the start 100 to the left of `p`, so that a handle dragged there lies on a level wire
    // and its plug is not turned.
    void LevelWireTo(glm::vec2 p) {
        World().FindAny("Canvas/Board/Start")->GetComponent<engine::RectTransform>()->anchoredPosition =
            p - glm::vec2(100.f, 0.f);
    }

    UIDragReturn* wire = nullptr;
    engine::RectTransform* handle = nullptr;
    engine::RectTransform* image = nullptr;
    UIWireObstacle* obstacle = nullptr;
    engine::AudioSource* zap = nullptr;
    engine::InputAction* stick = nullptr;
};

TEST_F(WirePuzzleTest, TheDefaultsAreTheDesignersStartingPoint) {
    UIDragReturn w;
    EXPECT_TRUE(w.canInteract);
    EXPECT_FLOAT_EQ(w.returnSpeed, 10.f);
    EXPECT_FLOAT_EQ(w.endOffset, 20.f);
    EXPECT_FLOAT_EQ(w.snapDistance, 60.f);
    EXPECT_TRUE(w.lockAfterSnap);
    EXPECT_EQ(w.snapEventName, "");
    EXPECT_FALSE(w.isSnapped);
    EXPECT_FALSE(w.canControlWithGamepad);
    EXPECT_FLOAT_EQ(w.gamepadMoveSpeed, 800.f);
    EXPECT_TRUE(w.useUnscaledTime);
    EXPECT_FALSE(w.useBoundsCheck);
    EXPECT_FLOAT_EQ(w.boundsFailCooldown, 0.5f);
}

TEST_F(WirePuzzleTest, TheWireImageRunsFromTheStartToTheHandleAndThePlugTurnsAlong) {
    Load();
    EXPECT_EQ(image->anchoredPosition, glm::vec2(-400.f, 0.f));
    EXPECT_FLOAT_EQ(image->sizeDelta.x, 80.f);  // 100 apart, less the end offset
    EXPECT_FLOAT_EQ(image->sizeDelta.y, 10.f);
    EXPECT_NEAR(Angle(*image), 0.f, 1e-4f);
    struct Row {
        glm::vec2 to;
        float length;
        float angle;
    };
    const std::vector<Row> rows = {
        {{-300.f, 100.f}, 121.421f, 45.f},  // 100 √2 from the start, less the end offset
        {{-400.f, -150.f}, 130.f, -90.f},
        {{-410.f, 0.f}, 0.f, 180.f},  // shorter than the end offset: no length below zero
        {{-400.f, 0.f}, 0.f, 0.f},    // on the start: no direction
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.to.x << ", " << row.to.y);
        DragHandleTo(row.to);
        EXPECT_EQ(Pos(), row.to);
        EXPECT_NEAR(image->sizeDelta.x, row.length, 1e-3f);
        EXPECT_FLOAT_EQ(image->sizeDelta.y, 10.f);
        EXPECT_EQ(image->anchoredPosition, glm::vec2(-400.f, 0.f));
        EXPECT_NEAR(std::abs(Angle(*image)), std::abs(row.angle), 1e-3f);
        EXPECT_NEAR(Angle(*handle), Angle(*image), 1e-4f);
        Up(row.to);
    }
}

TEST_F(WirePuzzleTest, TheHandleKeepsWhereItWasGrabbed) {
    Load();
    Down({-310.f, 5.f});
    EXPECT_TRUE(wire->IsDragging());
    Drag({0.f, 50.f});
    EXPECT_EQ(Pos(), glm::vec2(10.f, 45.f));
    Drag({-100.f, -50.f});
    EXPECT_EQ(Pos(), glm::vec2(-90.f, -55.f));
}

TEST_F(WirePuzzleTest, LettingGoSpringsTheHandleBackByReturnSpeedAndEndsExactlyAtTheStart) {
    Load();
    DragHandleTo({0.f, 0.f});
    Up({0.f, 0.f});
    EXPECT_FALSE(wire->IsDragging());
    EXPECT_EQ(Pos(), glm::vec2(0.f, 0.f));  // nothing moves before the frame
    // 300 away; 0.625 of what remains each frame.
    const std::vector<float> xs = {-187.5f, -257.8125f, -284.1796875f};
    for (size_t f = 0; f < xs.size(); ++f) {
        SCOPED_TRACE(f);
        Step(kDt);
        EXPECT_FLOAT_EQ(Pos().x, xs[f]);
        EXPECT_FLOAT_EQ(image->sizeDelta.x, std::max(0.f, xs[f] + 400.f - 20.f));
    }
    ASSERT_TRUE(StepUntil([&] { return Pos() == glm::vec2(-300.f, 0.f); }, 2.f, kDt));
    StepFor(0.5f, kDt);
    EXPECT_EQ(Pos(), glm::vec2(-300.f, 0.f));
    EXPECT_FALSE(wire->isSnapped);
    EXPECT_EQ(CountEvents("RED_WIRE"), 0);
}

TEST_F(WirePuzzleTest, TheSpringBackRunsOnRealOrScaledTimeAsChosen) {
    struct Row {
        bool unscaled;
        bool moves;
    };
    for (const Row& row : std::vector<Row>{{true, true}, {false, false}}) {
        SCOPED_TRACE(row.unscaled);
        Reload(WireScene(std::string(R"("useUnscaledTime": )") + (row.unscaled ? "true" : "false")));
        World().SetTimeScale(0.f);
        DragHandleTo({0.f, 0.f});
        Up({0.f, 0.f});
        StepFor(1.f, kDt);
        EXPECT_EQ(Pos() == glm::vec2(-300.f, 0.f), row.moves);
        EXPECT_EQ(Pos() == glm::vec2(0.f, 0.f), !row.moves);
    }
}

TEST_F(WirePuzzleTest, TheHandleSnapsDuringTheDragWithinSnapDistanceInclusive) {
    struct Row {
        float tipX;  // the snap point's x; the socket is at 300
        bool snaps;
    };
    const std::vector<Row> rows = {{240.f, true}, {239.5f, false}, {360.f, true}, {300.f, true}, {200.f, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tipX);
        Reload();
        DragHandleTo({row.tipX - 20.f, 0.f});
        EXPECT_EQ(wire->isSnapped, row.snaps);
        EXPECT_EQ(wire->IsLocked(), row.snaps);
        EXPECT_EQ(wire->IsDragging(), !row.snaps);
        EXPECT_EQ(CountEvents("RED_WIRE"), row.snaps ? 1 : 0);
        if (row.snaps) {
            EXPECT_EQ(Pos(), glm::vec2(280.f, 0.f));  // the snap point on the socket
            EXPECT_FALSE(wire->canInteract);
            EXPECT_FLOAT_EQ(image->sizeDelta.x, 660.f);
        }
    }
}

TEST_F(WirePuzzleTest, ALockedWireIgnoresEveryInputForGood) {
    Load();
    DragHandleTo({230.f, 10.f});
    ASSERT_TRUE(wire->IsLocked());
    const glm::vec2 snapped = Pos();
    Drag({0.f, 0.f});
    Up({0.f, 0.f});
    Down({280.f, 0.f});
    Drag({-100.f, 0.f});
    wire->ReleaseAndReturn();
    wire->ForceFailAndReturn();
    StepFor(1.f, kDt);
    EXPECT_EQ(Pos(), snapped);
    EXPECT_EQ(CountEvents("RED_WIRE"), 1);
}

TEST_F(WirePuzzleTest, WithoutLockingReleaseSpringsBackAndTheEventIsSentOnlyOnce) {
    Load(WireScene(R"("lockAfterSnap": false)"));
    DragHandleTo({250.f, 0.f});
    EXPECT_TRUE(wire->isSnapped);
    EXPECT_FALSE(wire->IsLocked());
    EXPECT_TRUE(wire->canInteract);
    EXPECT_EQ(Pos(), glm::vec2(280.f, 0.f));
    Drag({0.f, 0.f});  // the snap ended this drag
    EXPECT_EQ(Pos(), glm::vec2(280.f, 0.f));
    Up({0.f, 0.f});
    ASSERT_TRUE(StepUntil([&] { return Pos() == glm::vec2(-300.f, 0.f); }, 2.f, kDt));
    EXPECT_TRUE(wire->isSnapped);
    DragHandleTo({250.f, 0.f});
    EXPECT_EQ(Pos(), glm::vec2(280.f, 0.f));
    EXPECT_EQ(CountEvents("RED_WIRE"), 1);
}

TEST_F(WirePuzzleTest, ASilentSnapLeavesTheEventUnsentForALaterSnap) {
    struct Row {
        const char* name;
        std::string fields;
    };
    const std::vector<Row> rows = {
        {"no machine", R"("targetFSM": null, "lockAfterSnap": false)"},
        {"no name", R"("snapEventName": "", "lockAfterSnap": false)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reload(WireScene(row.fields));
        DragHandleTo({250.f, 0.f});
        EXPECT_TRUE(wire->isSnapped);
        EXPECT_TRUE(events.empty());
        Up({0.f, 0.f});
        StepFor(2.f, kDt);
        wire->targetFSM =
            engine::Ref<engine::StateMachine>(engine::StateMachine::Find(*World().FindAny("Story"), "Main"));
        wire->snapEventName = "RED_WIRE";
        DragHandleTo({250.f, 0.f});
        EXPECT_EQ(CountEvents("RED_WIRE"), 1);
    }
}

TEST_F(WirePuzzleTest, WithoutBothSnapPointsTheWireNeverSnaps) {
    for (const char* missing : {"wireSnapPoint", "targetSnapPoint"}) {
        SCOPED_TRACE(missing);
        Reload(WireScene(std::string("\"") + missing + "\": null"));
        DragHandleTo({280.f, 0.f});
        EXPECT_FALSE(wire->isSnapped);
        EXPECT_TRUE(wire->IsDragging());
    }
}

TEST_F(WirePuzzleTest, WithoutStartOrImageTheWireIsNotDrawnButDrags) {
    for (const char* missing : {"startPoint", "stretchPart"}) {
        SCOPED_TRACE(missing);
        Reload(WireScene(std::string("\"") + missing + "\": null"));
        EXPECT_FLOAT_EQ(image->sizeDelta.x, 1.f);
        DragHandleTo({0.f, 100.f});
        EXPECT_EQ(Pos(), glm::vec2(0.f, 100.f));
        EXPECT_FLOAT_EQ(image->sizeDelta.x, 1.f);
        EXPECT_NEAR(Angle(*handle), 0.f, 1e-4f);
        DragHandleTo({250.f, 0.f});
        EXPECT_TRUE(wire->isSnapped);
    }
}

TEST_F(WirePuzzleTest, TheWiresOwnBoundsFailOutsideWithACooldownAndCountTheEdgeAsInside) {
    struct Row {
        glm::vec2 to;  // the bounds are x −450..450, y −200..200; the handle is 40 square
        bool level;    // false: the plug turns along the wire from (−400, 0)
        bool fails;
    };
    const std::vector<Row> rows = {
        {{0.f, 180.f}, true, false},     {{0.f, 180.5f}, true, true},
        {{-430.f, -180.f}, true, false}, {{430.5f, 0.f}, true, true},
        {{0.f, -181.f}, true, true},     {{0.f, 170.f}, false, false},  // turned 23 degrees its corners reach 196.2
        {{0.f, 175.f}, false, true},  // and here 201.3, where a level plug would reach 195
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.to.x << ", " << row.to.y);
        // Only the wire's own test: no obstacle, no controller.
        Reload(WireScene(R"("useBoundsCheck": true)", "", R"("wires": [])", R"("draggableWires": [])"));
        if (row.level) LevelWireTo(row.to);
        DragHandleTo(row.to);
        EXPECT_EQ(wire->IsDragging(), !row.fails);
        Step(kDt);
        EXPECT_EQ(Pos() == row.to, !row.fails);  // a failure springs it back at once
    }
}

TEST_F(WirePuzzleTest, DuringTheCooldownTheHandleCannotBeGrabbedButKeepsReturning) {
    Load(WireScene(R"("useBoundsCheck": true)"));
    DragHandleTo({0.f, 300.f});
    ASSERT_FALSE(wire->IsDragging());
    Step(kDt);
    const glm::vec2 back = Pos();
    Down(back);  // within the 0.5 s: ignored
    EXPECT_FALSE(wire->IsDragging());
    Drag({100.f, 100.f});
    Step(kDt);
    EXPECT_LT(glm::length(Pos() - glm::vec2(-300.f, 0.f)), glm::length(back - glm::vec2(-300.f, 0.f)));
    StepFor(0.375f, kDt);  // 0.5 s since the failure
    Down(Pos());
    EXPECT_TRUE(wire->IsDragging());
}

TEST_F(WirePuzzleTest, BoundsCheckWithoutBoundsTestsNothing) {
    Load(WireScene(R"("useBoundsCheck": true, "boundsRect": null)", "", "",
                   R"("draggableWires": [], "boundsRect": null)"));
    DragHandleTo({0.f, 400.f});
    EXPECT_TRUE(wire->IsDragging());
    StepFor(0.5f, kDt);
    EXPECT_EQ(Pos(), glm::vec2(0.f, 400.f));
}

TEST_F(WirePuzzleTest, TheControllerLetsGoOfAHandleLeavingTheAreaWithoutCooldown) {
    struct Row {
        glm::vec2 to;  // the area is x −400..400, y −250..250
        bool level;    // false: the plug turns along the wire from (−400, 0)
        bool released;
    };
    const std::vector<Row> rows = {
        {{0.f, 230.f}, true, false}, {{0.f, 230.5f}, true, true},   {{-380.f, -230.f}, true, false},
        {{381.f, 0.f}, true, true},  {{200.f, 225.f}, false, true},  // turned 21 degrees its corners reach 250.8; level, 245
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.to.x << ", " << row.to.y);
        Reload();
        if (row.level) LevelWireTo(row.to);
        DragHandleTo(row.to);
        Step(kDt);
        EXPECT_EQ(wire->IsDragging(), !row.released);
        if (row.released) {
            Step(kDt);
            EXPECT_NE(Pos(), row.to);
            Down(Pos());  // no cooldown: it can be grabbed at once
            EXPECT_TRUE(wire->IsDragging());
        }
    }
}

TEST_F(WirePuzzleTest, AnObstacleKnocksBackOnEntryWithItsSoundAndACooldown) {
    struct Row {
        glm::vec2 to;  // the obstacle is x −50..50, y 100..200
        bool hit;
    };
    const std::vector<Row> rows = {
        {{0.f, 80.f}, false}, {{0.f, 80.5f}, true}, {{70.f, 150.f}, false}, {{69.f, 150.f}, true}, {{0.f, 150.f}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.to.x << ", " << row.to.y);
        Reload();
        LevelWireTo(row.to);  // an unturned plug: its edges are its square's
        DragHandleTo(row.to);
        Step(kDt);
        EXPECT_EQ(Zaps(), row.hit ? 1 : 0);
        EXPECT_EQ(wire->IsDragging(), !row.hit);
        if (row.hit) {
            Down(Pos());
            EXPECT_FALSE(wire->IsDragging());  // blocked for the cooldown
        }
    }
}

TEST_F(WirePuzzleTest, AnObstacleHitNeedsAnEntry) {
    Load();
    // The obstacle over the handle's start: the first drag is hit at once.
    World().FindAny("Canvas/Board/Obstacle")->GetComponent<engine::RectTransform>()->anchoredPosition = {-300.f, 0.f};
    Down(Pos());
    Step(kDt);
    EXPECT_EQ(Zaps(), 1);
    StepFor(0.5f, kDt);  // back at the start, inside, the cooldown over
    ASSERT_EQ(Pos(), glm::vec2(-300.f, 0.f));
    // Its entry stays set: a drag that begins inside is not hit until it leaves and enters again.
    Down(Pos());
    Drag({-290.f, 0.f});
    Step(kDt);
    EXPECT_EQ(Zaps(), 1);
    EXPECT_TRUE(wire->IsDragging());
    Drag({-100.f, 0.f});
    Step(kDt);
    EXPECT_EQ(Zaps(), 1);
    Drag({-300.f, 0.f});
    Step(kDt);
    EXPECT_EQ(Zaps(), 2);
    EXPECT_FALSE(wire->IsDragging());
}

TEST_F(WirePuzzleTest, ObstaclesLeaveLockedAndIdleWiresAloneAndWorkWithoutASound) {
    Load(WireScene("", "", R"("wires": [ { "object": "Canvas/Board/Handle" } ], "audioSource": null)"));
    // Its own audio source fills the unset field at creation.
    DragHandleTo({0.f, 150.f});
    Step(kDt);
    EXPECT_EQ(Zaps(), 1);
    // A locked wire lying in an obstacle is never knocked.
    Reload(WireScene("", "", R"("wires": [ { "object": "Canvas/Board/Handle" } ])"));
    World().FindAny("Canvas/Board/Socket")->GetComponent<engine::RectTransform>()->anchoredPosition = {0.f, 150.f};
    DragHandleTo({-20.f, 150.f});
    ASSERT_TRUE(wire->IsLocked());
    const glm::vec2 snapped = Pos();
    StepFor(0.5f, kDt);
    EXPECT_EQ(Zaps(), 0);
    EXPECT_EQ(Pos(), snapped);
}

TEST_F(WirePuzzleTest, AnObstacleWithoutAnAudioSourceKnocksBackSilently) {
    // No audio source on the obstacle at all.
    Load(WireScene("",
                   R"(, { "name": "Rock", "components": [ { "type": "UIWireObstacle", "fields": {
                          "obstacleRect": { "object": "Canvas/Board/Area" },
                          "wires": [ { "object": "Canvas/Board/Handle" } ] } } ] })",
                   R"("wires": [])"));
    DragHandleTo({0.f, 0.f});
    Step(kDt);
    EXPECT_FALSE(wire->IsDragging());
    EXPECT_EQ(Zaps(), 0);
    EXPECT_EQ(CountLogs(engine::LogLevel::Error), 0) << LogText();
}

TEST_F(WirePuzzleTest, WiresGivenToAnObstacleAfterItsCreationAreTestedToo) {
    Load(WireScene("", "", R"("wires": [])"));
    obstacle->wires.push_back(engine::Ref<UIDragReturn>(wire));
    DragHandleTo({0.f, 150.f});
    Step(kDt);
    EXPECT_EQ(Zaps(), 1);
    EXPECT_FALSE(wire->IsDragging());
}

TEST_F(WirePuzzleTest, TheStickSteersTheHandleAndPointerInputIsIgnored) {
    Load(WireScene(R"("canControlWithGamepad": true)"));
    EXPECT_TRUE(stick->Enabled());
    Down(Pos());
    Drag({0.f, 0.f});
    EXPECT_FALSE(wire->IsDragging());
    EXPECT_EQ(Pos(), glm::vec2(-300.f, 0.f));
    stick->SetValue({1.f, 0.5f});
    Step(kDt);
    EXPECT_TRUE(wire->IsDragging());
    EXPECT_EQ(Pos(), glm::vec2(-250.f, 25.f));  // 800 units/s × 1/16 s
    // |(150, 25)| from the wire's start, less the end offset.
    EXPECT_NEAR(image->sizeDelta.x, 132.069f, 1e-3f);
    // Inside the dead zone the wire is let go where it is.
    stick->SetValue({0.005f, 0.005f});
    StepFor(0.5f, kDt);
    EXPECT_FALSE(wire->IsDragging());
    EXPECT_EQ(Pos(), glm::vec2(-250.f, 25.f));
    // Steered onto the socket it snaps and locks.
    stick->SetValue({1.f, -0.0625f});
    ASSERT_TRUE(StepUntil([&] { return wire->IsLocked(); }, 2.f, kDt));
    EXPECT_LT(OffTheSocket(), 1.f);
    const glm::vec2 snapped = Pos();
    EXPECT_FALSE(wire->canControlWithGamepad);
    StepFor(0.5f, kDt);
    EXPECT_EQ(Pos(), snapped);
    EXPECT_EQ(CountEvents("RED_WIRE"), 1);
}

TEST_F(WirePuzzleTest, AnUnlockedWireOnTheStickIsPulledBackOntoTheSocket) {
    Load(WireScene(R"("canControlWithGamepad": true, "lockAfterSnap": false)"));
    handle->anchoredPosition = {250.f, 0.f};
    stick->SetValue({0.f, 0.5f});  // 25 a frame
    Step(kDt);
    EXPECT_LT(OffTheSocket(), 1.f);
    for (int f = 0; f < 2; ++f) {
        Step(kDt);
        EXPECT_LT(OffTheSocket(), 1.f);  // 25 off, within reach: back on the socket
    }
    stick->SetValue({0.f, 1.f});  // 50 a frame: still within 60
    Step(kDt);
    EXPECT_LT(OffTheSocket(), 2.f);  // turned 4 degrees before the jump, so a little further off
    EXPECT_TRUE(wire->IsDragging() == false && wire->isSnapped);
    EXPECT_EQ(CountEvents("RED_WIRE"), 1);
}

TEST_F(WirePuzzleTest, SwitchingTheStickOffReleasesAnUnlockedWire) {
    Load(WireScene(R"("canControlWithGamepad": true)"));
    stick->SetValue({0.f, 1.f});
    StepFor(0.25f, kDt);
    stick->SetValue({0.f, 0.f});
    const glm::vec2 left = Pos();
    ASSERT_NE(left, glm::vec2(-300.f, 0.f));
    wire->canControlWithGamepad = false;
    Step(kDt);
    EXPECT_NE(Pos(), left);
    ASSERT_TRUE(StepUntil([&] { return Pos() == glm::vec2(-300.f, 0.f); }, 2.f, kDt));
    // The pointer works again.
    DragHandleTo({0.f, 0.f});
    EXPECT_EQ(Pos(), glm::vec2(0.f, 0.f));
}

TEST_F(WirePuzzleTest, TheCooldownBlocksTheStickToo) {
    Load(WireScene(R"("canControlWithGamepad": true)"));
    stick->SetValue({1.f, 0.f});
    Step(kDt);
    wire->ForceFailAndReturn();
    Step(kDt);
    EXPECT_FALSE(wire->IsDragging());
    const float x = Pos().x;
    Step(kDt);
    EXPECT_LT(Pos().x, x);  // returning, not steered
    StepFor(0.5f, kDt);
    EXPECT_TRUE(wire->IsDragging());
}

TEST_F(WirePuzzleTest, SetStartPositionToCurrentMovesWhereTheWireSpringsBackTo) {
    Load();
    DragHandleTo({-200.f, 100.f});
    wire->SetStartPositionToCurrent();
    Up({-200.f, 100.f});
    StepFor(1.f, kDt);
    EXPECT_EQ(Pos(), glm::vec2(-200.f, 100.f));
}

TEST_F(WirePuzzleTest, AHandleWhoseParentIsNoRectangleIsLoggedAndNeverSnaps) {
    // The handle straight under a canvas object that has no rectangle of its own. Without the
    // parent's space both snap points, far apart on screen, would read as its origin and snap.
    Load(WireScene(R"("wireHandle": { "object": "Loose/Plug" }, "startPoint": null, "stretchPart": null,
                      "wireSnapPoint": { "object": "Loose/Plug" })",
                   R"(, { "name": "Loose", "components": [ { "type": "Canvas" } ], "children": [
                          { "name": "Plug", "components": [ { "type": "RectTransform" } ] } ] })"));
    EXPECT_TRUE(Logged(engine::LogLevel::Warning, "not a UI rectangle"));
    Down({0.f, 0.f});
    Drag({100.f, 100.f});
    EXPECT_FALSE(wire->isSnapped);
    EXPECT_EQ(CountEvents("RED_WIRE"), 0);
    EXPECT_EQ(World().FindAny("Loose/Plug")->GetComponent<engine::RectTransform>()->anchoredPosition, glm::vec2(0.f));
}

TEST_F(WirePuzzleTest, ThePlugTurnedAlongADiagonalWireSnapsAndHitsByItsTurnedShape) {
    // Dragged to (−200, 200) the wire runs at 45 degrees from the start, and so does the plug:
    // its snap point swings from (−180, 200) to (−200 + 20c, 200 + 20c) and its square becomes a
    // diamond reaching 20 / c from its centre.
    const float c = std::sqrt(0.5f);
    const glm::vec2 to{-200.f, 200.f};
    const glm::vec2 levelTip{-180.f, 200.f};
    const glm::vec2 turnedTip = to + 20.f * glm::vec2(c, c);
    struct SnapRow {
        const char* name;
        glm::vec2 socket;
        bool snaps;
    };
    const std::vector<SnapRow> snapRows = {
        {"55 from the turned tip, 69 from a level one", turnedTip + 55.f * glm::vec2(-c, c), true},
        {"55 from a level tip, 69 from the turned one", levelTip + 55.f * glm::vec2(c, -c), false},
    };
    for (const SnapRow& row : snapRows) {
        SCOPED_TRACE(row.name);
        Reload();
        World().FindAny("Canvas/Board/Socket")->GetComponent<engine::RectTransform>()->anchoredPosition = row.socket;
        DragHandleTo(to);
        EXPECT_EQ(wire->isSnapped, row.snaps);
        EXPECT_EQ(CountEvents("RED_WIRE"), row.snaps ? 1 : 0);
        if (row.snaps) {
            // Moved by what the turned tip lacked.
            EXPECT_NEAR(Pos().x, to.x + row.socket.x - turnedTip.x, 1e-3f);
            EXPECT_NEAR(Pos().y, to.y + row.socket.y - turnedTip.y, 1e-3f);
        } else {
            EXPECT_EQ(Pos(), to);
        }
    }

    struct HitRow {
        const char* name;
        glm::vec2 obstacle;  // 100 square
        float obstacleTurn;
        bool hit;
    };
    const std::vector<HitRow> hitRows = {
        // Left edge at −175: the level square ends at −180, the diamond at −171.7.
        {"the diamond's point reaches in", {-125.f, 200.f}, 0.f, true},
        // Turned alike, both are squares to each other, 85 apart: a level pair 60 and 60 apart overlaps.
        {"turned alike and clear", {-140.f, 260.f}, 45.f, false},
    };
    for (const HitRow& row : hitRows) {
        SCOPED_TRACE(row.name);
        Reload();
        engine::RectTransform* rock = World().FindAny("Canvas/Board/Obstacle")->GetComponent<engine::RectTransform>();
        rock->anchoredPosition = row.obstacle;
        rock->GetTransform().SetLocalEulerAngles({0.f, 0.f, row.obstacleTurn});
        DragHandleTo(to);
        EXPECT_NEAR(Angle(*handle), 45.f, 1e-3f);
        Step(kDt);
        EXPECT_EQ(Zaps(), row.hit ? 1 : 0);
        EXPECT_EQ(wire->IsDragging(), !row.hit);
    }
}

}  // namespace
