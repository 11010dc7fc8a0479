/*
 * Checks the draws of Random: their ranges, their repeatability by seed, and the script of values
 * that can take the generator's place. Range on ints leaves the upper end out, while Range on
 * floats can return both ends. Scripted numbers are used first, one for each component a draw
 * needs, and the seeded sequence goes on once they have run out.
 */
#include "engine/core/random.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

constexpr int kDraws = 100000;

TEST(Random, IntRangeExcludesTheUpperEndAndReachesEveryOther) {
    struct Row {
        int a, b;
    };
    const std::vector<Row> rows = {{0, 2}, {-3, 4}, {10, 11}, {-5, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "Range(" << row.a << ", " << row.b << ")");
        Random random(7);
        std::set<int> seen;
        // At most seven values are possible in these rows, so 2000 draws have a negligible chance
        // of missing one, and the seed makes the outcome repeatable. For (-3, 4) the set must hold
        // 4 - (-3) = 7 values.
        for (int i = 0; i < 2000; ++i) {
            const int v = random.Range(row.a, row.b);
            ASSERT_GE(v, row.a);
            ASSERT_LT(v, row.b);
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(row.b - row.a));
    }
}

TEST(Random, IntRangeGivesTheLowEndWhenEmptyOrReversed) {
    Random random;
    EXPECT_EQ(random.Range(5, 5), 5);
    EXPECT_EQ(random.Range(5, 2), 5);
}

TEST(Random, IntRangeCoversTheWholeIntSpan) {
    Random random(3);
    const int lo = std::numeric_limits<int>::min();
    const int hi = std::numeric_limits<int>::max();
    bool negative = false, positive = false;
    for (int i = 0; i < 1000; ++i) {
        // hi - lo is 2^32 - 1, which overflows int, so the width has to be worked out in a wider
        // or unsigned type.
        const int v = random.Range(lo, hi);
        ASSERT_LT(v, hi);
        negative |= v < 0;
        positive |= v > 0;
    }
    EXPECT_TRUE(negative && positive);
}

TEST(Random, FloatRangeStaysBetweenTheEndsInEitherOrder) {
    struct Row {
        float a, b;
    };
    // Includes reversed and equal ends, and a pair whose difference overflows float to infinity,
    // where a plain a + (b - a) * t would break down.
    const std::vector<Row> rows = {
        {0, 1}, {-2.5f, 7},   {5, -5},
        {3, 3}, {0.1f, 0.7f}, {-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "Range(" << row.a << ", " << row.b << ")");
        Random random(11);
        const float lo = std::min(row.a, row.b), hi = std::max(row.a, row.b);
        for (int i = 0; i < kDraws; ++i) {
            const float v = random.Range(row.a, row.b);
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
        }
    }
}

TEST(Random, FloatEndsAreReachable) {
    // A draw is one of 2^24 evenly spaced steps, so each end comes about once in 2^24 draws;
    // seed 95 gives both within its first million, which keeps the test quick.
    Random random(95);
    bool low = false, high = false;
    for (int i = 0; i < 1000000 && !(low && high); ++i) {
        const float v = random.Range(-2.5f, 7.f);
        low |= v == -2.5f;
        high |= v == 7.f;
    }
    EXPECT_TRUE(low);
    EXPECT_TRUE(high);
}

TEST(Random, ValueStaysInZeroToOne) {
    Random random;
    float lo = 1, hi = 0;
    for (int i = 0; i < kDraws; ++i) {
        const float v = random.Value();
        ASSERT_GE(v, 0.f);
        ASSERT_LE(v, 1.f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // With 100000 even draws the smallest is expected near 0.00001, so a bound of 0.001 leaves
    // ample room.
    EXPECT_LT(lo, 1e-3f);
    EXPECT_GT(hi, 1 - 1e-3f);
}

TEST(Random, OneSeedGivesOneSequence) {
    Random a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        // Different kinds of draw are mixed, so the two generators must stay in step across all of
        // them.
        const int va = a.Range(0, 1000000);
        ASSERT_EQ(va, b.Range(0, 1000000));
        ASSERT_EQ(a.Value(), b.Value());
        ASSERT_EQ(a.OnUnitSphere(), b.OnUnitSphere());
        differs |= va != c.Range(0, 1000000);
    }
    EXPECT_TRUE(differs);

    // Seeding again restarts the sequence from its beginning, whatever was drawn before.
    a.Seed(42);
    Random fresh(42);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Value(), fresh.Value());
}

TEST(Random, VectorsLieInsideOrOnTheUnitShapes) {
    Random random(5);
    for (int i = 0; i < kDraws / 10; ++i) {
        // The small allowance covers float rounding in the length.
        ASSERT_LE(glm::length(random.InsideUnitCircle()), 1.f + 1e-6f);
        ASSERT_LE(glm::length(random.InsideUnitSphere()), 1.f + 1e-6f);
        ASSERT_NEAR(glm::length(random.OnUnitSphere()), 1.f, 1e-5f);
    }
}

TEST(Random, ScriptedValuesComeFirstThenTheGeneratorResumes) {
    Random scripted(99), plain(99);
    scripted.Script({2.9, -1.7, 0.25, 7.0});
    EXPECT_EQ(scripted.ScriptedLeft(), 4u);
    // 2.9 becomes 2 and, below, -1.7 becomes -1: the cut is toward zero, where rounding down would
    // give -2.
    EXPECT_EQ(scripted.Range(0, 10), 2);   // truncated, as is
    EXPECT_EQ(scripted.Range(0, 10), -1);  // even outside the range
    EXPECT_EQ(scripted.Value(), 0.25f);
    EXPECT_EQ(scripted.Range(0.f, 1.f), 7.f);  // a float draw returns the value as is
    EXPECT_EQ(scripted.ScriptedLeft(), 0u);
    // The script used no generator draws, so the sequence picks up where a fresh one starts.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(scripted.Value(), plain.Value());
}

TEST(Random, ScriptFeedsVectorComponentsAndAppends) {
    Random random;
    random.Script(std::vector<double>{0.5, -0.5});
    // A second call adds to the queue, 2 + 4 = 6. The three vectors below then take two, three and
    // the last one.
    random.Script({0.1, 0.2, 0.3, 0.9});
    EXPECT_EQ(random.ScriptedLeft(), 6u);
    EXPECT_EQ(random.InsideUnitCircle(), glm::vec2(0.5f, -0.5f));
    EXPECT_EQ(random.InsideUnitSphere(), glm::vec3(0.1f, 0.2f, 0.3f));
    // The missing components are 0 and the result is not normalized, so its length is 0.9.
    EXPECT_EQ(random.OnUnitSphere(), glm::vec3(0.9f, 0.f, 0.f));  // the script ran short
    EXPECT_EQ(random.ScriptedLeft(), 0u);
}

TEST(Random, ClearScriptDropsWhatIsQueued) {
    Random random(8), plain(8);
    random.Script({1, 2, 3});
    EXPECT_EQ(random.Range(0, 100), 1);
    random.ClearScript();
    EXPECT_EQ(random.ScriptedLeft(), 0u);
    // The scripted draw did not advance the generator, so this matches the first draw of a fresh
    // one.
    EXPECT_EQ(random.Range(0, 100), plain.Range(0, 100));
}

TEST(Random, ScriptedIntDrawsSaturate) {
    Random random;
    // Converting these to int directly is undefined in C++, so the draw has to clamp to the int
    // limits and turn NaN into 0.
    random.Script({1e12, -1e12, std::nan("")});
    EXPECT_EQ(random.Range(0, 1), std::numeric_limits<int>::max());
    EXPECT_EQ(random.Range(0, 1), std::numeric_limits<int>::min());
    EXPECT_EQ(random.Range(0, 1), 0);
}

}  // namespace
}  // namespace engine
