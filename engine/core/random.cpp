/*
 * Produces the world's random numbers from a four-word state, unless a queue of scripted values is
 * waiting. Seed fills the state, Next steps it, and Unit and Signed turn its raw bits into floats
 * on which the public draws are built. Public draws look at the script first, and a scripted
 * result leaves the generator state untouched, so the seeded sequence continues where it stood
 * once the queue is empty.
 */
#include "engine/core/random.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

namespace {

// Advances x through the reference, so two calls in a row give Seed two different words from one
// seed.
uint64_t SplitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// k must stay within 1 to 31: a k of 0 would shift by 32, which is undefined for a 32-bit value.
uint32_t Rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// The limits are tested before the cast because converting an out-of-range double or a NaN to int
// is undefined. So -2.7 gives -2 and 3e9 gives 2147483647.
int TruncateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

constexpr float kUnitDivisor = 16777215.f;  // 24-bit draws over 2^24 − 1 reach both 0 and 1

}  // namespace

Random::Random(uint64_t seed) { Seed(seed); }

void Random::Seed(uint64_t seed) {
    uint64_t x = seed;
    const uint64_t a = SplitMix64(x);
    const uint64_t b = SplitMix64(x);
    state_ = {static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(b),
              static_cast<uint32_t>(b >> 32)};
    // An all-zero state would stay zero forever.
    if (state_[0] == 0 && state_[1] == 0 && state_[2] == 0 && state_[3] == 0) state_[0] = 1;
}

uint32_t Random::Next() {
    const uint32_t result = Rotl(state_[1] * 5u, 7) * 9u;
    // Taken before state_[1] changes; the order of the updates below is part of the algorithm, and
    // changing it changes the sequence for a given seed.
    const uint32_t t = state_[1] << 9;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 11);
    return result;
}

// Division, not a product with the reciprocal, so the top draw gives exactly 1.
float Random::Unit() { return static_cast<float>(Next() >> 8) / kUnitDivisor; }

float Random::Signed() { return Unit() * 2.f - 1.f; }

// Keeps scriptPos_ at or below the queue's size, which ScriptedLeft relies on for its unsigned
// subtraction.
bool Random::TakeScripted(double& out) {
    if (scriptPos_ >= script_.size()) return false;
    out = script_[scriptPos_++];
    if (scriptPos_ == script_.size()) {
        script_.clear();  // keeps the capacity
        scriptPos_ = 0;
    }
    return true;
}

// Components the queue cannot fill are left as they were, so callers zero the vector first: a
// queue of {0.5} gives (0.5, 0, 0).
void Random::TakeScriptedComponents(float* out, int count) {
    for (int i = 0; i < count; ++i)
        if (double s; TakeScripted(s)) out[i] = static_cast<float>(s);
}

int Random::Range(int a, int b) {
    // Comes before the bounds check, so a scripted value is not limited to a and b, and an empty
    // range still uses one up.
    if (double s; TakeScripted(s)) return TruncateToInt(s);
    if (b <= a) return a;
    // Lemire's multiply-and-reject: unbiased for any span up to 2^32 − 1.
    const auto span = static_cast<uint32_t>(static_cast<int64_t>(b) - static_cast<int64_t>(a));
    // The high half of the product is the offset from a. With a = -2, b = 3 the span is 5, and a
    // draw of 2^31 gives 5 * 2^31, whose high half is 2, so the result is 0.
    uint64_t m = static_cast<uint64_t>(Next()) * span;
    auto low = static_cast<uint32_t>(m);
    if (low < span) {
        // This is 2^32 mod span, the count of surplus draws to reject; the division is skipped
        // unless low is below span.
        const uint32_t threshold = (0u - span) % span;
        while (low < threshold) {
            m = static_cast<uint64_t>(Next()) * span;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<int>(static_cast<int64_t>(a) + static_cast<int64_t>(m >> 32));
}

float Random::Range(float a, float b) {
    if (double s; TakeScripted(s)) return static_cast<float>(s);
    const float t = Unit();
    if (t == 1.f) return b;
    // Double keeps b − a finite for any two floats; rounding back may step past an end by an ulp.
    const auto v = static_cast<float>(a + (static_cast<double>(b) - a) * t);
    return std::clamp(v, std::min(a, b), std::max(a, b));
}

float Random::Value() {
    if (double s; TakeScripted(s)) return static_cast<float>(s);
    return Unit();
}

glm::vec2 Random::InsideUnitCircle() {
    if (ScriptedLeft() > 0) {
        glm::vec2 v(0.f);
        TakeScriptedComponents(&v[0], 2);
        return v;
    }
    // Points in the corners of the square are redrawn, which keeps the spread even; about 79% of
    // tries are accepted, so the number of generator steps varies.
    for (;;) {
        const glm::vec2 v(Signed(), Signed());
        if (glm::dot(v, v) <= 1.f) return v;
    }
}

glm::vec3 Random::InsideUnitSphere() {
    if (ScriptedLeft() > 0) {
        glm::vec3 v(0.f);
        TakeScriptedComponents(&v[0], 3);
        return v;
    }
    for (;;) {
        const glm::vec3 v(Signed(), Signed(), Signed());
        if (glm::dot(v, v) <= 1.f) return v;
    }
}

glm::vec3 Random::OnUnitSphere() {
    if (ScriptedLeft() > 0) {
        glm::vec3 v(0.f);
        TakeScriptedComponents(&v[0], 3);
        return v;
    }
    // Uniform on the sphere: z uniform in [−1, 1], longitude uniform.
    const float z = Signed();
    // Equal steps in z cover equal areas of a sphere, so no redraw is needed. For z = 0.6 the ring
    // radius r is 0.8.
    const float phi = Unit() * 6.2831853071795865f;
    const float r = std::sqrt(std::max(0.f, 1.f - z * z));
    return {r * std::cos(phi), r * std::sin(phi), z};
}

void Random::Script(std::initializer_list<double> values) {
    // Drops the used values before appending: {1, 2, 3} with two taken, then Script({4}), leaves
    // {3, 4} read from position 0.
    script_.erase(script_.begin(), script_.begin() + static_cast<std::ptrdiff_t>(scriptPos_));
    scriptPos_ = 0;
    script_.insert(script_.end(), values.begin(), values.end());
}

void Random::Script(const std::vector<double>& values) {
    script_.erase(script_.begin(), script_.begin() + static_cast<std::ptrdiff_t>(scriptPos_));
    scriptPos_ = 0;
    script_.insert(script_.end(), values.begin(), values.end());
}

void Random::ClearScript() {
    script_.clear();
    scriptPos_ = 0;
}

}  // namespace engine
