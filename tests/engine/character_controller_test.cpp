// The character controller on real geometry, moved the way the game moves it: each frame a
// walker's horizontal move, then the motor's downward ground-stick move. Tables over frame
// rates, walking speeds and ledge heights.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/physics/physics.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::BoxCollider;
using engine::CharacterController;

const std::vector<float> kFrameRates = {30.f, 60.f, 144.f};
const std::vector<float> kSpeeds = {0.5f, 1.f, 2.f, 3.f, 4.f, 6.f, 8.f};

// What the motor moves a grounded player by each frame: -2 m/s plus one frame of gravity x 2.2.
float StickSpeed(float dt) { return -2.f - 66.f * dt; }

class ControllerTest : public test::WorldTest {
protected:
    void Box(const std::string& name, glm::vec3 position, glm::vec3 size, glm::vec3 euler = {0, 0, 0}) {
        auto& o = Spawn(name);
        o.AddComponent<BoxCollider>().size = size;
        o.GetTransform().SetPositionAndRotation(position, engine::Euler(euler));
    }
    void Floor() { Box("Floor", {0, -0.5f, 0}, {200, 1, 200}); }

    // Feet on the floor (a skin above it); the default capsule unless the row says otherwise.
    CharacterController& Player(glm::vec3 feet, float stepOffset = 0.3f, float radius = 0.5f, float height = 2.f) {
        auto& o = Spawn("Player");
        auto& cc = o.AddComponent<CharacterController>();
        cc.stepOffset = stepOffset;
        cc.radius = radius;
        cc.height = height;
        cc.center = {0, height * 0.5f, 0};
        o.GetTransform().SetPosition(feet + glm::vec3(0, cc.skinWidth, 0));
        return cc;
    }

    // One frame of the game: the walker's move, then the motor's stick move.
    void Frame(CharacterController& cc, glm::vec3 walk, float dt) {
        Step(dt);
        if (walk != glm::vec3(0.f)) cc.Move(walk * dt);
        cc.Move({0, StickSpeed(dt) * dt, 0});
    }
    glm::vec3 Feet(CharacterController& cc) { return cc.GetTransform().Position() - glm::vec3(0, cc.skinWidth, 0); }
};

// How far from a ledge's face the axis of a capsule pressed against it stays: a ledge lower
// than the grown radius meets the rounded bottom.
float HeldOff(const CharacterController& cc, float ledge) {
    const float r = cc.radius + cc.skinWidth;
    return ledge < r ? std::sqrt(2.f * r * ledge - ledge * ledge) : r;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string out = std::to_string(lines.size()) + " cases:";
    for (const auto& l : lines) out += "\n  " + l;
    return out;
}

std::string Case(float fps, float speed, float height) {
    std::ostringstream s;
    s << fps << " fps, " << speed << " m/s, ledge " << height << " m";
    return s.str();
}

// ---------------------------------------------------------------- steps

TEST_F(ControllerTest, StepsUpToTheStepOffsetAreClimbedAtEverySpeedAndFrameRateAndHigherOnesNever) {
    struct Row {
        float stepOffset;
        float radius;
        float ledge;
        bool climbs;
    };
    const std::vector<Row> rows = {
        {0.3f, 0.5f, 0.05f, true},  {0.3f, 0.5f, 0.15f, true},  {0.3f, 0.5f, 0.25f, true}, {0.3f, 0.5f, 0.3f, true},
        {0.3f, 0.5f, 0.32f, false}, {0.3f, 0.5f, 0.45f, false}, {0.3f, 0.5f, 0.7f, false}, {0.5f, 0.5f, 0.4f, true},
        {0.5f, 0.5f, 0.5f, true},   {0.5f, 0.5f, 0.53f, false}, {0.3f, 0.4f, 0.25f, true}, {0.3f, 0.4f, 0.35f, false},
    };
    std::vector<std::string> failures;
    for (const Row& row : rows) {
        for (float fps : kFrameRates) {
            for (float speed : kSpeeds) {
                const float dt = 1.f / fps;
                ResetWorld();
                Floor();
                Box("Ledge", {0, row.ledge * 0.5f, 12}, {10, row.ledge, 20});  // its face at z = 2
                auto& cc = Player({0, 0, 0}, row.stepOffset, row.radius, row.radius * 4.f);
                const int frames = static_cast<int>(std::ceil((3.5f / speed + 0.5f) * fps));
                for (int i = 0; i < frames; ++i) Frame(cc, {0, 0, speed}, dt);
                const glm::vec3 feet = Feet(cc);
                const bool held = std::abs(feet.z - (2.f - HeldOff(cc, row.ledge))) < 2e-3f && std::abs(feet.y) < 3e-3f;
                const bool climbed = feet.z > 3.f && std::abs(feet.y - row.ledge) < 3e-3f;
                if (row.climbs ? !climbed : !held) {
                    std::ostringstream s;
                    s << Case(fps, speed, row.ledge) << ", step offset " << row.stepOffset << ", radius " << row.radius
                      << ": feet at y " << feet.y << ", z " << feet.z;
                    failures.push_back(s.str());
                }
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << Lines(failures);
}

// ---------------------------------------------------------------- faces that hold the player

// Pushed straight into a wall, a ledge too high to step onto or a slope too steep to walk up, or
// standing still against one afterwards, the player does not move at all: no back-and-forth at
// a ledge that meets the rounded bottom of the capsule.
TEST_F(ControllerTest, APlayerPushingIntoAFaceOrStandingAgainstItDoesNotMove) {
    struct Row {
        float ledge;  // height of a box ledge whose face is at z = 2, or 0 for a slope
        float slope;  // degrees, rising towards +z from z = 2
    };
    const std::vector<Row> rows = {{0.32f, 0}, {0.35f, 0}, {0.45f, 0}, {0.55f, 0}, {0.57f, 0},
                                   {0.7f, 0},  {3.f, 0},   {0, 50.f},  {0, 60.f},  {0, 80.f}};
    std::vector<std::string> failures;
    for (const Row& row : rows) {
        for (float fps : kFrameRates) {
            for (float speed : {0.5f, 3.f, 8.f}) {
                const float dt = 1.f / fps;
                ResetWorld();
                Floor();
                if (row.ledge > 0) {
                    Box("Ledge", {0, row.ledge * 0.5f, 12}, {10, row.ledge, 20});
                } else {
                    // A slab tilted about its lower front edge, which sits at z = 2 on the floor.
                    const float a = row.slope * engine::Deg2Rad;
                    const glm::vec3 centre{0, 5.f * std::sin(a) - 0.5f * std::cos(a),
                                           2.f + 5.f * std::cos(a) + 0.5f * std::sin(a)};
                    Box("Slope", centre, {10, 1, 10}, {-row.slope, 0, 0});
                }
                auto& cc = Player({0, 0, 1.2f});
                for (int i = 0; i < 2 * static_cast<int>(fps); ++i) Frame(cc, {0, 0, speed}, dt);
                float pushing = 0, standing = 0;
                for (int i = 0; i < static_cast<int>(fps); ++i) {
                    const glm::vec3 before = cc.GetTransform().Position();
                    Frame(cc, {0, 0, speed}, dt);
                    pushing = std::max(pushing, glm::length(cc.GetTransform().Position() - before));
                }
                for (int i = 0; i < static_cast<int>(fps); ++i) {
                    const glm::vec3 before = cc.GetTransform().Position();
                    Frame(cc, {0, 0, 0}, dt);
                    standing = std::max(standing, glm::length(cc.GetTransform().Position() - before));
                }
                const glm::vec3 feet = Feet(cc);
                const bool held = row.ledge > 0 ? std::abs(feet.z - (2.f - HeldOff(cc, row.ledge))) < 2e-3f &&
                                                      std::abs(feet.y) < 3e-3f
                                                : feet.z < 2.f && std::abs(feet.y) < 3e-3f;
                if (pushing > 0 || standing > 0 || !held) {
                    std::ostringstream s;
                    s << Case(fps, speed, row.ledge) << ", slope " << row.slope << ": moves up to " << pushing * 1000
                      << " mm a frame pushing, " << standing * 1000 << " mm standing; feet at y " << feet.y << ", z "
                      << feet.z;
                    failures.push_back(s.str());
                }
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << Lines(failures);
}

// ---------------------------------------------------------------- slopes

// A slope a little steeper than the limit: the stick move alone neither climbs it nor turns
// into a creep whose speed depends on the frame rate.
TEST_F(ControllerTest, OnASlopeJustSteeperThanTheLimitTheStickMoveDoesTheSameAtEveryFrameRate) {
    for (float angle : {47.f, 55.f, 65.f}) {
        std::vector<float> speeds;
        for (float fps : kFrameRates) {
            const float dt = 1.f / fps;
            ResetWorld();
            // Falls towards +z; the player stands half way up it.
            Box("Slope", {0, 0, 0}, {10, 1, 30}, {angle, 0, 0});
            const float top = 0.5f / std::cos(angle * engine::Deg2Rad);
            auto& cc = Player({0, top + 0.5f, 0});
            for (int i = 0; i < static_cast<int>(fps) / 2; ++i) Frame(cc, {0, 0, 0}, dt);
            const glm::vec3 start = cc.GetTransform().Position();
            for (int i = 0; i < static_cast<int>(fps); ++i) Frame(cc, {0, 0, 0}, dt);
            speeds.push_back(glm::length(cc.GetTransform().Position() - start));
        }
        std::ostringstream s;
        s << angle << " degrees: " << speeds[0] << ", " << speeds[1] << ", " << speeds[2] << " m/s at 30, 60, 144 fps";
        SCOPED_TRACE(s.str());
        const float most = *std::max_element(speeds.begin(), speeds.end());
        const float least = *std::min_element(speeds.begin(), speeds.end());
        EXPECT_LE(most - least, 0.1f * most + 1e-4f);
        EXPECT_EQ(most, 0.f) << "the push holds on it";
    }
}

// A face steeper than any slope a push holds on is slid down, so a falling player does not hang
// on it (beside a floor the same face holds a standing player still, as the table above shows).
TEST_F(ControllerTest, AFallingPlayerSlidesDownAFaceTooSteepToHoldOn) {
    for (float fps : kFrameRates) {
        SCOPED_TRACE(testing::Message() << fps << " fps");
        const float dt = 1.f / fps;
        ResetWorld();
        Floor();
        // 80 degrees, leaning back from the player, its foot at z = 2 on the floor.
        const float a = 80.f * engine::Deg2Rad;
        Box("Face", {0, 10.f * std::sin(a) - 0.5f * std::cos(a), 2.f + 10.f * std::cos(a) + 0.5f * std::sin(a)},
            {10, 1, 20}, {-80.f, 0, 0});
        const float height = 6.f;
        auto& cc = Player({0, height, 2.f + height / std::tan(a) - 0.5f});
        cc.Move({0, 0, 1.f});  // against the face
        const float start = Feet(cc).y;
        for (int i = 0; i < static_cast<int>(fps); ++i) {
            Step(dt);
            cc.Move({0, -5.f * dt, 0});
        }
        EXPECT_LT(Feet(cc).y, start - 3.f) << "slid down";
        EXPECT_GT(Feet(cc).y, 0.f);
    }
}

// A push down on the rim of a ledge higher than the step offset, the axis beyond the rim, slides
// the capsule off onto the floor below; on the rim of a step it holds the capsule still.
TEST_F(ControllerTest, APushDownOnTheRimOfAHighLedgeSlidesOffAndOnAStepsRimHolds) {
    struct Row {
        float ledge;
        float past;  // how far the capsule's axis is beyond the rim, m
        bool holds;
    };
    const std::vector<Row> rows = {{1.f, 0.1f, false},  {1.f, 0.3f, false}, {1.f, 0.5f, false},  {0.6f, 0.2f, false},
                                   {0.6f, 0.5f, false}, {0.2f, 0.3f, true}, {0.29f, 0.45f, true}};
    std::vector<std::string> failures;
    for (const Row& row : rows) {
        for (float fps : kFrameRates) {
            const float dt = 1.f / fps;
            ResetWorld();
            Floor();
            Box("Ledge", {0, row.ledge * 0.5f, -10}, {10, row.ledge, 20});  // its rim at z = 0
            auto& cc = Player({0, row.ledge + 0.3f, row.past});
            for (int i = 0; i < static_cast<int>(fps); ++i) Frame(cc, {0, 0, 0}, dt);
            const glm::vec3 settled = Feet(cc);
            for (int i = 0; i < static_cast<int>(fps) * 2; ++i) Frame(cc, {0, 0, 0}, dt);
            const glm::vec3 f = Feet(cc);
            const bool ok = row.holds
                                ? f == settled && std::abs(f.z - row.past) < 1e-3f && cc.isGrounded()
                                : std::abs(f.y) < 3e-3f && f.z > cc.radius + cc.skinWidth - 0.01f && cc.isGrounded();
            if (!ok) {
                std::ostringstream s;
                s << fps << " fps, ledge " << row.ledge << " m, axis " << row.past << " m beyond: feet at y " << f.y
                  << ", z " << f.z << ", grounded " << cc.isGrounded();
                failures.push_back(s.str());
            }
        }
    }
    EXPECT_TRUE(failures.empty()) << Lines(failures);
}

}  // namespace
