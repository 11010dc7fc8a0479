// The character motor on real geometry in a Bullet world: a floor, a ledge, a slope steeper
// than the limit, a low ceiling; the head-room check; the player keeper across scene loads.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/runner.h"
#include "engine/physics/physics.h"
#include "player/character_motor.h"
#include "tests/support/sample_run.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::CharacterController;
using player::CCSlopeSlide;
using player::KeepBetweenScenes;
using player::StandUpCharacterControllerCheck;

// Stands in for the state-machine actions that walk the player.
class Walker final : public engine::Component {
public:
    // Metres per second along the world axes; a test sets it once and the walk then goes on at
    // that pace.
    glm::vec3 speed{0.f};
    void Update() override {
        // Scaling by the frame's time makes the ground covered per second the same at every frame
        // rate. Without a controller on the object the walk does nothing.
        if (auto* cc = Owner().GetComponent<CharacterController>()) cc->Move(speed * GetWorld().DeltaTime());
    }
};

// Frames of about 33, 17 and 7 ms. Timing tests turn seconds into whole frames, so a window that
// holds at one rate only by rounding shows up at another.
const std::vector<float> kFrameRates = {30.f, 60.f, 144.f};

// Builds the geometry and the player for the motor's tests. Loops over cases call ResetWorld first
// and then build everything anew, so each case starts with no earlier contacts, and references to
// objects are taken again after each reset.
class MotorTest : public test::WorldTest {
protected:
    // Spawns a box collider whose `position` is its centre, so callers shift by half the size to
    // place a face. `euler` is in degrees; {50, 0, 0} tilts the top so that it falls towards +z.
    engine::SceneObject& Box(const std::string& name, glm::vec3 position, glm::vec3 size, glm::vec3 euler = {0, 0, 0}) {
        auto& o = Spawn(name);
        o.AddComponent<engine::BoxCollider>().size = size;
        o.GetTransform().SetPositionAndRotation(position, engine::Euler(euler));
        return o;
    }
    // A slab 1 m thick, so its centre lies 0.5 m below the wanted surface: top 0 gives centre y
    // -0.5, top -10 gives -10.5.
    void Floor(float top = 0.f) { Box("Floor", {0, top - 0.5f, 0}, {200, 1, 200}); }

    // A standing player's feet are at `feet`; the capsule rests a skin width above them.
    CCSlopeSlide& Player(glm::vec3 feet) {
        auto& o = Spawn("Player");
        // The machine comes before the motor because targetFSM has to point at it. Its single
        // state has no transitions here, so a GROUNDED event changes no state and tests look only
        // at the recorded events.
        auto& fsm = o.AddComponent<engine::StateMachine>();
        fsm.SetName("Motion");
        fsm.AddState("Air");
        fsm.SetStartState("Air");
        auto& motor = o.AddComponent<CCSlopeSlide>();
        // No controller is added here: adding the motor brings one with it, and the lines below
        // rely on that.
        auto* cc = o.GetComponent<CharacterController>();
        cc->height = 1.8f;
        cc->radius = 0.4f;
        // Half the height, which puts the bottom of the capsule at the object's origin. Tests
        // depend on this when they compute the feet as position y minus the skin width.
        cc->center = {0, 0.9f, 0};
        motor.targetFSM = engine::Ref<engine::StateMachine>(&fsm);
        o.GetTransform().SetPosition(feet + glm::vec3(0, cc->skinWidth, 0));
        return motor;
    }
    CharacterController& CC(CCSlopeSlide& m) { return *m.Owner().GetComponent<CharacterController>(); }
    float Y(CCSlopeSlide& m) { return m.GetTransform().Position().y; }
    // World time in seconds, kept as double so that times can be compared to within 1e-9.
    double Now() { return World().GetTime().time; }
};

// ---------------------------------------------------------------- jump buffer and coyote time

TEST_F(MotorTest, APressJustBeforeTheGroundIsReachedIsBuffered) {
    // The two leads bracket the buffer: a press 0.15 s before the ground still counts, one 0.2 s
    // before has expired.
    struct Row {
        float lead;
        bool jumps;
    };
    for (float fps : kFrameRates) {
        const float dt = 1.f / fps;
        for (const Row row : std::vector<Row>{{0.15f, true}, {0.2f, false}}) {
            SCOPED_TRACE(testing::Message() << fps << " fps, press " << row.lead << " s before");
            // Dry run: the first frame whose ground cast hits.
            ResetWorld();
            Floor();
            // High enough that the press comes after the first 0.18 s, when the coyote window
            // of a fresh motor (last grounded at time 0) has closed.
            auto& dry = Player({0, 6, 0});
            // LastGroundedTime stays 0 on a fresh motor until a cast hits, so the first positive
            // value marks the frame of contact.
            ASSERT_TRUE(StepUntil([&] { return dry.LastGroundedTime() > 0; }, 5.f, dt));
            // The second run repeats the same fall with the same dt, so the frame number found
            // here is valid there too.
            const int hitFrame = static_cast<int>(World().FrameCount());

            ResetWorld();
            Floor();
            auto& motor = Player({0, 6, 0});
            // At 60 fps a lead of 0.15 s is 9 frames and 0.2 s is 12. Working in frames keeps the
            // press on a frame boundary at each rate.
            const int pressFrame = hitFrame - static_cast<int>(std::lround(row.lead / dt));
            while (static_cast<int>(World().FrameCount()) < pressFrame) Step(dt);
            motor.Jump();
            while (static_cast<int>(World().FrameCount()) < hitFrame) Step(dt);
            if (row.jumps) {
                // The loop above ended on the hit frame itself, so a jump time equal to now means
                // that the buffered press was used without a frame of delay.
                EXPECT_NEAR(motor.LastJumpTime(), Now(), 1e-9) << "jumps on the first frame that the cast hits";
                // The jump frame already carries one frame of gravity, so the speed is a little
                // under jumpPower; 6 leaves room for that even at 30 fps.
                EXPECT_GT(motor.Velocity().y, 6.f);
            } else {
                // A further second rules out a late jump after landing. -999 is the value of
                // LastJumpTime on a motor that has not jumped.
                StepFor(1.f, dt);
                EXPECT_EQ(motor.LastJumpTime(), -999);
            }
        }
    }
}

// Coyote time: a press 0.1 s after the last ground contact still jumps, one 0.25 s after does not.
// The frame of last contact depends on the capsule and the frame rate, so a dry run measures it.
TEST_F(MotorTest, APressShortlyAfterWalkingOffALedgeStillJumps) {
    struct Row {
        float after;
        bool jumps;
    };
    // Used for both runs so that they are identical up to the press. The walker starts 2 m from
    // the edge and at 3 m/s gets there after about 0.67 s. The floor 10 m down keeps a late press
    // from meeting ground and firing from the buffer.
    auto build = [&] {
        ResetWorld();
        Floor(-10.f);
        Box("Ledge", {0, -5, 0}, {10, 10, 10});  // top at 0, edge at z = 5
        auto& m = Player({0, 0, 3});
        m.Owner().AddComponent<Walker>().speed = {0, 0, 3};
        return &m;
    };
    for (float fps : kFrameRates) {
        const float dt = 1.f / fps;
        for (const Row row : std::vector<Row>{{0.1f, true}, {0.25f, false}}) {
            SCOPED_TRACE(testing::Message() << fps << " fps, press " << row.after << " s after");
            // Dry run: the last frame whose ground cast hit before the fall.
            CCSlopeSlide* dry = build();
            // While the player walks, the last grounded time keeps up with the clock; a gap of 0.3
            // s means it has left the ledge and not just missed the ground for a frame.
            ASSERT_TRUE(StepUntil([&] { return Now() - dry->LastGroundedTime() > 0.3; }, 5.f, dt));
            const double last = dry->LastGroundedTime();
            // Time advances by dt each frame, so dividing by dt gives back the frame number;
            // rounding absorbs the floating-point error.
            const int lastFrame = static_cast<int>(std::lround(last / dt));

            CCSlopeSlide* motor = build();
            const int pressFrame = lastFrame + static_cast<int>(std::lround(row.after / dt));
            while (static_cast<int>(World().FrameCount()) < pressFrame) Step(dt);
            // Confirms that the second run left the ground at the same moment as the dry run.
            // Otherwise the press would not be `after` seconds late and the result would say
            // nothing.
            ASSERT_NEAR(motor->LastGroundedTime(), last, 1e-9);
            motor->Jump();
            // Longer than one frame so that a press held in the buffer would also have had its
            // chance to fire.
            StepFor(0.2f, dt);
            if (row.jumps)
                EXPECT_GT(motor->LastJumpTime(), last);
            else
                EXPECT_EQ(motor->LastJumpTime(), -999);
        }
    }
}

TEST_F(MotorTest, ASecondPressWaitsForTheLeastJumpInterval) {
    for (float fps : kFrameRates) {
        const float dt = 1.f / fps;
        SCOPED_TRACE(testing::Message() << fps << " fps");
        // Late enough: a new jump at once.
        ResetWorld();
        Floor();
        auto& motor = Player({0, 0, 0});
        StepFor(0.2f, dt);
        motor.Jump();
        Step(dt);
        const double first = motor.LastJumpTime();
        // Steps until the next frame is the first one past 0.05 s. At 144 fps that is 7 frames
        // (0.0486 s), so the jump comes on the 8th at 0.0556 s; at 30 fps one frame is enough.
        ASSERT_NEAR(first, Now(), 1e-9);
        while (Now() + dt - first < 0.05 + 1e-9) Step(dt);
        motor.Jump();
        Step(dt);
        EXPECT_NEAR(motor.LastJumpTime(), Now(), 1e-9);
        // The second jump replaces the vertical speed instead of adding to what is left of the
        // first: the result is jumpPower with a single frame of gravity, as after a jump from
        // rest.
        EXPECT_FLOAT_EQ(motor.Velocity().y, motor.jumpPower + motor.gravity * dt) << "vertical speed back to 7.2";

        // Too soon: the press waits in the buffer and fires once 0.05 s have passed.
        ResetWorld();
        Floor();
        auto& soon = Player({0, 0, 0});
        StepFor(0.2f, dt);
        soon.Jump();
        Step(dt);
        const double jumped = soon.LastJumpTime();
        // Pressed directly after the jump frame, well inside the interval, so only the buffer can
        // keep it alive.
        soon.Jump();
        // Stops one frame short of the interval, so each frame inside the loop must leave the jump
        // time unchanged and the Step after it must be the one that jumps.
        while (Now() + dt - jumped < 0.05 - 1e-9) {
            Step(dt);
            ASSERT_EQ(soon.LastJumpTime(), jumped) << "not before 0.05 s";
        }
        Step(dt);
        EXPECT_NEAR(soon.LastJumpTime(), Now(), 1e-9);
        EXPECT_GE(soon.LastJumpTime() - jumped, 0.05 - 1e-9);
        // -999 also stands for no pending press. If the press stayed pending, it would trigger a
        // further jump as soon as the interval had passed again.
        EXPECT_EQ(soon.LastJumpPressedTime(), -999) << "the press is used up";
    }
}

// ---------------------------------------------------------------- vertical motion

TEST_F(MotorTest, JumpHeightHeldAndReleased) {
    struct Row {
        const char* name;
        float fps;
        bool release;
        float low, high;
    };
    // The bounds depend on the frame length: the first frame's speed has already lost a frame of
    // gravity, so longer frames give a lower apex, about 0.8 m at 60 fps against 0.85 m at 1000
    // fps. Changing jumpPower or gravity means working these ranges out again.
    const std::vector<Row> rows = {
        {"held, 60 fps", 60.f, false, 0.79f, 0.82f},
        // Near the apex the moves fall below the controller's least move distance.
        {"held, small frames", 1000.f, false, 0.84f, 0.87f},
        {"released at once, 60 fps", 60.f, true, 0.15f, 0.4f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const float dt = 1.f / row.fps;
        ResetWorld();
        Floor();
        auto& motor = Player({0, 0, 0});
        StepFor(0.2f, dt);
        // Taken after 0.2 s on the ground, so the height is measured from where the player really
        // rests and not from where it was placed.
        const float start = Y(motor);
        motor.Jump();
        Step(dt);
        // Released only after the frame that starts the jump; the case is about cutting a rise
        // short, not about a press that never counted.
        if (row.release) motor.SetJumpHeld(false);
        float apex = start;
        // One second of frames, which covers the whole rise. The apex is the highest position seen
        // at the end of a frame.
        for (int i = 0; i < static_cast<int>(row.fps); ++i) {
            Step(dt);
            apex = std::max(apex, Y(motor));
        }
        EXPECT_GT(apex - start, row.low);
        EXPECT_LT(apex - start, row.high);
    }
}

TEST_F(MotorTest, FallsNoFasterThan50MetresPerSecond) {
    Floor();
    // At no more than 50 m/s a fall of 200 m lasts at least 4 s, which is the length of the 240
    // frames below, so the floor does not end the fall before the limit is reached.
    auto& motor = Player({0, 200, 0});
    float lowest = 0;
    float previous = Y(motor);
    for (int i = 0; i < 240; ++i) {
        Step();
        lowest = std::min(lowest, motor.Velocity().y);
        // The two checks bound the real movement and not just the reported speed: the player
        // doesn't rise, and falls at most 50 / 60 = 0.833 m in a frame.
        EXPECT_GE(previous - Y(motor), -1e-4f);
        EXPECT_LE(previous - Y(motor), 50.f / 60.f + 1e-3f);
        previous = Y(motor);
    }
    // The limit is reached exactly; without this a motor that fell too slowly would pass the
    // checks above.
    EXPECT_FLOAT_EQ(lowest, -50.f);
}

TEST_F(MotorTest, ACeilingEndsTheRise) {
    Floor();
    // The free jump rises about 0.8 m, more than the gap to this ceiling, so the head is sure to
    // touch while the player is still moving up.
    Box("Ceiling", {0, 2.6f, 0}, {20, 0.2f, 20});  // 0.6 m above the standing head
    auto& motor = Player({0, 0, 0});
    StepFor(0.2f);
    motor.Jump();
    // The flags describe the controller's last move. The motor reads them on its following frame,
    // so the speed is still upwards here and is replaced only after one more Step.
    ASSERT_TRUE(StepUntil([&] { return (CC(motor).collisionFlags() & engine::CollisionAbove) != 0; }, 1.f));
    EXPECT_GT(motor.Velocity().y, 0.f) << "still rising when it touched";
    Step();
    // The rise is cut to a fixed downward speed at once, so the player does not hang under the
    // ceiling until gravity has used up the jump.
    EXPECT_FLOAT_EQ(motor.Velocity().y, -2.f);
}

// ---------------------------------------------------------------- sliding

// The ground-stick speed lets the controller float off a free steep slope once its horizontal
// speed outruns the slope, so with the default cap the slide stays below it; a lower cap shows
// it biting.
TEST_F(MotorTest, SlidesDownSteepSlopesCappedAndSilentThenDampsOnFlatGround) {
    struct Row {
        float maxSlideSpeed;
        bool reachesCap;
    };
    for (const Row row : std::vector<Row>{{8.f, false}, {2.f, true}}) {
        SCOPED_TRACE(row.maxSlideSpeed);
        ResetWorld();
        Floor();
        // 50 degrees, steeper than 45 + 3, falling towards +z; its lower end is 0.2 m above the floor.
        Box("Slope", {0, 6, 0}, {10, 1, 16}, {50, 0, 0});
        // The slope's surface at z = -3.5 is at about 6 + 0.78 + 3.5 * tan 50° = 10.95, so the
        // player drops roughly half a metre onto it.
        auto& motor = Player({0, 11.5f, -3.5f});
        motor.maxSlideSpeed = row.maxSlideSpeed;
        const float dt = 1.f / 60.f;
        // The share of horizontal speed lost per frame on flat ground. The clamp to 1 means that a
        // long frame can stop the player but not send it backwards.
        const float k = engine::Clamp(motor.slideDamp * dt, 0.f, 1.f);
        float topSpeed = 0;
        int slidingFrames = 0, dampedFrames = 0, groundedOnSlope = 0;
        glm::vec3 before = motor.Velocity();
        for (int i = 0; i < 600; ++i) {
            // Counting before and after the step ties a new event to this very frame, and so to
            // the place where the player was.
            const int eventsBefore = CountEvents("GROUNDED");
            Step(dt);
            const glm::vec3 v = motor.Velocity();
            const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
            topSpeed = std::max(topSpeed, horizontal);
            // The lower end of the slope's surface is at z = 8 * cos 50° + 0.5 * sin 50°, about
            // 5.53; 5.3 is a little short of that, so contact with the end itself is not counted
            // as being on the slope.
            const bool onSlope = motor.GetTransform().Position().z < 5.3f;
            if (onSlope && CountEvents("GROUNDED") > eventsBefore) ++groundedOnSlope;
            // A zero SlideDir means that the motor is not sliding. The cap is checked against
            // horizontal speed, as the vertical part has its own rules.
            if (motor.SlideDir() != glm::vec3(0.f)) {
                ++slidingFrames;
                EXPECT_GT(motor.SlideDir().z, 0.f) << "down the slope";
                EXPECT_LE(horizontal, motor.maxSlideSpeed + 1e-4f);
            } else if (!onSlope && before.z > 0.01f) {
                // Off the slope, the new speed must be exactly the old one less the share k.
                // Frames that begin at 0.01 m/s or slower are left out, so the count covers real
                // damping only.
                ++dampedFrames;
                EXPECT_FLOAT_EQ(v.z, before.z - before.z * k);
                EXPECT_FLOAT_EQ(v.x, before.x - before.x * k);
            }
            before = v;
        }
        // The checks inside the loop run only in their own branches; these counts make sure that
        // both branches were taken often enough to mean something.
        EXPECT_GT(slidingFrames, 30);
        EXPECT_GT(dampedFrames, 10);
        EXPECT_LE(topSpeed, motor.maxSlideSpeed + 1e-4f);
        // With a cap of 2 m/s the slide must hit it exactly. With 8 m/s it stays below, so only
        // the upper bound is checked.
        if (row.reachesCap) {
            EXPECT_FLOAT_EQ(topSpeed, motor.maxSlideSpeed);
        }
        EXPECT_EQ(groundedOnSlope, 0) << "no GROUNDED on a slope too steep to stand on";
        EXPECT_GT(motor.GetTransform().Position().z, 5.5f) << "slid off the bottom";
        EXPECT_EQ(CountEvents("GROUNDED"), 1) << "one landing on the flat floor";
        EXPECT_LT(std::abs(motor.Velocity().z), 0.01f) << "the slide speed has died away";
    }
}

// ---------------------------------------------------------------- walking into steps and ledges

// A walker drives the player at a steady speed into a ledge across its path: steps up to the
// controller's step offset are climbed, higher ledges hold the player still, at every speed and
// frame rate, down to the slowest walk.
TEST_F(MotorTest, AWalkerClimbsStepsAndIsHeldStillByHigherLedges) {
    // `stepOffset` and `ledge` are in metres. Rows sit close on both sides of the offset, such as
    // 0.29 and 0.32 for 0.3, so a small error in the comparison changes a result.
    struct Row {
        float stepOffset;
        float ledge;
        bool climbs;
    };
    const std::vector<Row> rows = {{0.3f, 0.1f, true},   {0.3f, 0.2f, true},  {0.3f, 0.29f, true},
                                   {0.3f, 0.32f, false}, {0.3f, 0.4f, false}, {0.3f, 1.f, false},
                                   {0.5f, 0.4f, true},   {0.5f, 0.48f, true}, {0.5f, 0.52f, false},
                                   {0.15f, 0.12f, true}, {0.15f, 0.2f, false}};
    // Failures are collected instead of reported one at a time: the 11 rows, 3 frame rates and 7
    // speeds make 231 cases, and the pattern of those that fail is what helps to find the cause.
    std::vector<std::string> failures;
    for (const Row& row : rows) {
        for (float fps : kFrameRates) {
            for (float speed : {0.5f, 0.7f, 1.f, 2.f, 3.f, 5.f, 8.f}) {
                const float dt = 1.f / fps;
                ResetWorld();
                Floor();
                Box("Ledge", {0, row.ledge * 0.5f, 12}, {10, row.ledge, 20});  // its face at z = 2
                auto& motor = Player({0, 0, 0});
                CC(motor).stepOffset = row.stepOffset;
                motor.Owner().AddComponent<Walker>().speed = {0, 0, speed};
                // Time to walk 3.5 m plus half a second to settle, so a climber ends well past z =
                // 3 and a blocked player has been pushing at the face for some time: 7.5 s at 0.5
                // m/s, about 0.94 s at 8 m/s.
                StepFor(3.5f / speed + 0.5f, dt);
                float moved = 0;
                // Half a second more, still walking. `moved` keeps the largest shift in any single
                // frame, which shows jitter against the ledge that a comparison of start and end
                // could hide.
                for (int i = 0; i < static_cast<int>(fps) / 2; ++i) {
                    const glm::vec3 before = motor.GetTransform().Position();
                    Step(dt);
                    moved = std::max(moved, glm::length(motor.GetTransform().Position() - before));
                }
                const glm::vec3 p = motor.GetTransform().Position();
                const float feet = p.y - CC(motor).skinWidth;
                // A climber must be on top with its feet within 3 mm of the ledge. A blocked
                // player must be before the face, on the floor, and not have moved at all, so the
                // test is against exactly 0.
                const bool ok = row.climbs ? p.z > 3.f && std::abs(feet - row.ledge) < 3e-3f && motor.isGrounded
                                           : p.z < 2.f && std::abs(feet) < 3e-3f && moved == 0.f && motor.isGrounded;
                if (!ok) {
                    std::ostringstream s;
                    s << fps << " fps, " << speed << " m/s, step offset " << row.stepOffset << ", ledge " << row.ledge
                      << " m: feet at y " << feet << ", z " << p.z << ", up to " << moved * 1000
                      << " mm a frame at the end, grounded " << motor.isGrounded;
                    failures.push_back(s.str());
                }
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " cases:\n" << testing::PrintToString(failures);
}

// A player that stops with its rounded bottom over the edge of a step stands there, on the
// step; over the edge of a ledge higher than the step offset the motor slides it outwards, as
// off a slope.
TEST_F(MotorTest, OnTheEdgeOfAStepThePlayerStandsAndOffAHigherLedgeItSlides) {
    struct Row {
        float ledge;
        float past;  // how far the capsule's axis is beyond the edge, m
        bool stands;
    };
    // Both distances are below the 0.4 m radius, so the axis is past the edge but the rounded
    // bottom still rests on it. At 0.36 m only the flank of the rounding touches, where the
    // contact is steepest.
    const std::vector<Row> rows = {
        {0.2f, 0.3f, true}, {0.2f, 0.36f, true}, {0.29f, 0.36f, true}, {1.f, 0.3f, false}, {1.f, 0.36f, false}};
    for (const Row& row : rows) {
        for (float fps : kFrameRates) {
            SCOPED_TRACE(testing::Message() << fps << " fps, ledge " << row.ledge << " m, " << row.past << " m beyond");
            const float dt = 1.f / fps;
            ResetWorld();
            Floor();
            Box("Ledge", {0, row.ledge * 0.5f, -10}, {10, row.ledge, 20});  // its edge at z = 0
            // Starts 2 cm above the top, so the contact comes from a short drop and not from the
            // placement.
            auto& motor = Player({0, row.ledge + 0.02f, row.past});
            bool slid = false;
            glm::vec3 settled{0.f};
            for (int i = 0; i < static_cast<int>(fps) * 3 / 2; ++i) {
                // The first half second is for settling; from this position on, a standing player
                // must not move during the last second.
                if (i == static_cast<int>(fps) / 2) settled = motor.GetTransform().Position();
                Step(dt);
                slid = slid || motor.SlideDir() != glm::vec3(0.f);
            }
            const glm::vec3 p = motor.GetTransform().Position();
            if (row.stands) {
                EXPECT_FALSE(slid);
                // Exact comparison on purpose: even a slow creep towards the edge would add up in
                // a longer stand.
                EXPECT_EQ(p, settled) << "it stands still";
                EXPECT_NEAR(p.z, row.past, 0.02f);
                // The rounding sinks a little past the edge, so the height may be below the top,
                // but not so far that the player is on its way down.
                EXPECT_GT(p.y, row.ledge - 0.1f);
                EXPECT_TRUE(motor.isGrounded);
            } else {
                EXPECT_TRUE(slid);
                EXPECT_GT(p.z, row.past + 0.03f) << "slid outwards";
            }
        }
    }
}

// A player coming down with its rounded bottom on the rim of a ledge higher than the step offset,
// its axis beyond the rim, slides off the rim and lands on the floor below, at every frame rate.
TEST_F(MotorTest, APlayerComingDownOnTheRimOfAHighLedgeSlidesOffAndLandsBelow) {
    std::vector<std::string> failures;
    for (float ledge : {1.f, 0.6f}) {
        // The last two are beyond the 0.4 m radius, which covers near misses where little more
        // than the skin comes close to the rim.
        for (float past : {0.1f, 0.2f, 0.3f, 0.4f, 0.42f, 0.45f}) {
            for (float fps : kFrameRates) {
                const float dt = 1.f / fps;
                ResetWorld();
                Floor();
                Box("Ledge", {0, ledge * 0.5f, -10}, {10, ledge, 20});  // its edge at z = 0
                auto& motor = Player({0, ledge + 0.5f, past});
                // Long enough for the drop, the slide off the rim and the fall to the floor, so
                // what is checked is the place of rest. A player stuck on the rim fails on height.
                StepFor(4.f, dt);
                const glm::vec3 p = motor.GetTransform().Position();
                const float feet = p.y - CC(motor).skinWidth;
                // Beside the ledge, the capsule's axis can be no nearer to the face than its
                // radius plus the skin; the 1 cm is tolerance. A smaller z would mean that the
                // player is still partly over the ledge or inside it.
                const float clear = CC(motor).radius + CC(motor).skinWidth - 0.01f;
                if (!(std::abs(feet) < 3e-3f && p.z > clear && motor.isGrounded)) {
                    std::ostringstream s;
                    s << fps << " fps, ledge " << ledge << " m, axis " << past << " m beyond: feet at y " << feet
                      << ", z " << p.z << ", grounded " << motor.isGrounded;
                    failures.push_back(s.str());
                }
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " cases:\n" << testing::PrintToString(failures);
}

// With its axis over the ledge's top a player at rest stays where it stands, however near the edge.
TEST_F(MotorTest, APlayerAtRestWithItsAxisOverTheLedgeStaysPut) {
    for (float ledge : {1.f, 0.6f}) {
        for (float inside : {0.02f, 0.1f, 0.3f}) {
            for (float fps : kFrameRates) {
                SCOPED_TRACE(testing::Message()
                             << fps << " fps, ledge " << ledge << " m, axis " << inside << " m inside");
                const float dt = 1.f / fps;
                ResetWorld();
                Floor();
                Box("Ledge", {0, ledge * 0.5f, -10}, {10, ledge, 20});  // its edge at z = 0
                // Negative z is over the top, so the axis is supported even at 2 cm from the edge,
                // although almost half of the capsule hangs over.
                auto& motor = Player({0, ledge, -inside});
                StepFor(0.5f, dt);
                const glm::vec3 settled = motor.GetTransform().Position();
                StepFor(2.f, dt);
                EXPECT_EQ(motor.GetTransform().Position(), settled);
                // The settled position is also compared with the start; otherwise a player that
                // slid during the first half second and then stopped would pass.
                EXPECT_NEAR(settled.z, -inside, 1e-4f);
                EXPECT_NEAR(settled.y - CC(motor).skinWidth, ledge, 3e-3f);
                EXPECT_TRUE(motor.isGrounded);
            }
        }
    }
}

// 47 degrees is steeper than the controller's limit but within the motor's bias: the motor
// counts it as ground and does not slide, and the player stays where it stands at every frame rate.
TEST_F(MotorTest, OnASlopeJustSteeperThanTheLimitThePlayerDoesTheSameAtEveryFrameRate) {
    std::vector<float> speeds;
    for (float fps : kFrameRates) {
        const float dt = 1.f / fps;
        ResetWorld();
        Box("Slope", {0, 0, 0}, {10, 1, 30}, {47, 0, 0});  // falls towards +z
        // The tilted top is 0.5 / cos 47°, about 0.73 m, above the box's centre when measured
        // straight up, so this is a drop of 1 m. There is no floor: a player that slid off would
        // fall on and on.
        auto& motor = Player({0, 0.5f / std::cos(47.f * engine::Deg2Rad) + 1.f, 0});
        StepFor(0.5f, dt);
        const glm::vec3 start = motor.GetTransform().Position();
        StepFor(1.f, dt);
        // The distance covered in exactly one second, so it can be read as a speed.
        speeds.push_back(glm::length(motor.GetTransform().Position() - start));
        EXPECT_TRUE(motor.isGrounded) << fps << " fps";
        // A single landing shows that the motor does not flicker between ground and air, which
        // would send the event again.
        EXPECT_EQ(CountEvents("GROUNDED"), 1) << fps << " fps";
    }
    const float most = *std::max_element(speeds.begin(), speeds.end());
    const float least = *std::min_element(speeds.begin(), speeds.end());
    // Compares the rates with each other first, so the message lists all three speeds when one
    // differs; the next check then demands that they are zero.
    EXPECT_LE(most - least, 0.1f * most + 1e-4f) << testing::PrintToString(speeds) << " m/s at 30, 60, 144 fps";
    EXPECT_EQ(most, 0.f) << "it stands where it landed";
}

// The same through the runner, from a scene file, at each frame time.
TEST_F(MotorTest, TheRunnerShowsThePlayerStandingOnASlopeJustSteeperThanTheLimit) {
    // The same slope and a drop of about 1 m as above. The motor's target names a machine that is
    // listed after it on the same object, so the scene also needs references to be resolved across
    // components.
    const std::string scene = R"({ "objects": [
      { "name": "Slope", "rotation": [47, 0, 0], "colliders": [ { "shape": "box", "size": [10, 1, 30] } ] },
      { "name": "Player", "position": [0, 1.8, 0], "components": [
          { "type": "CharacterController", "fields": { "height": 1.8, "radius": 0.4, "center": [0, 0.9, 0] } },
          { "type": "CCSlopeSlide", "fields": { "targetFSM": { "object": "Player", "machine": "Motion" } } },
          { "type": "StateMachine", "fields": { "name": "Motion", "start": "Air",
              "states": [ { "name": "Air", "actions": [] } ] } } ] } ] })";
    const std::filesystem::path file = TempDir() / "slope.scene.json";
    std::ofstream(file) << scene;
    for (float fps : kFrameRates) {
        SCOPED_TRACE(testing::Message() << fps << " fps");
        runner::Options o;
        o.scene = file.string();
        o.prefs = (TempDir() / "prefs.json").string();
        o.trace = (TempDir() / "trace.jsonl").string();
        // Puts the player's position in the trace, which is where the loop below reads it from.
        o.watches = {"Player.Transform.position"};
        o.dt = 1.0 / fps;
        o.seconds = 2;
        const std::string out = RunScene(o);
        EXPECT_EQ(Occurrences(out, "event Player [Motion] GROUNDED"), 1) << out;
        std::ifstream trace(o.trace);
        std::vector<glm::vec3> positions;
        for (std::string line; std::getline(trace, line);) {
            // Each line of the trace is a JSON value of its own; lines of other kinds are skipped.
            const auto j = engine::Json::parse(line);
            if (j["kind"] == "watch")
                positions.push_back(
                    {j["value"][0].get<float>(), j["value"][1].get<float>(), j["value"][2].get<float>()});
        }
        // Guards the subtraction below: with too few positions the unsigned index would wrap
        // round. At 60 fps and 120 positions, entry 60 is compared with entry 119.
        ASSERT_GT(positions.size(), static_cast<size_t>(fps));
        const glm::vec3 landed = positions[positions.size() - static_cast<size_t>(fps)];
        EXPECT_EQ(positions.back(), landed) << "stands still over the last second";
        // The surface below the start is at about 0.73, so a player that sank through or slid far
        // down would be lower than this.
        EXPECT_GT(landed.y, 0.5f) << "on the slope, not through it";
    }
}

// ---------------------------------------------------------------- landing and its event

TEST_F(MotorTest, NoLandingDuringTheLockoutAfterAJump) {
    for (float fps : kFrameRates) {
        const float dt = 1.f / fps;
        SCOPED_TRACE(testing::Message() << fps << " fps");
        ResetWorld();
        Floor();
        auto& motor = Player({0, 0, 0});
        motor.jumpPower = 0.6f;  // a hop that stays within the snap distance
        StepFor(0.2f, dt);
        // Whatever was sent while the player settled doesn't count; from here on a GROUNDED event
        // can only come from the hop.
        events.clear();
        motor.Jump();
        Step(dt);
        const double jumped = motor.LastJumpTime();
        ASSERT_NEAR(jumped, Now(), 1e-9);
        // Proves that the lockout is what prevents the landing: in at least one locked frame the
        // player must be falling with the ground in snap range, when it would otherwise land.
        bool withinSnap = false;
        // Runs only the frames that end inside the lockout, so the Step after the loop is the
        // first one at which landing is allowed.
        while (Now() + dt - jumped < motor.groundLockoutAfterJump - 1e-9) {
            Step(dt);
            EXPECT_TRUE(motor.Airborne());
            EXPECT_FALSE(motor.isGrounded);
            engine::RaycastHit hit;
            if (motor.GroundCast(hit) && hit.distance <= CC(motor).skinWidth + motor.groundSnap &&
                motor.Velocity().y < 0)
                withinSnap = true;
        }
        EXPECT_TRUE(withinSnap);
        EXPECT_EQ(CountEvents("GROUNDED"), 0);
        Step(dt);
        EXPECT_EQ(CountEvents("GROUNDED"), 1) << "on the first frame after the lockout";
        EXPECT_TRUE(motor.isGrounded);
    }
}

// A landing is a change from air to ground, so a player that stands from the start sends nothing.
// A missing target or an empty event name silences the sending but not the landing itself.
TEST_F(MotorTest, GroundedGoesOutOnceOrEveryFrame) {
    struct Row {
        const char* name;
        bool sendEveryFrame;
        bool target;
        const char* event;
        bool startInAir;
    };
    const std::vector<Row> rows = {
        {"once per landing", false, true, "GROUNDED", true},
        {"every frame while landed", true, true, "GROUNDED", true},
        {"standing from the start", false, true, "GROUNDED", false},
        {"no target", true, false, "GROUNDED", true},
        {"empty event", true, true, "", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        Floor();
        auto& motor = Player({0, row.startInAir ? 0.5f : 0.f, 0});
        motor.sendEveryFrame = row.sendEveryFrame;
        motor.groundedEvent = row.event;
        if (!row.target) motor.targetFSM.reset();
        // A player that starts in the air has to land within 2 s. The standing one passes whatever
        // the wait returns.
        ASSERT_TRUE(StepUntil([&] { return motor.isGrounded; }, 2.f) || !row.startInAir);
        const int landingFrame = static_cast<int>(World().FrameCount());
        const int logsBefore = static_cast<int>(logs.size());
        StepFor(0.5f);
        // Both ends count, as the landing frame sends an event too: a landing on frame 20 and an
        // end on frame 50 make 31.
        const int framesLanded = static_cast<int>(World().FrameCount()) - landingFrame + 1;
        // Having nothing to send to, or nothing to send, is a valid setup and must not fill the
        // log.
        EXPECT_EQ(static_cast<int>(logs.size()), logsBefore);
        if (!row.target || std::string(row.event).empty()) {
            EXPECT_EQ(events.size(), 0u);
            EXPECT_TRUE(motor.isGrounded) << "lands silently";
            EXPECT_FALSE(motor.Airborne());
        } else if (!row.startInAir) {
            EXPECT_EQ(CountEvents("GROUNDED"), 0);
        } else if (row.sendEveryFrame) {
            ASSERT_EQ(CountEvents("GROUNDED"), framesLanded);
            // Consecutive frame numbers rule out a frame with two events making up for one with
            // none, which the total alone would not show.
            for (size_t i = 0; i < events.size(); ++i)
                EXPECT_EQ(events[i].frame, static_cast<uint64_t>(landingFrame) + i);
        } else {
            ASSERT_EQ(CountEvents("GROUNDED"), 1);
            EXPECT_EQ(events[0].frame, static_cast<uint64_t>(landingFrame));
            EXPECT_EQ(events[0].machine, "Motion");
        }
    }
}

// Tools and the runner's watch read the landing result by its field name.
TEST_F(MotorTest, TheLandingResultIsReadableByName) {
    const engine::TypeInfo* type = engine::Types().Find<CCSlopeSlide>();
    ASSERT_NE(type, nullptr);
    // Keeps the index size() - 2 from wrapping round.
    ASSERT_GE(type->fields.size(), 2u);
    // Pins the order as well as the names: a field registered after isGrounded would break this
    // check.
    EXPECT_EQ(type->fields[type->fields.size() - 2].name, "drawGizmos");
    EXPECT_EQ(type->fields.back().name, "isGrounded");
    const engine::FieldInfo* field = type->FindField("isGrounded");
    ASSERT_NE(field, nullptr);
    Floor();
    auto& motor = Player({0, 0.5f, 0});
    Step();
    // One frame after the start the player is still falling from 0.5 m, so both values of the
    // field are read in this test.
    EXPECT_EQ(field->Write(motor), false);
    ASSERT_TRUE(StepUntil([&] { return motor.isGrounded; }, 2.f));
    EXPECT_EQ(field->Write(motor), true);
}

TEST_F(MotorTest, StandsStillAtTimeScaleZero) {
    Floor();
    auto& motor = Player({0, 2, 0});
    World().SetTimeScale(0);
    // A pending press must not move the player either: with no time passing, neither the jump nor
    // gravity may change the height.
    motor.Jump();
    StepFor(0.5f);
    EXPECT_FLOAT_EQ(Y(motor), 2.f + CC(motor).skinWidth);
}

// ---------------------------------------------------------------- head room

TEST_F(MotorTest, HeadRoomCases) {
    // The controller is crouched at 1 m, and the check asks whether the standing capsule would
    // fit. `parentScale` is there because the capsule has to be measured in world size.
    struct Row {
        const char* name;
        glm::vec3 parentScale;
        float radius;
        const char* obstacle;  // "ceiling", "wall", "child", "trigger", "masked", or ""
        float obstacleAt;      // the ceiling's underside or the wall's face, m
        engine::QueryTriggerInteraction triggers;
        bool canStand;
    };
    using Q = engine::QueryTriggerInteraction;
    // Rows come in pairs around a limit. A 0.4 m radius clears a wall at 0.45 m, but at twice the
    // x scale it is 0.8 m and does not. Half the height scale lowers the standing height from 1.8
    // to 0.9 m, which fits under 0.95 m. With a radius of 0.6 m the rounding needs more than that:
    // 1.1 m is enough, 1.05 m is not.
    const std::vector<Row> rows = {
        {"open space", {1, 1, 1}, 0.4f, "", 0, Q::Ignore, true},
        {"low ceiling", {1, 1, 1}, 0.4f, "ceiling", 1.5f, Q::Ignore, false},
        {"ceiling above the standing head", {1, 1, 1}, 0.4f, "ceiling", 1.85f, Q::Ignore, true},
        {"own child collider", {1, 1, 1}, 0.4f, "child", 0, Q::Ignore, true},
        {"trigger, ignored", {1, 1, 1}, 0.4f, "trigger", 1.5f, Q::Ignore, true},
        {"trigger, hit", {1, 1, 1}, 0.4f, "trigger", 1.5f, Q::Collide, false},
        {"layer outside the mask", {1, 1, 1}, 0.4f, "masked", 1.5f, Q::Ignore, true},
        {"wall just beyond the radius", {1, 1, 1}, 0.4f, "wall", 0.45f, Q::Ignore, true},
        {"same wall at twice the x scale", {2, 1, 1}, 0.4f, "wall", 0.45f, Q::Ignore, false},
        {"half height scale, ceiling over 0.9 m", {1, 0.5f, 1}, 0.3f, "ceiling", 0.95f, Q::Ignore, true},
        {"full height, same ceiling", {1, 1, 1}, 0.3f, "ceiling", 0.95f, Q::Ignore, false},
        {"half height scale, 2r larger than 0.9 m", {1, 0.5f, 1}, 0.6f, "ceiling", 1.1f, Q::Ignore, true},
        {"half height scale, 2r larger, lower ceiling", {1, 0.5f, 1}, 0.6f, "ceiling", 1.05f, Q::Ignore, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        auto& parent = Spawn("Rig");
        // Scaled on the parent and not on the player, so a check that read only the local scale
        // would fail these rows.
        parent.GetTransform().SetLocalScale(row.parentScale);
        auto& o = Spawn("Player", &parent.GetTransform());
        auto& cc = o.AddComponent<CharacterController>();
        cc.radius = row.radius;
        cc.height = 1.0f;  // crouched
        cc.center = {0, 0.5f, 0};
        auto& check = o.AddComponent<StandUpCharacterControllerCheck>();
        ASSERT_EQ(check.characterController.get(), &cc) << "filled with the object's own controller";
        check.triggerInteraction = row.triggers;
        // All layers but 7, the layer that the "masked" obstacle is moved to.
        check.obstacleMask = {~(1u << 7)};
        const std::string what = row.obstacle;
        if (what == "ceiling" || what == "trigger" || what == "masked") {
            // The slab is 0.2 m thick, so raising its centre by 0.1 puts the underside at
            // obstacleAt.
            auto& b = Box("Obstacle", {0, row.obstacleAt + 0.1f, 0}, {10, 0.2f, 10});
            b.GetComponent<engine::BoxCollider>()->isTrigger = what == "trigger";
            if (what == "masked") b.layer = 7;
        } else if (what == "wall") {
            // The wall is 1 m thick, so its near face is at obstacleAt, and it is tall enough to
            // cover the whole standing capsule.
            Box("Obstacle", {row.obstacleAt + 0.5f, 1, 0}, {1, 4, 10});
        } else if (what == "child") {
            // The box reaches from 1.35 to 1.65 m, right where the standing head goes, so only
            // leaving out the player's own colliders lets it stand.
            auto& child = Spawn("Hat", &o.GetTransform());
            child.GetTransform().SetLocalPosition({0, 1.5f, 0});
            child.AddComponent<engine::BoxCollider>().size = {0.3f, 0.3f, 0.3f};
        }
        Step();
        EXPECT_EQ(check.canStand, row.canStand);
        EXPECT_EQ(check.blocked, !row.canStand);
    }
}

// Without a controller there is no size to test with, so the answer is the cautious one: blocked,
// and no message in the log.
TEST_F(MotorTest, HeadRoomWithoutAControllerIsBlockedSilently) {
    auto& o = Spawn("Player");
    auto& check = o.AddComponent<StandUpCharacterControllerCheck>();
    EXPECT_FALSE(check.characterController);
    Step();
    EXPECT_FALSE(check.canStand);
    EXPECT_TRUE(check.blocked);

    // A controller destroyed later counts as missing too.
    auto& other = Spawn("Other");
    other.GetTransform().SetPosition({10, 0, 0});
    auto& cc = other.AddComponent<CharacterController>();
    check.characterController = engine::Ref<CharacterController>(&cc);
    // Called directly, so the result is there without waiting for a frame. It also shows that the
    // check recovers once it has a controller.
    check.CheckCanStand();
    EXPECT_TRUE(check.canStand);
    World().Destroy(cc);
    // The check may still see the controller in this frame; the second Step is the first one in
    // which the reference is surely empty.
    Step();  // gone at the end of this frame
    Step();
    EXPECT_FALSE(check.canStand);
    EXPECT_TRUE(check.blocked);
    EXPECT_EQ(logs.size(), 0u);
}

// ---------------------------------------------------------------- the keeper

const char* kSceneWithPlayer = R"({
  "scene": "%NAME%",
  "globals": { "PlayerGO": { "type": "object", "value": null } },
  "objects": [
    { "name": "Floor", "position": [0, -0.5, 0], "colliders": [ { "shape": "box", "size": [50, 1, 50] } ] },
    { "name": "Player", "position": [%X%, 0.08, 0],
      "components": [
        { "type": "CharacterController", "fields": { "height": 1.8, "radius": 0.4, "center": [0, 0.9, 0] } },
        { "type": "CCSlopeSlide" },
        { "type": "KeepBetweenScenes" } ] }
  ] })";

// Fills in the template's two placeholders, each of which occurs once. The lengths 6 and 3 are
// those of %NAME% and %X%; a renamed placeholder needs both changed. x is written like 5.000000,
// which is a valid JSON number.
std::string Scene(const std::string& name, float x) {
    std::string s = kSceneWithPlayer;
    s.replace(s.find("%NAME%"), 6, name);
    s.replace(s.find("%X%"), 3, std::to_string(x));
    return s;
}

// Null both when the variable does not exist and when it holds no living object, so tests that
// must tell the two apart look at the log as well.
engine::SceneObject* PlayerGO(engine::World& w) {
    auto* v = w.Globals().Find("PlayerGO", engine::VarType::Object);
    return v ? v->As<engine::Ref<engine::SceneObject>>().get() : nullptr;
}

TEST_F(MotorTest, TheKeeperCarriesThePlayerAcrossTwoSceneLoads) {
    // LoadScene returns the error text, so an empty string means success.
    ASSERT_EQ(LoadScene(Scene("First", 0)), "");
    Step();
    engine::SceneObject* first = World().Find("Player");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PlayerGO(World()), first);
    EXPECT_EQ(KeepBetweenScenes::instance.get(), first->GetComponent<KeepBetweenScenes>());

    // Each of these scenes brings a player of its own at x = 5, while the kept one stands at 0.
    // The position therefore tells which of the two survived.
    for (const char* name : {"Second", "Third"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(LoadScene(Scene(name, 5)), "");
        Step();
        std::vector<KeepBetweenScenes*> keepers;
        World().FindObjectsOfType(keepers, true);
        ASSERT_EQ(keepers.size(), 1u) << "the newcomer destroyed itself";
        EXPECT_EQ(&keepers[0]->Owner(), first);
        EXPECT_FLOAT_EQ(first->GetTransform().Position().x, 0.f);
        EXPECT_EQ(PlayerGO(World()), first);
        // The new scene's other objects must be there as usual: only the second player goes.
        EXPECT_NE(World().Find("Floor"), nullptr);
    }
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning), 0);
}

TEST_F(MotorTest, TheKeeperLeavesAnOccupiedVariableAndEmptiesItsOwnWhenDestroyed) {
    auto& someone = Spawn("Someone");
    // Filled before the keeper exists, so the keeper finds the variable taken and must not
    // overwrite it.
    World().Globals().Add("PlayerGO", engine::VarType::Object, engine::Ref<engine::SceneObject>(&someone));
    auto& p = Spawn("Player");
    p.AddComponent<KeepBetweenScenes>();
    EXPECT_EQ(PlayerGO(World()), &someone) << "left unchanged";

    ResetWorld();
    World().Globals().Add("PlayerGO", engine::VarType::Object, engine::Ref<engine::SceneObject>());
    auto& mine = Spawn("Player");
    // The variable is set as soon as the component is added; no frame has run before the check.
    mine.AddComponent<KeepBetweenScenes>();
    EXPECT_EQ(PlayerGO(World()), &mine);
    World().Destroy(mine);
    Step();
    EXPECT_EQ(PlayerGO(World()), nullptr);

    // A destroyed keeper counts as absent: the next player takes over.
    auto& next = Spawn("Player");
    // The earlier keeper is gone, so this one must not take itself for a duplicate. The Step gives
    // a wrong self-destruction time to take effect.
    next.AddComponent<KeepBetweenScenes>();
    Step();
    EXPECT_TRUE(next.Alive());
    EXPECT_EQ(PlayerGO(World()), &next);
}

TEST_F(MotorTest, TheKeeperWarnsWhenTheVariableIsMissingAndStillSurvives) {
    auto& p = Spawn("Player");
    p.AddComponent<KeepBetweenScenes>().globalVariableName = "Nobody";  // set after creation: not looked up again
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning, "Global FSM variable 'PlayerGO' не найдена!"), 1) << LogText();

    ResetWorld();
    // Here the name comes from the scene's fields and the warning carries it, so the fields are
    // filled before the variable is looked up, unlike the assignment above.
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Player", "components": [
        { "type": "KeepBetweenScenes", "fields": { "globalVariableName": "Hero" } } ] } ] })"),
              "");
    EXPECT_EQ(CountLogs(engine::LogLevel::Warning, "Global FSM variable 'Hero' не найдена!"), 1) << LogText();
    // A scene without a player, so a player found afterwards can only be the kept one; the failed
    // lookup must not cost it its survival.
    ASSERT_EQ(LoadScene(R"({ "objects": [ { "name": "Lamp" } ] })"), "");
    Step();
    EXPECT_NE(World().Find("Player"), nullptr) << "survives the load";
}

}  // namespace

namespace {

// An end-to-end check on the played sample: exactly two landings are expected in its output. One
// more would mean a repeated event, one fewer a landing that was missed.
TEST_F(MotorTest, TheSampleScenePlayerSlidesOffTheLedgeJumpsAndLands) {
    const std::string& trace = PlayedSample().output;
    EXPECT_EQ(Occurrences(trace, "event Player [Motion] GROUNDED"), 2) << trace;
}

}  // namespace
