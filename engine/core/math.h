#pragma once
// Math and formatting on GLM with the engine's conventions: left-handed, y up, z forward.
// Euler angles are degrees applied z, then x, then y (q = qy * qx * qz) and read back in [0, 360).
// Nothing here allocates except the Format* functions, which return strings.
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

using Color = glm::vec4;  // r, g, b, a in 0..1

inline constexpr Color white{1.f, 1.f, 1.f, 1.f};
inline constexpr Color black{0.f, 0.f, 0.f, 1.f};
inline constexpr Color red{1.f, 0.f, 0.f, 1.f};
inline constexpr Color green{0.f, 1.f, 0.f, 1.f};
inline constexpr Color blue{0.f, 0.f, 1.f, 1.f};
inline constexpr Color yellow{1.f, 1.f, 0.f, 1.f};
inline constexpr Color cyan{0.f, 1.f, 1.f, 1.f};
inline constexpr Color magenta{1.f, 0.f, 1.f, 1.f};
inline constexpr Color gray{0.5f, 0.5f, 0.5f, 1.f};
inline constexpr Color grey = gray;
inline constexpr Color clear{0.f, 0.f, 0.f, 0.f};

inline constexpr float Deg2Rad = 0.017453292519943295f;
inline constexpr float Rad2Deg = 57.29577951308232f;

// Rotations (degrees throughout).
glm::quat Euler(glm::vec3 degrees);
glm::vec3 EulerAngles(glm::quat q);                      // each in [0, 360)
glm::quat AngleAxis(float degrees, glm::vec3 axis);      // identity for a zero axis
glm::quat FromToRotation(glm::vec3 from, glm::vec3 to);  // shortest arc; identity for a zero vector
// Maps +z to forward and +y towards up. Identity for a zero forward; when forward is parallel
// to up (or up is zero) it falls back to the shortest arc from +z to forward.
glm::quat LookRotation(glm::vec3 forward, glm::vec3 up = {0.f, 1.f, 0.f});
glm::vec3 Rotate(glm::quat q, glm::vec3 v);
float Angle(glm::quat a, glm::quat b);                            // 0..180
float Angle(glm::vec3 from, glm::vec3 to);                        // 0..180; 0 if either is zero
float SignedAngle(glm::vec3 from, glm::vec3 to, glm::vec3 axis);  // positive as AngleAxis(+, axis)
glm::quat Slerp(glm::quat a, glm::quat b, float t);               // t clamped to 0..1, shortest path
glm::quat SlerpUnclamped(glm::quat a, glm::quat b, float t);
glm::quat RotateTowards(glm::quat from, glm::quat to, float maxDegrees);

// Interpolation; the plain forms clamp t to 0..1.
float Lerp(float a, float b, float t);
glm::vec2 Lerp(glm::vec2 a, glm::vec2 b, float t);
glm::vec3 Lerp(glm::vec3 a, glm::vec3 b, float t);
glm::vec4 Lerp(glm::vec4 a, glm::vec4 b, float t);  // also Color
float LerpUnclamped(float a, float b, float t);
glm::vec2 LerpUnclamped(glm::vec2 a, glm::vec2 b, float t);
glm::vec3 LerpUnclamped(glm::vec3 a, glm::vec3 b, float t);
glm::vec4 LerpUnclamped(glm::vec4 a, glm::vec4 b, float t);
float InverseLerp(float a, float b, float v);  // clamped to 0..1; 0 when a == b
float SmoothStep(float from, float to, float t);
float LerpAngle(float a, float b, float t);

float Clamp(float v, float lo, float hi);
int Clamp(int v, int lo, int hi);
float Clamp01(float v);  // 0 for NaN

// |a − b| < max(1e-6 · max(|a|, |b|), 8 · the smallest positive float). False for NaN and infinities.
bool Approximately(float a, float b);

float MoveTowards(float current, float target, float maxDelta);
glm::vec3 MoveTowards(glm::vec3 current, glm::vec3 target, float maxDelta);
float MoveTowardsAngle(float current, float target, float maxDelta);
float DeltaAngle(float current, float target);  // in (−180, 180]

// Critically damped spring that never overshoots the target. smoothTime is at least 0.0001;
// a deltaTime of 0 or less leaves current and the velocity as they are.
float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed,
                 float deltaTime);
glm::vec3 SmoothDamp(glm::vec3 current, glm::vec3 target, glm::vec3& currentVelocity, float smoothTime, float maxSpeed,
                     float deltaTime);

float Repeat(float t, float length);    // in [0, length); 0 when length <= 0
float PingPong(float t, float length);  // 0 → length → 0 ...

// Vectors.
glm::vec3 Normalize(glm::vec3 v);  // zero below length 1e-5
glm::vec2 Normalize(glm::vec2 v);
float Magnitude(glm::vec3 v);
float Magnitude(glm::vec2 v);
float SqrMagnitude(glm::vec3 v);
float SqrMagnitude(glm::vec2 v);
glm::vec3 Project(glm::vec3 v, glm::vec3 onNormal);       // zero for a zero normal
glm::vec3 ProjectOnPlane(glm::vec3 v, glm::vec3 normal);  // v for a zero normal
glm::vec3 ClampMagnitude(glm::vec3 v, float maxLength);

// Rounding: half to even; the int forms saturate to the int range and give 0 for NaN.
float RoundHalfEven(float v);
int RoundToInt(float v);
int FloorToInt(float v);
int CeilToInt(float v);
float Sign(float v);  // 1 for 0 and positive, −1 for negative

// Text, with '.' as the decimal separator whatever the locale.
std::string FormatBool(bool v);                     // "True" / "False"
std::string FormatFloat(float v);                   // shortest text that reads back exactly: "0.2", "1", "-3.5"
std::string FormatFixed(double v, int decimals);    // fixed decimals (0..100), rounding the exact binary value
std::string FormatInt(long long v, int minDigits);  // zero-padded digits: (−5, 2) → "-05"

}  // namespace engine
