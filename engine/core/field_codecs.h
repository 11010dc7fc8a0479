#pragma once
// What the readers of scene files, scripts and tables share: the JSON library itself and the
// pieces every codec body is made of. Gameplay headers include reflect.h alone.
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/reflect.h"

namespace engine {

// A short, safe picture of a value for error texts: its type and a bounded excerpt, never the
// whole value (a file may hold a huge string or a deeply nested list).
std::string JsonExcerpt(const Json& j);
std::string QuotedExcerpt(std::string_view text);  // quoted, cut after a few dozen bytes
LoadError ExpectedType(const char* what, const Json& j);
// A JSON number as a finite float; the error says why not.
LoadError ReadFloat(const Json& j, float& v);
// A JSON integer (or a whole float) within [lo, hi], checked before any narrowing.
bool ReadInteger(const Json& j, long long lo, long long hi, long long& out);
template <class I>
bool ReadInteger(const Json& j, I lo, I hi, I& out) {
    long long x = 0;
    if (!ReadInteger(j, static_cast<long long>(lo), static_cast<long long>(hi), x)) return false;
    out = static_cast<I>(x);
    return true;
}
// An object whose keys are all among `known`; the error names the first other key, followed by
// `where` (" in a state") when given. Every reader of a file checks its keys through this.
LoadError CheckKeys(const Json& j, std::initializer_list<const char*> known, std::string_view where = {});

LoadError ReadFloats(const Json& j, float* out, int n);

// Reads `key` of an object into `out` when present; the error is prefixed with the key.
template <class M>
LoadError ReadKey(const Json& j, const char* key, M& out, LoadContext& ctx) {
    if (!j.contains(key)) return {};
    if (auto e = FieldCodec<M>::Read(j[key], out, ctx); e.Failed()) return std::string(key) + ": " + e;
    return {};
}

// Reads a value of type M into a Value, which holds what was read even when the read failed.
template <class M>
LoadError ReadValue(const Json& j, LoadContext& ctx, Value& out) {
    M v{};
    auto e = FieldCodec<M>::Read(j, v, ctx);
    out = std::move(v);
    return e;
}

// A value as its codec writes it.
template <class M>
Json ToJson(const M& v) {
    Json out;
    FieldCodec<M>::Write(v, out);
    return out;
}

}  // namespace engine
