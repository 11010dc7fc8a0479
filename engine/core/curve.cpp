/*
 * Samples a curve by scanning for the segment around t, and converts curves to and from JSON.
 * Evaluate relies on keys in time order: Read enforces it, but code that fills keys directly must
 * keep it itself.
 */
#include "engine/core/curve.h"

#include "engine/core/field_codecs.h"

namespace engine {

float AnimationCurve::Evaluate(float t) const {
    if (keys.empty()) return 0.f;
    if (t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    for (size_t i = 1; i < keys.size(); ++i) {
        const Keyframe& a = keys[i - 1];
        const Keyframe& b = keys[i];
        if (t > b.time) continue;
        float span = b.time - a.time;
        if (span <= 0.f) return b.value;
        // Keys (0, 10) and (2, 20) at t = 0.5 give 10 + 10 * (0.5 / 2) = 12.5.
        return a.value + (b.value - a.value) * ((t - a.time) / span);
    }
    return keys.back().value;
}

FieldError FieldCodec<AnimationCurve>::Read(const Json& j, AnimationCurve& v, LoadContext&) {
    if (!j.is_array()) return ExpectedType("a list of [time, value] keys", j);
    AnimationCurve out;
    float prev = 0.f;
    for (size_t i = 0; i < j.size(); ++i) {
        float kv[2];
        if (auto e = ReadFloats(j[i], kv, 2); !e.empty()) return "key " + std::to_string(i) + ": " + e;
        // Equal times pass and make a jump: inside the curve, that exact time gives the earlier
        // key's value.
        if (i > 0 && kv[0] < prev) return "key " + std::to_string(i) + ": keys must be in time order";
        prev = kv[0];
        out.keys.push_back({kv[0], kv[1]});
    }
    // Assigned only after every key has passed, so a failed read leaves v as it was.
    v = std::move(out);
    return {};
}

void FieldCodec<AnimationCurve>::Write(const AnimationCurve& v, Json& out) {
    out = Json::array();
    for (auto& k : v.keys) out.push_back(Json::array({k.time, k.value}));
}

}  // namespace engine
