/*
 * Free functions for rotations, interpolation, angles, smoothing, vectors, rounding and number
 * text, with no state kept between calls; only the SmoothDamp pair carries anything forward,
 * through the velocity its caller holds. Larger functions are built on a few guards: Normalize
 * turns tiny vectors into an exact zero, Clamp01 bounds fractions, Repeat wraps ranges and
 * SaturateToInt makes float-to-int casts defined. Degenerate input is mostly caught before a
 * division and given a plain fallback such as identity, zero or the target. Many tests are written
 * as !(x > 0) so that NaN takes the fallback too.
 */
#include "engine/core/math.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace engine {

namespace {

// Vectors no longer than this become exactly zero, which lets FromToRotation and LookRotation
// detect them with ==.
constexpr float kNormalizeEpsilon = 1e-5f;

// fmod keeps the sign of its input, so negatives are shifted up: -90 gives 270.
float WrapDegrees360(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    auto f = static_cast<float>(d);
    // Values just below 360 round up to 360 in float; fold them, and -0, to 0.
    if (!(f < 360.f) || f == 0.f) f = 0.f;
    return f;
}

// Casting NaN or an out-of-range float to int is undefined behaviour, so those cases are settled
// before the cast.
int SaturateToInt(float v) {
    if (std::isnan(v)) return 0;
    // 2^31 is exact in float; every float below it converts without overflow.
    if (v >= 2147483648.f) return std::numeric_limits<int>::max();
    if (v <= -2147483648.f) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace

glm::quat Euler(glm::vec3 degrees) {
    const glm::vec3 r = degrees * Deg2Rad;
    const glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    return qy * qx * qz;
}

// Inverse of Euler, up to equivalent angles. cosX is never negative, so x stays within ±90 before
// wrapping: Euler(100, 0, 0) reads back as about (80, 180, 180), the same rotation.
glm::vec3 EulerAngles(glm::quat q) {
    // Work in double: the decomposition of R = Ry·Rx·Rz loses precision near x = ±90.
    double w = q.w, x = q.x, y = q.y, z = q.z;
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    if (n == 0 || !std::isfinite(n)) return glm::vec3(0.f);
    w /= n;
    x /= n;
    y /= n;
    z /= n;

    // Only the matrix entries needed. With R = Ry·Rx·Rz, m12 is -sin x, m02 and m22 are cos x
    // times sin y and cos y, and m10 and m11 are cos x times sin z and cos z. The common cos x
    // cancels in atan2. A change to the order in Euler changes all of these.
    const double m00 = 1 - 2 * (y * y + z * z);
    const double m02 = 2 * (x * z + w * y);
    const double m10 = 2 * (x * y + w * z);
    const double m11 = 1 - 2 * (x * x + z * z);
    const double m12 = 2 * (y * z - w * x);
    const double m20 = 2 * (x * z - w * y);
    const double m22 = 1 - 2 * (x * x + y * y);

    constexpr double kToDeg = 57.29577951308232;
    const double cosX = std::sqrt(m10 * m10 + m11 * m11);
    const double ex = std::atan2(-m12, cosX);
    double ey, ez;
    if (cosX > 1e-7) {
        // With z taken as 0, m20 is -sin y and m00 is cos y. At x = 90 only y - z can be
        // recovered, so (90, 50, 20) becomes (90, 30, 0).
        ey = std::atan2(m02, m22);
        ez = std::atan2(m10, m11);
    } else {
        // Gimbal lock: y and z turn about the same axis; put it all in y.
        ey = std::atan2(-m20, m00);
        ez = 0;
    }
    return {WrapDegrees360(ex * kToDeg), WrapDegrees360(ey * kToDeg), WrapDegrees360(ez * kToDeg)};
}

glm::quat AngleAxis(float degrees, glm::vec3 axis) {
    const float len = glm::length(axis);
    if (!(len > 0.f)) return glm::identity<glm::quat>();
    return glm::angleAxis(degrees * Deg2Rad, axis / len);
}

glm::quat FromToRotation(glm::vec3 from, glm::vec3 to) {
    const glm::vec3 f = Normalize(from);
    const glm::vec3 t = Normalize(to);
    if (f == glm::vec3(0.f) || t == glm::vec3(0.f)) return glm::identity<glm::quat>();
    const float d = glm::dot(f, t);
    // Within about 0.08 degrees of opposite, both 1 + d and the cross product approach zero and no
    // longer give a reliable axis.
    if (d < -0.999999f) {
        // Opposite: any axis perpendicular to from will do; for ±z this picks y.
        glm::vec3 axis = glm::cross(glm::vec3(1, 0, 0), f);
        // The cross product with x vanishes when f lies along x, so y is used instead.
        if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(glm::vec3(0, 1, 0), f);
        axis = glm::normalize(axis);
        // w = 0 is a half turn about the axis.
        return glm::quat(0.f, axis.x, axis.y, axis.z);
    }
    const glm::vec3 c = glm::cross(f, t);
    return glm::normalize(glm::quat(1.f + d, c.x, c.y, c.z));
}

glm::quat LookRotation(glm::vec3 forward, glm::vec3 up) {
    const glm::vec3 f = Normalize(forward);
    if (f == glm::vec3(0.f)) return glm::identity<glm::quat>();
    const glm::vec3 right = glm::cross(Normalize(up), f);  // y × z = x
    const float rightLen = glm::length(right);
    if (rightLen < 1e-6f) return FromToRotation(glm::vec3(0, 0, 1), f);
    const glm::vec3 r = right / rightLen;
    // Recomputed so the three columns are orthonormal, as quat_cast requires; the given up only
    // sets the roll and need not be perpendicular to forward.
    const glm::vec3 u = glm::cross(f, r);
    return glm::normalize(glm::quat_cast(glm::mat3(r, u, f)));
}

glm::vec3 Rotate(glm::quat q, glm::vec3 v) { return q * v; }

// s and |r.w| are the sine and cosine of half the angle between the rotations. Taking |r.w| makes
// q and -q count as the same rotation and keeps the result within 180. Any scale in a or b cancels
// in atan2.
float Angle(glm::quat a, glm::quat b) {
    // atan2 keeps small angles accurate where acos of the dot product would not.
    const glm::quat r = glm::conjugate(a) * b;
    const float s = glm::length(glm::vec3(r.x, r.y, r.z));
    return 2.f * std::atan2(s, std::fabs(r.w)) * Rad2Deg;
}

// Both arguments carry the factor |from|·|to|, so the inputs need not be normalized.
float Angle(glm::vec3 from, glm::vec3 to) {
    return std::atan2(glm::length(glm::cross(from, to)), glm::dot(from, to)) * Rad2Deg;
}

// The turn from z to x about y is +90, from x to z it is -90. Parallel or opposite vectors have a
// zero cross product, and Sign(0) makes the result positive.
float SignedAngle(glm::vec3 from, glm::vec3 to, glm::vec3 axis) {
    return Angle(from, to) * Sign(glm::dot(axis, glm::cross(from, to)));
}

glm::quat Slerp(glm::quat a, glm::quat b, float t) { return SlerpUnclamped(a, b, Clamp01(t)); }

glm::quat SlerpUnclamped(glm::quat a, glm::quat b, float t) { return glm::normalize(glm::slerp(a, b, t)); }

// Turns the step into a fraction of the whole arc: 30 degrees of a 120 degree gap is t = 0.25. The
// min stops it at the target, and the zero test avoids dividing by zero.
glm::quat RotateTowards(glm::quat from, glm::quat to, float maxDegrees) {
    const float angle = Angle(from, to);
    if (angle == 0.f) return to;
    return SlerpUnclamped(from, to, std::min(1.f, maxDegrees / angle));
}

float Lerp(float a, float b, float t) { return LerpUnclamped(a, b, Clamp01(t)); }
glm::vec2 Lerp(glm::vec2 a, glm::vec2 b, float t) { return LerpUnclamped(a, b, Clamp01(t)); }
glm::vec3 Lerp(glm::vec3 a, glm::vec3 b, float t) { return LerpUnclamped(a, b, Clamp01(t)); }
glm::vec4 Lerp(glm::vec4 a, glm::vec4 b, float t) { return LerpUnclamped(a, b, Clamp01(t)); }
float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
glm::vec2 LerpUnclamped(glm::vec2 a, glm::vec2 b, float t) { return a + (b - a) * t; }
glm::vec3 LerpUnclamped(glm::vec3 a, glm::vec3 b, float t) { return a + (b - a) * t; }
glm::vec4 LerpUnclamped(glm::vec4 a, glm::vec4 b, float t) { return a + (b - a) * t; }

// Works for a descending range as well: (10, 0, 2.5) gives -7.5 / -10 = 0.75.
float InverseLerp(float a, float b, float v) {
    if (a == b) return 0.f;
    return Clamp01((v - a) / (b - a));
}

// The cubic 3t² - 2t³ has zero slope at both ends; t = 0.25 becomes 0.15625.
float SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    t = -2.f * t * t * t + 3.f * t * t;
    return to * t + from * (1.f - t);
}

// Takes the short way round and does not wrap the result: (350, 10, 0.75) gives 365.
float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }

float Clamp(float v, float lo, float hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

int Clamp(int v, int lo, int hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// NaN gives 0, so a fraction computed from a zero length (0 / 0) reads as none of the way.
float Clamp01(float v) {
    if (!(v > 0.f)) return 0.f;
    return v < 1.f ? v : 1.f;
}

// The absolute floor matters at zero: for a = b = 0 the relative part is 0, and the strict < would
// fail. Near zero the test stays tight, so 0 and 1e-7 are not approximately equal.
bool Approximately(float a, float b) {
    const float tolerance =
        std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 8.f * std::numeric_limits<float>::denorm_min());
    return std::fabs(b - a) < tolerance;
}

float MoveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}

glm::vec3 MoveTowards(glm::vec3 current, glm::vec3 target, float maxDelta) {
    const glm::vec3 d = target - current;
    const float dist = glm::length(d);
    // The zero test also covers a negative maxDelta, where the second test fails and d / dist
    // would divide by zero.
    if (dist == 0.f || dist <= maxDelta) return target;
    return current + d / dist * maxDelta;
}

float MoveTowardsAngle(float current, float target, float maxDelta) {
    const float delta = DeltaAngle(current, target);
    // Inside the step the caller's own target value is returned; otherwise the result continues
    // from current unwrapped, so (350, 10, 15) gives 365.
    if (-maxDelta < delta && delta < maxDelta) return target;
    return MoveTowards(current, current + delta, maxDelta);
}

// The wrapped difference is folded into the short way: 350 to 10 is -340, wraps to 20; 10 to 350
// wraps to 340 and folds to -20.
float DeltaAngle(float current, float target) {
    float d = Repeat(target - current, 360.f);
    if (d > 180.f) d -= 360.f;
    return d;
}

// One step of the spring's closed-form solution. From 0 to 10 at rest, with smoothTime 1,
// deltaTime 0.5 and no effective speed limit, decay is about 0.368, the output about 2.63 and the
// new velocity about 7.37. The caller must pass the same velocity variable back each step.
float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed,
                 float deltaTime) {
    if (!(deltaTime > 0.f)) return current;
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.f / smoothTime;
    const float x = omega * deltaTime;
    const float decay = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);  // ≈ e^−x
    const float originalTo = target;
    // Limits speed by shortening the gap the spring sees, not by cutting the velocity: maxSpeed 5
    // and smoothTime 2 allow a gap of 10. target then moves to match, so originalTo keeps the real
    // one for the overshoot test.
    const float maxChange = maxSpeed * smoothTime;
    const float change = Clamp(current - target, -maxChange, maxChange);
    target = current - change;
    // Uses the incoming velocity, so it must be computed before the next line replaces it.
    const float temp = (currentVelocity + omega * change) * deltaTime;
    currentVelocity = (currentVelocity - omega * temp) * decay;
    float output = target + (change + temp) * decay;
    // True when the output has reached or passed the target from the side it started on; the
    // spring then stops there.
    if ((originalTo - current > 0.f) == (output > originalTo)) {
        output = originalTo;
        currentVelocity = 0.f;
    }
    return output;
}

glm::vec3 SmoothDamp(glm::vec3 current, glm::vec3 target, glm::vec3& currentVelocity, float smoothTime, float maxSpeed,
                     float deltaTime) {
    if (!(deltaTime > 0.f)) return current;
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.f / smoothTime;
    const float x = omega * deltaTime;
    const float decay = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);
    const glm::vec3 originalTo = target;
    const float maxChange = maxSpeed * smoothTime;
    glm::vec3 change = current - target;
    const float sqrLen = glm::dot(change, change);
    // Scales the whole vector so the direction to the target is kept, which clamping each
    // component would not do.
    if (sqrLen > maxChange * maxChange) change = change / std::sqrt(sqrLen) * maxChange;
    target = current - change;
    const glm::vec3 temp = (currentVelocity + omega * change) * deltaTime;
    currentVelocity = (currentVelocity - omega * temp) * decay;
    glm::vec3 output = target + (change + temp) * decay;
    // A positive dot product means the output lies beyond the target along the direction of
    // travel.
    if (glm::dot(originalTo - current, output - originalTo) > 0.f) {
        output = originalTo;
        currentVelocity = glm::vec3(0.f);
    }
    return output;
}

// Unlike fmod, the result is never negative: (-30, 360) gives 330. A NaN t fails r < length and
// gives 0.
float Repeat(float t, float length) {
    if (!(length > 0.f)) return 0.f;
    float r = std::fmod(t, length);  // exact
    if (r < 0.f) r += length;
    if (!(r < length)) r = 0.f;  // r + length may round up to length
    return r == 0.f ? 0.f : r;   // no -0
}

// A triangle wave of period 2 · length: for length 3, t = 4 gives 3 - |4 - 3| = 2.
float PingPong(float t, float length) {
    t = Repeat(t, length * 2.f);
    return length - std::fabs(t - length);
}

glm::vec3 Normalize(glm::vec3 v) {
    const float len = glm::length(v);
    return len > kNormalizeEpsilon ? v / len : glm::vec3(0.f);
}

glm::vec2 Normalize(glm::vec2 v) {
    const float len = glm::length(v);
    return len > kNormalizeEpsilon ? v / len : glm::vec2(0.f);
}

float Magnitude(glm::vec3 v) { return glm::length(v); }
float Magnitude(glm::vec2 v) { return glm::length(v); }
float SqrMagnitude(glm::vec3 v) { return glm::dot(v, v); }
float SqrMagnitude(glm::vec2 v) { return glm::dot(v, v); }

// Dividing by the squared length means onNormal need not be a unit vector: (3, 4, 0) onto (2, 0,
// 0) gives (3, 0, 0).
glm::vec3 Project(glm::vec3 v, glm::vec3 onNormal) {
    const float sqrLen = glm::dot(onNormal, onNormal);
    if (sqrLen < std::numeric_limits<float>::epsilon()) return glm::vec3(0.f);
    return onNormal * (glm::dot(v, onNormal) / sqrLen);
}

glm::vec3 ProjectOnPlane(glm::vec3 v, glm::vec3 normal) {
    const float sqrLen = glm::dot(normal, normal);
    if (sqrLen < std::numeric_limits<float>::epsilon()) return v;
    return v - normal * (glm::dot(v, normal) / sqrLen);
}

glm::vec3 ClampMagnitude(glm::vec3 v, float maxLength) {
    const float sqrLen = glm::dot(v, v);
    if (sqrLen > maxLength * maxLength) return v / std::sqrt(sqrLen) * maxLength;
    return v;
}

float RoundHalfEven(float v) {
    // Independent of the floating-point rounding mode: only exact halves differ from round().
    const float r = std::round(v);
    // Halving first makes the even neighbour the nearest one: 2.5 gives 2 · round(1.25) = 2, and
    // 3.5 gives 2 · round(1.75) = 4.
    if (std::fabs(v - std::trunc(v)) == 0.5f) return 2.f * std::round(v * 0.5f);
    return r;
}

int RoundToInt(float v) { return SaturateToInt(RoundHalfEven(v)); }
int FloorToInt(float v) { return SaturateToInt(std::floor(v)); }
int CeilToInt(float v) { return SaturateToInt(std::ceil(v)); }

float Sign(float v) { return v >= 0.f ? 1.f : -1.f; }

std::string FormatBool(bool v) { return v ? "True" : "False"; }

std::string FormatFloat(float v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminator, so the end pointer sets the length.
    return std::string(buf, res.ptr);
}

std::string FormatFixed(double v, int decimals) {
    // The upper limit keeps the longest result, 411 characters, within buf.
    decimals = std::clamp(decimals, 0, 100);
    char buf[512];  // sign + 309 integer digits + point + 100 decimals
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

std::string FormatInt(long long v, int minDigits) {
    // Magnitude as unsigned so the most negative value has one too.
    const unsigned long long mag =
        v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, mag);
    const auto count = static_cast<int>(res.ptr - digits);
    std::string out;
    out.reserve(static_cast<size_t>(std::max(count, minDigits)) + 1);
    if (v < 0) out.push_back('-');
    // The sign does not count towards minDigits, so (-7, 3) gives "-007"; longer numbers are never
    // cut.
    if (minDigits > count) out.append(static_cast<size_t>(minDigits - count), '0');
    out.append(digits, res.ptr);
    return out;
}

}  // namespace engine
