/*
 * Pins down the numeric rules of the engine's math: Euler conventions, rotations, interpolation,
 * angle wrapping, rounding, damping, vector helpers and number text. Many cases are tables of
 * input and expected output, with a trace message that names the failing row. Rotations are
 * compared by the angle between them and computed vectors within a tolerance, while exact equality
 * is kept for results that must land on a value, such as a clamped end. Much of the input sits on
 * an edge: NaN, infinity, zero length, exact halves and pitch at 90 degrees.
 */
#include "engine/core/math.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// Meant for values of about unit size: near 1 this is some 84 float steps.
constexpr float kTol = 1e-5f;

void ExpectVecNear(glm::vec3 actual, glm::vec3 expected, float tol = kTol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

// q and −q are the same rotation.
void ExpectSameRotation(glm::quat a, glm::quat b, float tolDegrees = 1e-3f) { EXPECT_LT(Angle(a, b), tolDegrees); }

// One NaN component is enough to spoil the whole rotation, so all four are looked at.
bool HasNaN(glm::quat q) { return std::isnan(q.w) || std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z); }

TEST(MathEuler, RotatesAxesAsTheEngineConventionSays) {
    struct Row {
        glm::vec3 euler;
        glm::vec3 input;
        glm::vec3 expected;
    };
    // Angles are in degrees, with pitch in x, yaw in y and roll in z. The vectors are unit axes,
    // so a wrong sign or a swapped axis is off by at least 1, far beyond the tolerance.
    const std::vector<Row> rows = {
        {{0, 90, 0}, {0, 0, 1}, {1, 0, 0}},   // yaw right: forward turns to +x
        {{90, 0, 0}, {0, 0, 1}, {0, -1, 0}},  // pitch down: forward turns to −y
        {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},   // roll: right turns to +y
        {{0, -90, 0}, {0, 0, 1}, {-1, 0, 0}},
        {{0, 180, 0}, {0, 0, 1}, {0, 0, -1}},
        {{-90, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        // The order shows: right, rolled 90 → +y, pitched 90 → +z, then yawed 90 → +x.
        {{90, 90, 90}, {1, 0, 0}, {1, 0, 0}},
        {{90, 0, 90}, {1, 0, 0}, {0, 0, 1}},
        // Forward: roll keeps it, pitch 90 takes it to −y, and yaw keeps −y.
        {{90, 45, 30}, {0, 0, 1}, {0, -1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "euler " << row.euler.x << "," << row.euler.y << "," << row.euler.z);
        ExpectVecNear(Rotate(Euler(row.euler), row.input), row.expected);
    }
}

TEST(MathEuler, IsYawTimesPitchTimesRoll) {
    const glm::vec3 e(20, 35, 50);
    // The rightmost factor acts on a vector first: roll about z, then pitch about x, then yaw
    // about y.
    const glm::quat expected = AngleAxis(e.y, {0, 1, 0}) * AngleAxis(e.x, {1, 0, 0}) * AngleAxis(e.z, {0, 0, 1});
    ExpectSameRotation(Euler(e), expected);
}

TEST(MathEuler, ReadsBackInZeroTo360) {
    struct Row {
        glm::vec3 in;
        glm::vec3 out;
    };
    // Angles come back in [0, 360), so -10 reads as 350, 370 as 10 and 720 as 0. The pitches here
    // stay within 90 degrees of level, where the triple read back is the wrapped input; beyond
    // that a different triple can describe the same rotation.
    const std::vector<Row> rows = {
        {{0, 0, 0}, {0, 0, 0}},           {{-10, 0, 0}, {350, 0, 0}},         {{0, -90, 0}, {0, 270, 0}},
        {{0, 0, -45}, {0, 0, 315}},       {{30, 60, 90}, {30, 60, 90}},       {{10, 370, 720}, {10, 10, 0}},
        {{45, 200, 300}, {45, 200, 300}}, {{-80, -170, -5}, {280, 190, 355}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "euler " << row.in.x << "," << row.in.y << "," << row.in.z);
        const glm::vec3 back = EulerAngles(Euler(row.in));
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(back[i], 0.f);
            // 360 itself is excluded. A tiny negative angle plus 360 can round to exactly 360, so
            // wrapping by a simple addition would break this.
            EXPECT_LT(back[i], 360.f);
        }
        ExpectVecNear(back, row.out, 1e-3f);
    }
}

TEST(MathEuler, RoundTripsEveryRotationIncludingGimbalLock) {
    // The grid holds 25 * 13 * 9 = 2925 rotations and includes pitch -90 and 90, where yaw and
    // roll turn about the same axis and no single triple is the right answer.
    for (float x = -180; x <= 180; x += 15)
        for (float y = -180; y <= 180; y += 30)
            for (float z = -180; z <= 180; z += 45) {
                SCOPED_TRACE(testing::Message() << x << "," << y << "," << z);
                const glm::quat q = Euler({x, y, z});
                const glm::vec3 back = EulerAngles(q);
                for (int i = 0; i < 3; ++i) {
                    ASSERT_GE(back[i], 0.f);
                    ASSERT_LT(back[i], 360.f);
                }
                // The angles may differ from the input, so what is compared is the rotation they
                // rebuild. The wider limit of 0.05 degrees leaves room for precision lost near the
                // lock.
                ExpectSameRotation(Euler(back), q, 0.05f);
            }
}

TEST(MathRotation, LookRotationPointsForwardAndKeepsUp) {
    const glm::vec3 dir = Normalize(glm::vec3(1, 0.5f, 2));
    const glm::quat q = LookRotation(dir);
    ExpectVecNear(Rotate(q, {0, 0, 1}), dir);
    EXPECT_NEAR(Rotate(q, {1, 0, 0}).y, 0.f, kTol);  // no roll: right stays level
    // Rules out the upside-down solution, in which right is level as well.
    EXPECT_GT(Rotate(q, {0, 1, 0}).y, 0.f);
    ExpectSameRotation(LookRotation({1, 0, 0}), Euler({0, 90, 0}));
}

TEST(MathRotation, LookRotationStaysValidWhenParallelToUpOrZero) {
    struct Row {
        glm::vec3 forward;
        glm::vec3 up;
    };
    // In each row the cross product of forward and up is zero, since they are parallel, opposite
    // or up has no length. Up then cannot settle the roll, and normalising that product would
    // divide by zero. The forward of length 3 also shows that the input need not be a unit vector.
    const std::vector<Row> rows = {
        {{0, 1, 0}, {0, 1, 0}},  {{0, -1, 0}, {0, 1, 0}}, {{0, 3, 0}, {0, 1, 0}},
        {{0, 0, -1}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 0}},  {{0, 0, 1}, {0, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "forward " << row.forward.x << "," << row.forward.y << "," << row.forward.z);
        const glm::quat q = LookRotation(row.forward, row.up);
        ASSERT_FALSE(HasNaN(q));
        EXPECT_NEAR(glm::length(q), 1.f, kTol);
        // Forward alone is checked, because the roll is open in these rows.
        ExpectVecNear(Rotate(q, {0, 0, 1}), Normalize(row.forward));
    }
    const glm::quat zero = LookRotation({0, 0, 0});
    ASSERT_FALSE(HasNaN(zero));
    // With no direction to look in, the result is the identity.
    ExpectSameRotation(zero, glm::identity<glm::quat>());
}

TEST(MathRotation, AnglesBetweenRotationsAndVectors) {
    EXPECT_NEAR(Angle(Euler({0, 0, 0}), Euler({0, 90, 0})), 90.f, 1e-3f);
    // The short way through zero counts: 20 degrees, not 340.
    EXPECT_NEAR(Angle(Euler({0, 10, 0}), Euler({0, 350, 0})), 20.f, 1e-3f);
    // The dot product of these two is -1, so its sign must be ignored; otherwise they would seem a
    // full turn apart.
    EXPECT_NEAR(Angle(Euler({0, 30, 0}), -Euler({0, 30, 0})), 0.f, 1e-3f);
    EXPECT_NEAR(Angle(glm::vec3(1, 0, 0), glm::vec3(0, 0, 1)), 90.f, 1e-4f);
    EXPECT_NEAR(Angle(glm::vec3(1, 0, 0), glm::vec3(-2, 0, 0)), 180.f, 1e-4f);
    // A zero vector has no direction; the angle is then 0 rather than NaN.
    EXPECT_EQ(Angle(glm::vec3(0, 0, 0), glm::vec3(1, 0, 0)), 0.f);
    // Positive the way AngleAxis turns: +90 about y takes forward to right.
    EXPECT_NEAR(SignedAngle({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), 90.f, 1e-4f);
    EXPECT_NEAR(SignedAngle({1, 0, 0}, {0, 0, 1}, {0, 1, 0}), -90.f, 1e-4f);
    // The axis has length 2 and must be normalised, or the result would not be a pure rotation.
    ExpectVecNear(Rotate(AngleAxis(90, {0, 2, 0}), {0, 0, 1}), {1, 0, 0});
    ExpectSameRotation(AngleAxis(45, {0, 0, 0}), glm::identity<glm::quat>());
    // Opposite vectors leave the turning axis open, since any axis across them will do, so the
    // test checks just where forward ends up.
    ExpectVecNear(Rotate(FromToRotation({0, 0, 1}, {0, 0, -1}), {0, 0, 1}), {0, 0, -1});
}

TEST(MathRotation, SlerpClampsAndRotateTowardsStopsAtTarget) {
    const glm::quat a = Euler({0, 0, 0});
    const glm::quat b = Euler({0, 90, 0});
    ExpectSameRotation(Slerp(a, b, 0.5f), Euler({0, 45, 0}));
    ExpectSameRotation(Slerp(a, b, 2.f), b);
    ExpectSameRotation(Slerp(a, b, -1.f), a);
    // 90 * 1.5 = 135: the unclamped form carries on past b at the same rate.
    ExpectSameRotation(SlerpUnclamped(a, b, 1.5f), Euler({0, 135, 0}));
    ExpectSameRotation(RotateTowards(a, b, 30.f), Euler({0, 30, 0}));
    // A step of 200 exceeds the 90 degrees that are left, so it ends on b.
    ExpectSameRotation(RotateTowards(a, b, 200.f), b);
}

TEST(MathScalar, LerpFamiliesClampOrNot) {
    EXPECT_FLOAT_EQ(Lerp(2, 4, 0.5f), 3.f);
    EXPECT_FLOAT_EQ(Lerp(2, 4, 2.f), 4.f);
    // 2 + (4 - 2) * 2 = 6, past the end where the clamped form above stops at 4.
    EXPECT_FLOAT_EQ(LerpUnclamped(2, 4, 2.f), 6.f);
    EXPECT_EQ(Lerp(glm::vec3(0), glm::vec3(2), -1.f), glm::vec3(0));
    EXPECT_EQ(LerpUnclamped(glm::vec2(0), glm::vec2(2), 1.5f), glm::vec2(3));
    EXPECT_EQ(Lerp(black, white, 0.5f), Color(0.5f, 0.5f, 0.5f, 1.f));
    EXPECT_FLOAT_EQ(InverseLerp(2, 4, 3), 0.5f);
    EXPECT_FLOAT_EQ(InverseLerp(2, 4, 9), 1.f);
    // Equal ends leave a range of zero to divide by; the answer is 0, not NaN.
    EXPECT_FLOAT_EQ(InverseLerp(3, 3, 3), 0.f);
    EXPECT_FLOAT_EQ(SmoothStep(0, 10, 0.5f), 5.f);
    EXPECT_FLOAT_EQ(SmoothStep(0, 10, 1.5f), 10.f);
    EXPECT_EQ(Clamp(5, 0, 3), 3);
    EXPECT_FLOAT_EQ(Clamp(-1.f, 0.f, 3.f), 0.f);
    EXPECT_FLOAT_EQ(Clamp01(0.25f), 0.25f);
    EXPECT_EQ(clear.a, 0.f);
}

TEST(MathScalar, Clamp01OfNaNAndInfinitiesStaysInRange) {
    // Comparisons with NaN are false, so the way a clamp is written decides whether NaN slips
    // through. Here it must become 0.
    EXPECT_EQ(Clamp01(std::numeric_limits<float>::quiet_NaN()), 0.f);
    EXPECT_EQ(Clamp01(std::numeric_limits<float>::infinity()), 1.f);
    EXPECT_EQ(Clamp01(-std::numeric_limits<float>::infinity()), 0.f);
    EXPECT_EQ(Clamp01(1.5f), 1.f);
    EXPECT_EQ(Clamp01(-0.5f), 0.f);
}

TEST(MathScalar, AnglesWrap) {
    struct Row {
        float a, b, delta;
    };
    // Differences lie in (-180, 180], so a half turn is +180 from either side: 180 to 0 gives 180,
    // not -180. From 350 to 10 the short way crosses zero and gives 20.
    const std::vector<Row> rows = {
        {0, 90, 90},   {0, 270, -90},  {350, 10, 20}, {10, 350, -20}, {0, 180, 180},
        {180, 0, 180}, {0, -180, 180}, {720, 0, 0},   {-30, 30, 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " -> " << row.b);
        const float d = DeltaAngle(row.a, row.b);
        EXPECT_GT(d, -180.f);
        EXPECT_LE(d, 180.f);
        EXPECT_NEAR(d, row.delta, 1e-4f);
    }
    // 350 + 20 * 0.5 = 360: the path is the short one, but the result is not wrapped back to 0.
    EXPECT_NEAR(LerpAngle(350, 10, 0.5f), 360.f, 1e-4f);
    EXPECT_NEAR(MoveTowardsAngle(350, 10, 5), 355.f, 1e-4f);
    // Once the step covers the 20 degrees left, the target is returned as given: 10, not 370.
    EXPECT_NEAR(MoveTowardsAngle(350, 10, 50), 10.f, 1e-4f);
    EXPECT_FLOAT_EQ(Repeat(7.5f, 5), 2.5f);
    EXPECT_FLOAT_EQ(Repeat(-1, 5), 4.f);
    // -1e-8 + 360 rounds to 360 in float, which lies outside the half-open range; the result must
    // stay below it.
    EXPECT_LT(Repeat(-1e-8f, 360), 360.f);
    // 7 is 2 past the turning point at 5, so the value has come back to 5 - 2 = 3.
    EXPECT_FLOAT_EQ(PingPong(7, 5), 3.f);
    EXPECT_FLOAT_EQ(PingPong(3, 5), 3.f);
}

TEST(MathScalar, MoveTowardsStopsAtTarget) {
    EXPECT_FLOAT_EQ(MoveTowards(0, 10, 3), 3.f);
    EXPECT_FLOAT_EQ(MoveTowards(0, -10, 3), -3.f);
    // The gap of 1 is smaller than the step of 3, so the move lands on the target instead of
    // passing it.
    EXPECT_FLOAT_EQ(MoveTowards(9, 10, 3), 10.f);
    ExpectVecNear(MoveTowards(glm::vec3(0), glm::vec3(0, 0, 10), 4), {0, 0, 4});
    EXPECT_EQ(MoveTowards(glm::vec3(0), glm::vec3(0, 0, 1), 4), glm::vec3(0, 0, 1));
}

TEST(MathScalar, ApproximatelyEdges) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Row {
        float a, b;
        bool equal;
    };
    // The tolerance grows with the operands, so 1e-30 and 2e-30 differ although both are tiny;
    // next to zero a small fixed floor takes over. The difference of two infinities is NaN, and no
    // comparison with NaN holds, so even equal infinities come out as not equal.
    const std::vector<Row> rows = {
        {0, 0, true},
        {1, 1, true},
        {1, 1 + 1e-7f, true},
        {1, 1.00001f, false},
        {1e6f, 1e6f + 0.5f, true},  // tolerance scales: 1e-6 · 1e6 = 1
        {1e6f, 1e6f + 1.5f, false},
        {0, 7 * tiny, true},  // below 8 · the smallest positive float
        {0, 8 * tiny, false},
        {-0.f, 0.f, true},
        {1e-30f, 2e-30f, false},
        {std::numeric_limits<float>::quiet_NaN(), 0, false},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " vs " << row.b);
        EXPECT_EQ(Approximately(row.a, row.b), row.equal);
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(Approximately(row.b, row.a), row.equal);
    }
}

TEST(MathScalar, RoundingHalfToEven) {
    struct Row {
        float in;
        float out;
    };
    // 0.49999997 is the largest float below 0.5: adding 0.5 and taking the floor would give 1,
    // because the sum rounds up. 8388609 is 2^23 + 1, where floats are whole numbers already, and
    // adding 0.5 would round to 8388610.
    const std::vector<Row> rows = {
        {0.5f, 0},   {1.5f, 2},        {2.5f, 2}, {3.5f, 4},   {-0.5f, -0.f},          {-1.5f, -2},
        {-2.5f, -2}, {0.49999997f, 0}, {2.6f, 3}, {-2.6f, -3}, {8388609.f, 8388609.f}, {0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.in);
        const float r = RoundHalfEven(row.in);
        EXPECT_EQ(r, row.out);
        // -0 and 0 compare equal, so the sign bit needs a check of its own: -0.5 must round to -0.
        EXPECT_EQ(std::signbit(r), std::signbit(row.out));
        EXPECT_EQ(RoundToInt(row.in), static_cast<int>(row.out));
    }
    EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<float>::quiet_NaN())));
}

TEST(MathScalar, IntConversionsSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int maxInt = std::numeric_limits<int>::max();
    const int minInt = std::numeric_limits<int>::min();
    // Converting a NaN or an out-of-range float to int is undefined in C++, so these functions
    // must handle such input before the cast: NaN becomes 0, and the rest stops at the nearest int
    // limit.
    EXPECT_EQ(RoundToInt(nan), 0);
    EXPECT_EQ(FloorToInt(nan), 0);
    EXPECT_EQ(CeilToInt(nan), 0);
    EXPECT_EQ(RoundToInt(inf), maxInt);
    EXPECT_EQ(RoundToInt(-inf), minInt);
    EXPECT_EQ(FloorToInt(3e9f), maxInt);
    EXPECT_EQ(CeilToInt(-3e9f), minInt);
    EXPECT_EQ(FloorToInt(-1.5f), -2);
    EXPECT_EQ(CeilToInt(-1.5f), -1);
    EXPECT_EQ(CeilToInt(1.2f), 2);
    // 2147483520 is 2^31 - 128, the largest float that fits in an int; it must pass through and
    // not be clamped.
    EXPECT_EQ(FloorToInt(2147483520.f), 2147483520);
    EXPECT_EQ(Sign(0.f), 1.f);
    // Sign has no zero result; both zeros count as positive.
    EXPECT_EQ(Sign(-0.f), 1.f);
    EXPECT_EQ(Sign(-2.f), -1.f);
}

TEST(MathSmoothDamp, ConvergesWithoutOvershoot) {
    struct Row {
        float from, to, smoothTime, maxSpeed, dt;
    };
    const float noLimit = std::numeric_limits<float>::infinity();
    const std::vector<Row> rows = {
        {0, 10, 0.3f, noLimit, 1.f / 60}, {10, -5, 0.1f, noLimit, 1.f / 30}, {0, 1, 0.f, noLimit, 0.02f},
        {0, 100, 0.5f, 20.f, 0.02f},      {0, 10, 0.3f, noLimit, 0.5f},  // a long frame
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to << " smooth " << row.smoothTime);
        float x = row.from;
        float velocity = 0;
        // Multiplying by the direction lets one pair of checks serve rising and falling rows: (x -
        // to) * dir is negative short of the target and positive beyond it.
        const float dir = Sign(row.to - row.from);
        float previous = x;
        for (int i = 0; i < 2000; ++i) {
            // velocity is read and updated by the call, so the same variable has to be carried
            // from step to step.
            x = SmoothDamp(x, row.to, velocity, row.smoothTime, row.maxSpeed, row.dt);
            ASSERT_LE((x - row.to) * dir, 0.f) << "overshoot at step " << i;
            ASSERT_GE((x - previous) * dir, 0.f) << "moved back at step " << i;
            if (row.maxSpeed < noLimit) {
                // With a top speed of 20 and frames of 0.02 a step may cover 0.4; the factor 1.001
                // allows for float rounding.
                ASSERT_LE(std::fabs(x - previous), row.maxSpeed * row.dt * 1.001f);
            }
            previous = x;
        }
        EXPECT_NEAR(x, row.to, 1e-3f);
    }
}

TEST(MathSmoothDamp, VectorConvergesWithoutOvershootAndZeroFrameHolds) {
    const glm::vec3 target(3, -2, 5);
    glm::vec3 x(0);
    glm::vec3 velocity(0);
    for (int i = 0; i < 600; ++i) {
        x = SmoothDamp(x, target, velocity, 0.25f, std::numeric_limits<float>::infinity(), 1.f / 60);
        // The start is the origin, so target is also the direction of travel, and a positive dot
        // product means that x has gone beyond it.
        ASSERT_LE(glm::dot(x - target, target), 1e-4f) << "overshoot at step " << i;
    }
    ExpectVecNear(x, target, 1e-3f);

    float v = 2.f;
    // A frame of zero length must change neither the position nor the stored velocity; a speed
    // worked out by dividing by it would be NaN or infinite.
    EXPECT_EQ(SmoothDamp(1.f, 5.f, v, 0.3f, 10.f, 0.f), 1.f);
    EXPECT_EQ(v, 2.f);
}

TEST(MathVector, NormalizeGivesZeroBelowTinyLength) {
    // The cut-off lies between the 9e-6 used here and the 2e-5 below, which still gives a unit
    // vector.
    EXPECT_EQ(Normalize(glm::vec3(0, 0, 9e-6f)), glm::vec3(0));
    EXPECT_EQ(Normalize(glm::vec3(0)), glm::vec3(0));
    ExpectVecNear(Normalize(glm::vec3(0, 0, 2e-5f)), {0, 0, 1});
    ExpectVecNear(Normalize(glm::vec3(3, 0, 4)), {0.6f, 0, 0.8f});
    EXPECT_EQ(Normalize(glm::vec2(9e-6f, 0)), glm::vec2(0));
    EXPECT_FLOAT_EQ(Magnitude(glm::vec3(3, 0, 4)), 5.f);
    EXPECT_FLOAT_EQ(SqrMagnitude(glm::vec3(3, 0, 4)), 25.f);
    // The normal has length 2 and still removes exactly the y part, so callers need not normalise
    // it.
    ExpectVecNear(ProjectOnPlane({1, 2, 3}, {0, 2, 0}), {1, 0, 3});
    // A zero normal defines no plane, and the vector comes back unchanged.
    ExpectVecNear(ProjectOnPlane({1, 2, 3}, {0, 0, 0}), {1, 2, 3});
    ExpectVecNear(Project({1, 2, 3}, {0, 2, 0}), {0, 2, 0});
    // (3, 0, 4) has length 5 and is scaled down to 1; the vector below has length 0.5 and is left
    // as it is, not stretched.
    ExpectVecNear(ClampMagnitude({3, 0, 4}, 1), {0.6f, 0, 0.8f});
    ExpectVecNear(ClampMagnitude({0.3f, 0, 0.4f}, 1), {0.3f, 0, 0.4f});
}

TEST(MathFormat, Table) {
    struct Row {
        std::string actual;
        std::string expected;
    };
    // The second argument of FormatInt is the least number of digits, not counting the sign: -5
    // with 2 gives -05, and longer numbers are never cut. The smallest long long has no positive
    // counterpart in its type, so negating it to get the digits would overflow.
    const std::vector<Row> rows = {
        {FormatBool(true), "True"},
        {FormatBool(false), "False"},
        {FormatInt(-5, 2), "-05"},
        {FormatInt(5, 2), "05"},
        {FormatInt(123, 2), "123"},
        {FormatInt(0, 0), "0"},
        {FormatInt(7, 0), "7"},
        {FormatInt(-123, 5), "-00123"},
        {FormatInt(std::numeric_limits<long long>::min(), 2), "-9223372036854775808"},
        {FormatFloat(0.2f), "0.2"},
        {FormatFloat(1.f), "1"},
        {FormatFloat(-3.5f), "-3.5"},
        {FormatFloat(1.f / 3.f), "0.33333334"},
        {FormatFloat(100.f), "100"},
        {FormatFloat(std::numeric_limits<float>::quiet_NaN()), "nan"},
        {FormatFixed(3.14159, 2), "3.14"},
        {FormatFixed(2, 2), "2.00"},
        {FormatFixed(1.005, 2), "1.00"},  // 1.005 is just below 1.005 in binary
        {FormatFixed(0.125, 2), "0.12"},  // an exact half goes to even
        {FormatFixed(0.375, 2), "0.38"},
        {FormatFixed(-1.5, 0), "-2"},
        {FormatFixed(12.5, -1), "12"},  // negative decimals count as 0
        {FormatFixed(1234567.891, 1), "1234567.9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(row.actual, row.expected);
    }
}

TEST(MathFormat, FloatTextReadsBackExactly) {
    // The list includes the largest float and the smallest positive one, where too few digits
    // would read back as a different value.
    const std::vector<float> values = {
        0.1f, 0.2f, 1.f / 3.f, 123456.789f, 1e-7f, 3.4028235e38f, std::numeric_limits<float>::denorm_min(), -2.5e-20f};
    for (float v : values) {
        const std::string text = FormatFloat(v);
        SCOPED_TRACE(text);
        float back = 0;
        // from_chars ignores the locale and picks the nearest float, so the comparison can be
        // exact.
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v);
    }
}

TEST(MathFormat, DecimalPointIgnoresLocale) {
    struct CommaDecimals : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes ownership of the facet, so there is no delete to match the new.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    const std::string f = FormatFloat(0.5f);
    const std::string fixed = FormatFixed(2.25, 2);
    // Restored before the checks, so that neither they nor later tests run with decimal commas.
    std::locale::global(previous);
    EXPECT_EQ(f, "0.5");
    EXPECT_EQ(fixed, "2.25");
}

}  // namespace
}  // namespace engine
