/*
 * Drives gameplay actions inside a small state machine with fixed time steps and checks what they
 * leave on cameras, controllers, transforms and navigation agents. A test typically spawns its
 * objects, attaches a machine, assigns the action's fields and then steps the world: the first
 * step enters the start state, the following ones run the action. Events sent by hand leave and
 * re-enter the state, which shows what an action remembers between entries. Table tests rebuild
 * the world for each row, so pointers and references from the row before must not be used again.
 */
#include "actions/motion_actions.h"

#include <cmath>
#include <optional>

#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "tests/support/world_fixture.h"

namespace {

using actions::CameraRelativeMoveDir;
using actions::CharacterControllerSmoothHeight;
using actions::HeadBobByMagnitude;
using actions::NavMeshAgentStepBack;
using actions::NavMeshAgentStepForward;
using actions::SmoothLocalMoveRotateTo;
using engine::LogLevel;
using engine::Ref;
using engine::SceneObject;
using engine::StateMachine;
using engine::VarType;

// Expected values below are worked out from this step: a lerp speed of 5 gives a factor of 0.5 per
// frame, and a tween of 0.5 s advances by 0.2. Changing it invalidates those numbers.
constexpr float Dt = 0.1f;

// Shared by the tests here and extended by the navigation fixture, which adds a scene with an
// agent.
class MotionActions : public test::WorldTest {
protected:
    // A machine on `o` whose start state "Run" holds one action; "FINISHED" leads to "Done" and
    // "LEAVE" back out of "Run" too.
    template <class A>
    A& Machine(SceneObject& o) {
        auto& m = o.AddComponent<StateMachine>();
        m.SetName("Motion");
        engine::State& run = m.AddState("Run");
        m.AddState("Done");
        m.AddState("Idle");
        m.AddTransition("Run", "FINISHED", "Done");
        m.AddTransition("Run", "LEAVE", "Idle");
        m.AddTransition("Idle", "BACK", "Run");
        m.SetStartState("Run");
        auto& a = m.AddAction<A>(run);
        // Has to run before the reference is handed out, so that the defaults it sets cannot
        // overwrite the fields a test assigns afterwards. Those assignments still come in time,
        // because the start state is entered in the next step.
        a.Reset();
        machine = &m;
        return a;
    }
    // Refers to the machine built by the latest Machine call. After ResetWorld it must not be used
    // until Machine has run again.
    StateMachine* machine = nullptr;
};

// ---------------------------------------------------------------- head bob

TEST_F(MotionActions, HeadBobTable) {
    // One head bob case; expectedY is the camera height after the entry step and one further step.
    struct Row {
        const char* name;
        bool disableBob;
        std::optional<float> magnitude;  // nullopt: None
        float startDelay;
        float lerpSpeed;
        float bobAmount;
        float bobSpeed;
        std::optional<glm::vec3> forced;
        float expectedY;
    };
    // The camera rests at y 1.6 (captured on entry) and is moved to 2.0 before the first step.
    const float sin1 = std::sin(1.f);
    // Easing covers lerpSpeed times the step of the remaining way: 5 * 0.1 = 0.5, so 2.0 goes
    // halfway to 1.6 and lands on 1.8. A row expecting 2.0 means the action wrote nothing.
    const std::vector<Row> rows = {
        {"during the delay it eases back", false, 1.f, 100.f, 5.f, 0.05f, 10.f, std::nullopt, 1.8f},
        {"disabled, during the delay it is not moved at all", true, 1.f, 100.f, 5.f, 0.05f, 10.f, std::nullopt, 2.0f},
        {"disabled, after the delay it eases back", true, 1.f, 0.f, 5.f, 0.05f, 10.f, std::nullopt, 1.8f},
        {"magnitude equal to the minimum eases back", false, 0.1f, 0.f, 5.f, 0.05f, 10.f, std::nullopt, 1.8f},
        {"lerp speed 0 snaps to the base", false, 0.f, 0.f, 0.f, 0.05f, 10.f, std::nullopt, 1.6f},
        {"negative lerp speed snaps to the base", false, 0.f, 0.f, -3.f, 0.05f, 10.f, std::nullopt, 1.6f},
        {"bob rises first from the base", false, 1.f, 0.f, 5.f, 0.05f, 10.f, std::nullopt, 1.6f + sin1 * 0.05f},
        {"bob amount 0.1 is clipped at 0.05", false, 1.f, 0.f, 5.f, 0.1f, 10.f, std::nullopt, 1.65f},
        {"a forced base position wins", false, 0.f, 0.f, 0.f, 0.05f, 10.f, glm::vec3(0, 1, 0), 1.0f},
        {"no magnitude: nothing happens", false, std::nullopt, 0.f, 5.f, 0.05f, 10.f, std::nullopt, 2.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResetWorld();
        SceneObject& cam = Spawn("Camera");
        cam.GetTransform().SetLocalPosition({0, 1.6f, 0});
        auto& bob = Machine<HeadBobByMagnitude>(Spawn("Player"));
        bob.cameraObject = Ref<SceneObject>(cam);
        // Without a magnitude the field stays as Reset left it, which is the unset case of the
        // last row.
        if (r.magnitude) bob.movementMagnitude = *r.magnitude;
        bob.disableBob = r.disableBob;
        bob.startDelay = r.startDelay;
        bob.lerpSpeed = r.lerpSpeed;
        bob.bobAmount = r.bobAmount;
        bob.bobSpeed = r.bobSpeed;
        if (r.forced) bob.forcedLocalPosition = *r.forced;
        Step(Dt);  // entry captures the base
        // Moving the camera away from its base separates the outcomes. At 1.6, easing, snapping
        // and doing nothing would all read the same.
        cam.GetTransform().SetLocalPosition({0, 2.0f, 0});
        Step(Dt);
        EXPECT_NEAR(cam.GetTransform().LocalPosition().y, r.expectedY, 1e-5f);
        // The bob has no end of its own; it runs until the state is left.
        EXPECT_FALSE(bob.Finished());
    }
}

TEST_F(MotionActions, HeadBobKeepsItsBaseAcrossEntriesAndRestartsTheDelay) {
    SceneObject& cam = Spawn("Camera");
    cam.GetTransform().SetLocalPosition({0, 1.6f, 0});
    auto& bob = Machine<HeadBobByMagnitude>(Spawn("Player"));
    bob.cameraObject = Ref<SceneObject>(cam);
    bob.movementMagnitude = 1.f;
    // With a lerp speed of 0 easing becomes a snap, so the last check can compare with the base
    // itself instead of a point on the way to it.
    bob.lerpSpeed = 0.f;
    // The start delay keeps its default here. It has to be over within this second, yet still be
    // running in the first step after the re-entry.
    StepFor(1.f, Dt);  // past the delay: bobbing
    EXPECT_NE(cam.GetTransform().LocalPosition().y, 1.6f);
    machine->SendEvent("LEAVE");
    // A base captured again on the second entry would be 3, and the snap would then leave the
    // camera there.
    cam.GetTransform().SetLocalPosition({0, 3.f, 0});
    machine->SendEvent("BACK");  // a new entry: the base stays 1.6, the delay starts again
    Step(Dt);
    EXPECT_FLOAT_EQ(cam.GetTransform().LocalPosition().y, 1.6f);
}

// ---------------------------------------------------------------- character height

TEST_F(MotionActions, HeightStepLandsExactlyAndSendsItsEventInTheSameFrame) {
    struct Row {
        float target;
        int framesToLand;
    };
    // speed 2 at 0.25 s frames: 0.5 per step from height 2.
    const std::vector<Row> rows = {{1.5f, 1}, {1.4f, 2}, {3.0f, 2}, {2.0f, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.target);
        ResetWorld();
        SceneObject& player = Spawn("Player");
        auto& cc = player.AddComponent<engine::CharacterController>();
        cc.height = 2.f;
        auto& h = Machine<CharacterControllerSmoothHeight>(player);
        h.targetHeight = r.target;
        h.speed = 2.f;
        h.finishedEvent = "FINISHED";
        Step(0.25f);  // entry changes nothing
        EXPECT_EQ(cc.height, 2.f);
        // Runs the steps before the landing one, so the event count below proves that nothing is
        // sent early.
        for (int i = 1; i < r.framesToLand; ++i) Step(0.25f);
        EXPECT_EQ(CountEvents("FINISHED"), 0);
        Step(0.25f);
        EXPECT_EQ(cc.height, r.target);
        // The centre follows at half the height, for example 0.7 for a height of 1.4.
        EXPECT_EQ(cc.center, glm::vec3(0, r.target / 2, 0));
        EXPECT_EQ(CountEvents("FINISHED"), 1);
        // The event is acted on within the frame that sent it, so no further step is needed to
        // reach the next state.
        EXPECT_EQ(machine->ActiveStateName(), "Done");
    }
}

// A missing controller is not treated as an arrival: the action neither finishes nor sends its
// event, even after a full second.
TEST_F(MotionActions, HeightStepWithoutAControllerKeepsRunning) {
    auto& h = Machine<CharacterControllerSmoothHeight>(Spawn("Player"));
    h.targetHeight = 1.f;
    h.finishedEvent = "FINISHED";
    StepFor(1.f, Dt);
    EXPECT_FALSE(h.Finished());
    EXPECT_EQ(CountEvents("FINISHED"), 0);
}

TEST_F(MotionActions, HeightStepForgetsTheControllerOfAnEarlierEntry) {
    // Without forgetting, the second entry, whose object is gone, went on shrinking the first one.
    struct Row {
        const char* name;
        bool destroy;  // the object of the second entry is destroyed; else it has no controller
    };
    for (const Row r : {Row{"destroyed", true}, Row{"without a controller", false}}) {
        SCOPED_TRACE(r.name);
        ResetWorld();
        SceneObject& first = Spawn("First");
        auto& cc = first.AddComponent<engine::CharacterController>();
        cc.height = 2.f;
        SceneObject& second = Spawn("Second");
        auto& h = Machine<CharacterControllerSmoothHeight>(Spawn("Host"));
        auto& target = machine->Variables().Add("Target", VarType::Object, Ref<SceneObject>(first));
        h.gameObject.useOwner = false;
        // Binding to a variable lets the test point the same action at another object between two
        // entries.
        h.gameObject.object.Bind(&target);
        h.targetHeight = 1.f;
        h.speed = 1.f;
        // At speed 1 each step takes off 0.1, so the metre down to the target is far from done and
        // the action is still running when it is left.
        StepFor(0.25f, Dt);
        machine->SendEvent("LEAVE");
        const float left = cc.height;
        // Proves that the first entry really worked on this controller. Otherwise the equality at
        // the end would also hold for an action that never touched it.
        EXPECT_LT(left, 2.f);
        target.Set(engine::Value(Ref<SceneObject>(second)));
        if (r.destroy) {
            World().Destroy(second);
            // A frame passes while the machine waits in Idle, so the second entry meets an object
            // that is already destroyed.
            Step(Dt);
        }
        machine->SendEvent("BACK");
        StepFor(1.f, Dt);
        // Compared exactly: a single step on the remembered controller would already take off 0.1.
        EXPECT_EQ(cc.height, left);
        EXPECT_FALSE(h.Finished());
    }
}

// ---------------------------------------------------------------- camera-relative move vector

// Turns the camera in its late step before the machines' late steps: yaw = 10° × frame.
class Spinner final : public engine::Component {
public:
    // The low order puts the turn ahead of the machine within the late phase. Without it the late
    // modes could read the yaw of the previous frame, and their expected lag of 0 would fail.
    int ExecutionOrder() const override { return -100; }
    void LateUpdate() override {
        GetTransform().SetEulerAngles({0, 10.f * static_cast<float>(GetWorld().FrameCount()), 0});
    }
};

// The direction +z turned by the yaw, so 90 degrees gives +x. With input (0, 1) it is also the
// expected move vector.
glm::vec3 YawForward(float degrees) { return engine::Rotate(engine::Euler({0, degrees, 0}), {0, 0, 1}); }

TEST_F(MotionActions, CameraRelativeModesComputeWhereTheyShould) {
    // A yawLag of -1 marks the modes that compute once; the yaw they keep is then chosen by
    // computedOnEntry.
    struct Row {
        bool everyFrame, lateUpdate;
        bool computedOnEntry;
        bool finishes;
        int yawLag;  // the yaw seen after a frame: that of this many frames before
    };
    // After frame 4 the camera is at yaw 40. The normal update ran before the camera turned in
    // that frame and saw 30, a lag of 1; the late update ran after the turn and saw 40. The single
    // computations stay at 10, taken on entry, or 20, taken in the late step of frame 2.
    const std::vector<Row> rows = {
        {false, false, true, true, -1},
        {true, false, false, false, 1},
        {false, true, false, true, -1},
        {true, true, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "everyFrame " << r.everyFrame << " lateUpdate " << r.lateUpdate);
        ResetWorld();
        SceneObject& cam = Spawn("Cam");
        cam.AddComponent<engine::Camera>().main = true;
        cam.AddComponent<Spinner>();
        SceneObject& player = Spawn("Player");
        auto& a = Machine<CameraRelativeMoveDir>(player);
        // The nines serve as a mark for "not written yet": a computed move vector is never longer
        // than 1.
        auto& out = machine->Variables().Add("Move", VarType::Vector3, glm::vec3(9.f));
        a.storeMoveDir.Bind(&out);
        a.input = glm::vec2(0, 1);
        a.everyFrame = r.everyFrame;
        a.lateUpdate = r.lateUpdate;
        // Replaces the start state set by Machine, so the action is entered by the event below,
        // when the camera already has a known yaw.
        machine->SetStartState("Idle");
        Step(Dt);  // frame 1, the camera is at yaw 10 after it
        machine->SendEvent("BACK");
        // SendEvent performs the transition before it returns, so a result computed on entry can
        // be read without another step.
        const glm::vec3 atEntry = out.As<glm::vec3>();
        if (r.computedOnEntry) {
            EXPECT_NEAR(glm::length(atEntry - YawForward(10.f)), 0.f, 1e-5f);
        } else {
            EXPECT_EQ(atEntry, glm::vec3(9.f));
        }
        for (int f = 2; f <= 4; ++f) Step(Dt);
        EXPECT_EQ(a.Finished(), r.finishes);
        if (r.yawLag >= 0) {
            EXPECT_NEAR(glm::length(out.As<glm::vec3>() - YawForward(10.f * static_cast<float>(4 - r.yawLag))), 0.f,
                        1e-5f);
        } else if (!r.computedOnEntry) {
            // Computed once, in the first late step (frame 2, the camera already at yaw 20).
            EXPECT_NEAR(glm::length(out.As<glm::vec3>() - YawForward(20.f)), 0.f, 1e-5f);
        } else {
            EXPECT_NEAR(glm::length(out.As<glm::vec3>() - YawForward(10.f)), 0.f, 1e-5f);
        }
    }
}

TEST_F(MotionActions, CameraRelativeWithTheCameraPitchedStraightUpOrDown) {
    struct Row {
        float pitch;
        bool ignorePitchAndRoll;
        glm::vec3 expectedMove;
    };
    // Yaw 90: the flat forward is +x, right is −z.
    const std::vector<Row> rows = {
        {90.f, true, glm::normalize(glm::vec3(1, 0, -1))},
        {-90.f, true, glm::normalize(glm::vec3(1, 0, -1))},
        {90.f, false, glm::vec3(0, 0, -1)},  // forward projects to nothing: only the strafe moves
        {-90.f, false, glm::vec3(0, 0, -1)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "pitch " << r.pitch << " ignore " << r.ignorePitchAndRoll);
        ResetWorld();
        SceneObject& cam = Spawn("Cam");
        cam.GetTransform().SetEulerAngles({r.pitch, 90.f, 0});
        auto& a = Machine<CameraRelativeMoveDir>(Spawn("Player"));
        auto& out = machine->Variables().Add("Move", VarType::Vector3, glm::vec3(9.f));
        auto& fwd = machine->Variables().Add("Fwd", VarType::Vector3, glm::vec3(9.f));
        a.storeMoveDir.Bind(&out);
        a.storeForward.Bind(&fwd);
        // This camera object has no Camera component, so it has to be named directly.
        a.useMainCamera = false;
        a.cameraObject = Ref<SceneObject>(cam);
        a.ignorePitchAndRoll = r.ignorePitchAndRoll;
        a.everyFrame = false;
        a.input = glm::vec2(1, 1);
        Step(Dt);
        EXPECT_NEAR(glm::length(out.As<glm::vec3>() - r.expectedMove), 0.f, 1e-4f)
            << out.As<glm::vec3>().x << "," << out.As<glm::vec3>().z;
        if (r.ignorePitchAndRoll) {
            EXPECT_NEAR(glm::length(fwd.As<glm::vec3>()), 1.f, 1e-5f);
        } else {
            // Exactly zero is expected: dividing the vanished projection by its own length would
            // give NaN or a random direction.
            EXPECT_EQ(fwd.As<glm::vec3>(), glm::vec3(0.f));
        }
    }
}

TEST_F(MotionActions, CameraRelativeNormalisesOnlyLongInputAndWarnsWithoutACamera) {
    struct Row {
        glm::vec2 input;
        float length;
    };
    // Input (1, 1) is about 1.414 long and is shortened to 1. Input (0.5, 0.5) is about 0.707 long
    // and keeps that length, so a half-pressed stick still moves slowly. Zero input has to give
    // zero rather than the NaN of a plain normalise.
    const std::vector<Row> rows = {{{1, 1}, 1.f}, {{0.5f, 0.5f}, std::sqrt(0.5f)}, {{0, 0}, 0.f}};
    for (const Row& r : rows) {
        ResetWorld();
        SceneObject& cam = Spawn("Cam");
        cam.AddComponent<engine::Camera>().main = true;
        auto& a = Machine<CameraRelativeMoveDir>(Spawn("Player"));
        auto& out = machine->Variables().Add("Move", VarType::Vector3, glm::vec3(9.f));
        a.storeMoveDir.Bind(&out);
        a.everyFrame = false;
        a.input = r.input;
        Step(Dt);
        EXPECT_NEAR(glm::length(out.As<glm::vec3>()), r.length, 1e-5f);
    }
    // The new world gets no camera at all, so the lookup has to fail.
    ResetWorld();
    auto& a = Machine<CameraRelativeMoveDir>(Spawn("Player"));
    auto& out = machine->Variables().Add("Move", VarType::Vector3, glm::vec3(9.f));
    a.storeMoveDir.Bind(&out);
    a.input = glm::vec2(1, 0);
    Step(Dt);  // entry
    Step(Dt);  // one computing step
    // The output is cleared rather than left at its old value, so a reader of the variable does
    // not keep moving in a stale direction.
    EXPECT_EQ(out.As<glm::vec3>(), glm::vec3(0.f));
    int warnings = 0;
    // The message is compared as a whole, so rewording it in the action brings this count to 0.
    for (auto& line : machine->ActionLog())
        if (line.level == LogLevel::Warning &&
            line.text == "CameraRelativeMoveDir: не найдена камера. Проверь Use Main Camera и Camera Object.")
            ++warnings;
    EXPECT_EQ(warnings, 2);  // on entry, and again in the computing step
}

// ---------------------------------------------------------------- local pose tween

TEST_F(MotionActions, TweenWithDurationZeroJumpsAndFinishesOnEntry) {
    SceneObject& weapon = Spawn("Weapon");
    weapon.GetTransform().SetLocalPosition({1, 2, 3});
    weapon.GetTransform().SetLocalEulerAngles({0, 45, 0});
    auto& a = Machine<SmoothLocalMoveRotateTo>(weapon);
    // No fraction can be formed from a duration of 0, so the end pose has to be applied directly.
    a.duration = 0.f;
    a.finishedEvent = "FINISHED";
    Step(Dt);
    // Unset targets read (0, 0, 0): the origin with no rotation.
    EXPECT_EQ(weapon.GetTransform().LocalPosition(), glm::vec3(0.f));
    EXPECT_NEAR(engine::Angle(weapon.GetTransform().LocalRotation(), glm::quat(1, 0, 0, 0)), 0.f, 1e-3f);
    EXPECT_EQ(CountEvents("FINISHED"), 1);
    // Entry, final pose, event and transition all happen within the single step above.
    EXPECT_EQ(machine->ActiveStateName(), "Done");
}

TEST_F(MotionActions, TweenEasesWithSmoothstepAndFollowsItsTarget) {
    SceneObject& weapon = Spawn("Weapon");
    auto& a = Machine<SmoothLocalMoveRotateTo>(weapon);
    auto& target = machine->Variables().Add("Aim", VarType::Vector3, glm::vec3(0, 0, 1));
    a.targetLocalPosition.Bind(&target);
    a.duration = 0.5f;
    a.finishedEvent = "FINISHED";
    Step(Dt);  // entry applies fraction 0
    EXPECT_EQ(weapon.GetTransform().LocalPosition(), glm::vec3(0.f));
    // Smoothstep is u * u * (3 - 2 * u): 0.04 * 2.6 = 0.104.
    Step(Dt);  // u = 0.2: smoothstep 0.104
    EXPECT_NEAR(weapon.GetTransform().LocalPosition().z, 0.104f, 1e-5f);
    target.Set(engine::Value(glm::vec3(0, 0, 2)));  // read again at every step
    // The way is measured from the pose at entry: 0.16 * 2.2 = 0.352, times 2 gives 0.704.
    // Starting from the current 0.104 instead would give about 0.771.
    Step(Dt);                                       // u = 0.4: smoothstep 0.352 of the way to 2
    EXPECT_NEAR(weapon.GetTransform().LocalPosition().z, 0.704f, 1e-5f);
    // Takes u through 0.6 and 0.8 to 1, where the curve ends on the target.
    StepFor(0.3f, Dt);
    EXPECT_NEAR(weapon.GetTransform().LocalPosition().z, 2.f, 1e-5f);
    EXPECT_EQ(CountEvents("FINISHED"), 1);
}

TEST_F(MotionActions, TweenWhoseTransformDisappearsStillSendsItsEvent) {
    SceneObject& weapon = Spawn("Weapon");
    SceneObject& holder = Spawn("Holder");
    auto& a = Machine<SmoothLocalMoveRotateTo>(holder);
    a.gameObject.useOwner = false;
    a.gameObject.object = Ref<SceneObject>(weapon);
    a.duration = 0.3f;
    a.finishedEvent = "FINISHED";
    Step(Dt);
    // Destroyed in the middle of the tween. Its time runs on without the transform, so a machine
    // waiting for the event does not hang.
    World().Destroy(weapon);
    StepFor(0.5f, Dt);
    EXPECT_EQ(CountEvents("FINISHED"), 1);

    // No target object at all: it finishes at once without the event.
    ResetWorld();
    auto& b = Machine<SmoothLocalMoveRotateTo>(Spawn("Holder"));
    b.gameObject.useOwner = false;
    b.finishedEvent = "FINISHED";
    Step(Dt);
    EXPECT_TRUE(b.Finished());
    EXPECT_EQ(CountEvents("FINISHED"), 0);
}

// ---------------------------------------------------------------- navigation steps

class NavigationSteps : public MotionActions {
protected:
    // Also called directly by tests that need a fresh scene for each row. The creature starts in
    // the middle of a 10 by 10 floor, facing +z with the player ahead, so steps either way stay
    // clear of the edges. Acceleration 40 allows 4 m/s after 0.1 s, enough to reach the walking
    // speed of 3 in one update.
    void SetUp() override {
        // Loading returns an error text, empty on success. Stopping here on failure keeps the
        // lookups below from using objects that were not created.
        ASSERT_EQ(LoadScene(R"({ "navigation": { "agentRadius": 0.4, "cellSize": 0.1, "cellHeight": 0.1,
          "mesh": { "vertices": [[0,0,0],[10,0,0],[10,0,10],[0,0,10]], "triangles": [[0,2,1],[0,3,2]] } },
          "objects": [
            { "name": "Creature", "position": [5, 0, 5],
              "components": [ { "type": "NavMeshAgent", "fields": { "acceleration": 40 } } ] },
            { "name": "Other", "position": [2, 0, 2],
              "components": [ { "type": "NavMeshAgent" } ] },
            { "name": "Player", "position": [5, 0, 9] }
          ] })"),
                  "");
        creature = World().FindAny("Creature");
        agent = creature->GetComponent<engine::NavMeshAgent>();
    }
    // Both pointers belong to the loaded scene; after ResetWorld they are valid again only once
    // SetUp has run.
    SceneObject* creature = nullptr;
    engine::NavMeshAgent* agent = nullptr;
};

TEST_F(NavigationSteps, StepBackWalksBackwardsWithoutTurningAndStops) {
    auto& a = Machine<NavMeshAgentStepBack>(*creature);
    a.distance = 1.5f;
    agent->SetIsStopped(true);  // stopped by an earlier step: the entry clears it
    Step(Dt);
    // The test sets no speed: the value comes from the action's default and is written to the
    // agent on entry.
    EXPECT_FLOAT_EQ(agent->speed, 3.f);
    // Turned off so that the agent does not face its direction of travel, which would turn the
    // walk backwards into an ordinary walk.
    EXPECT_FALSE(agent->updateRotation);
    ASSERT_TRUE(StepUntil([&] { return a.Finished(); }, 5.f, Dt));
    // From z 5, 1.5 m backwards ends at 3.5; the tolerance allows for stopping slightly off the
    // goal.
    EXPECT_NEAR(creature->GetTransform().Position().z, 3.5f, 0.06f);
    EXPECT_GT(creature->GetTransform().Forward().z, 0.999f);  // still facing forward
    EXPECT_TRUE(agent->isStopped());
    machine->SendEvent("LEAVE");
    // Turning is given back when the state is left, so later movement can steer the creature
    // again.
    EXPECT_TRUE(agent->updateRotation);
    EXPECT_FLOAT_EQ(agent->speed, 3.f);  // the step's speed stays
}

TEST_F(NavigationSteps, StepBackWaitsWhileThePathIsPending) {
    // The path result is held back, so for several frames the agent has no usable distance to its
    // goal.
    World().Module<engine::Navigation>().SetPathDelayUpdates(3);
    auto& a = Machine<NavMeshAgentStepBack>(*creature);
    a.distance = 0.f;  // already there: only the pending flag holds it
    Step(Dt);
    for (int i = 0; i < 3; ++i) {
        Step(Dt);
        EXPECT_FALSE(a.Finished()) << i;
    }
    // The entry step and three more leave the action running; the fifth step sees the finished
    // path and ends it.
    Step(Dt);
    EXPECT_TRUE(a.Finished());
}

TEST_F(NavigationSteps, StepBackSurvivesItsAgentBeingDestroyed) {
    auto& a = Machine<NavMeshAgentStepBack>(*creature);
    Step(Dt);
    // Only the component goes; the creature and its machine live on, so the action is still
    // updated and later left with no agent behind it.
    World().Destroy(*agent);
    StepFor(0.5f, Dt);
    EXPECT_FALSE(a.Finished());
    machine->SendEvent("LEAVE");  // the exit changes nothing
    EXPECT_EQ(CountLogs(LogLevel::Error), 0) << LogText();
}

TEST_F(NavigationSteps, StepsForgetTheAgentOfAnEarlierEntry) {
    struct Row {
        const char* name;
        bool forward;
    };
    for (const Row r : {Row{"back", false}, Row{"forward", true}}) {
        SCOPED_TRACE(r.name);
        SetUp();
        SceneObject& host = Spawn("Host");
        // There is no "FINISHED" transition here, so a finished action stays in "Run" and the exit
        // can still be triggered by hand.
        auto& m = host.AddComponent<StateMachine>();
        engine::State& run = m.AddState("Run");
        m.AddState("Idle");
        m.AddTransition("Run", "LEAVE", "Idle");
        m.AddTransition("Idle", "BACK", "Run");
        m.SetStartState("Run");
        auto& target = m.Variables().Add("Target", VarType::Object, Ref<SceneObject>(*creature));
        // Held by its base type so that both kinds of step go through the same checks below.
        engine::Action* action = nullptr;
        if (r.forward) {
            auto& f = m.AddAction<NavMeshAgentStepForward>(run);
            f.Reset();
            f.gameObject.useOwner = false;
            f.gameObject.object.Bind(&target);
            // The forward step needs a player: without one it would finish on entry and never take
            // hold of the agent.
            f.player = Ref<SceneObject>(*World().FindAny("Player"));
            action = &f;
        } else {
            auto& b = m.AddAction<NavMeshAgentStepBack>(run);
            b.Reset();
            b.gameObject.useOwner = false;
            b.gameObject.object.Bind(&target);
            action = &b;
        }
        Step(Dt);
        m.SendEvent("LEAVE");
        // Leaving in the middle of a walk stops the agent.
        EXPECT_TRUE(agent->isStopped());
        // Cleared so that a stop made by the second exit would show up in the last check.
        agent->SetIsStopped(false);
        target.Set(engine::Value(Ref<SceneObject>(host)));  // an object without an agent
        m.SendEvent("BACK");
        EXPECT_TRUE(action->Finished());
        m.SendEvent("LEAVE");
        // The earlier entry's agent is not this one's: it is left alone.
        EXPECT_FALSE(agent->isStopped());
        ResetWorld();
    }
}

TEST_F(NavigationSteps, StepForwardArrivesOrEndsWhenThePlayerIsNear) {
    struct Row {
        const char* name;
        glm::vec3 player;
        int maxFrames;
        float endZ;
    };
    // The far player is never closer than 3.5 m, so the walk runs its full metre from z 5 to 6.
    // The near one is 1 m away at the start and 0.7 m after the entry frame. The check then ends
    // the step before the agent moves again, which is why z stays at 5.3 and does not reach 5.6.
    const std::vector<Row> rows = {
        {"the player far: a whole step", {5, 0, 9.5f}, 40, 6.f},
        // Only the agent update of the entry frame moved it: 3 m/s reached at once, for 0.1 s.
        {"the player already near: ends in the first step", {5, 0, 6}, 1, 5.3f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResetWorld();
        SetUp();
        World().FindAny("Player")->GetTransform().SetPosition(r.player);
        auto& a = Machine<NavMeshAgentStepForward>(*creature);
        a.player = Ref<SceneObject>(*World().FindAny("Player"));
        Step(Dt);  // entry
        int frames = 0;
        // The frame limit turns an action that never finishes into a failed assertion instead of
        // an endless loop; for the near player it also demands an end in the very first step.
        while (!a.Finished() && frames < r.maxFrames) {
            Step(Dt);
            ++frames;
        }
        ASSERT_TRUE(a.Finished());
        EXPECT_TRUE(agent->isStopped());
        // The speed is cleared along with the stop, so the creature does not glide on past its end
        // position.
        EXPECT_EQ(agent->velocity(), glm::vec3(0.f));
        EXPECT_NEAR(creature->GetTransform().Position().z, r.endZ, 0.06f);
    }
}

// A single step is enough in both cases, since the missing agent or player is noticed on entry.
TEST_F(NavigationSteps, StepsWithoutAnAgentOrPlayerFinishAtOnce) {
    auto& back = Machine<NavMeshAgentStepBack>(Spawn("NoAgent"));
    Step(Dt);
    EXPECT_TRUE(back.Finished());
    auto& fwd = Machine<NavMeshAgentStepForward>(*creature);  // no player
    Step(Dt);
    EXPECT_TRUE(fwd.Finished());
}

}  // namespace
