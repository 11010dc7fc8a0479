#pragma once
// Animation curves: keys of (time, value), evaluated piecewise linearly between keys and held
// flat before the first and after the last.
#include <vector>

#include "engine/core/reflect.h"

namespace engine {

struct Keyframe {
    float time = 0;
    float value = 0;
};

class AnimationCurve {
public:
    std::vector<Keyframe> keys;

    static AnimationCurve Linear(float t0, float v0, float t1, float v1) {
        return AnimationCurve{{{t0, v0}, {t1, v1}}};
    }
    float Evaluate(float t) const;  // 0 without keys
};

// [[time, value], ...].
template <>
struct FieldCodec<AnimationCurve> {
    static FieldError Read(const Json& j, AnimationCurve& v, LoadContext&);
    static void Write(const AnimationCurve& v, Json& out);
};

}  // namespace engine
