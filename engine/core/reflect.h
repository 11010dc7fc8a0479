#pragma once
// Fields and public entries by name: each component and action declares, in one static
// Reflect function, its designer fields (name, type, default) and its entries, so scene
// files, scene-bound events, buttons and delayed calls reach them by name.
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/value.h"

namespace engine {

class Action;
class Component;
class SceneObject;
class StateMachine;
class World;

using Json = nlohmann::json;

// Where a load is, so that an error names the file, the object, the component and the field.
struct LoadContext {
    World* world = nullptr;
    std::string file;
    std::string object;
    std::string component;
    std::string field;
    std::function<SceneObject*(std::string_view path)> findObject;
    std::function<Asset*(std::string_view name)> findAsset;
    StateMachine* machine = nullptr;  // binds action parameters to its variables

    std::string Where() const;
};

// A reader returns an empty string on success, else what was wrong with the value.
using FieldError = std::string;

template <class M, class Enable = void>
struct FieldCodec;  // static FieldError Read(const Json&, M&, LoadContext&); static Json Write(const M&);

// Optional names for an enum field: specialise to let scene files write the name.
template <class E>
struct EnumNames {
    static constexpr const char* const* names = nullptr;
    static constexpr int count = 0;
};

struct FieldInfo {
    std::string name;
    std::type_index type = typeid(void);  // the member's type, for the runner's type reference
    std::function<FieldError(Reflected&, const Json&, LoadContext&)> read;
    std::function<Json(const Reflected&)> write;
};

// Vector2: an entry of two floats, written [x, y] in scene files.
enum class ArgKind { None, Bool, Int, Float, String, Object, Vector2 };

struct EntryInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(Reflected&, const Value&)> call;
};

enum class TypeKind { Component, Action, Asset };

struct TypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    TypeKind kind = TypeKind::Component;
    std::vector<FieldInfo> fields;
    std::vector<EntryInfo> entries;
    std::function<Component*(SceneObject&)> addComponent;
    std::function<std::unique_ptr<Action>()> createAction;
    std::function<std::unique_ptr<Asset>()> createAsset;
    // A type whose scene-file face is not a plain list of fields reads the whole "fields" object.
    std::function<FieldError(Reflected&, const Json& fields, LoadContext&)> customLoad;

    const FieldInfo* FindField(std::string_view n) const;
    const EntryInfo* FindEntry(std::string_view n) const;
};

// Converts an entry argument from the scene file into the entry's argument kind.
FieldError ArgFromJson(ArgKind kind, const Json& j, LoadContext& ctx, Value& out);

template <class A>
constexpr ArgKind ArgKindOf() {
    using D = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<D, bool>)
        return ArgKind::Bool;
    else if constexpr (std::is_same_v<D, int>)
        return ArgKind::Int;
    else if constexpr (std::is_same_v<D, float>)
        return ArgKind::Float;
    else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>)
        return ArgKind::String;
    else if constexpr (std::is_same_v<D, Ref<SceneObject>> || std::is_same_v<D, SceneObject*>)
        return ArgKind::Object;
    else
        static_assert(sizeof(A) == 0, "unsupported entry argument type");
}

template <class T>
class Reflector {
public:
    explicit Reflector(TypeInfo& info) : info_(info) {}

    template <class M, class C>
    requires std::is_base_of_v<C, T> Reflector& Field(std::string name, M C::*member) {
        FieldInfo f;
        f.name = std::move(name);
        f.type = typeid(M);
        f.read = [member](Reflected& o, const Json& j, LoadContext& ctx) {
            return FieldCodec<M>::Read(j, static_cast<T&>(o).*member, ctx);
        };
        f.write = [member](const Reflected& o) { return FieldCodec<M>::Write(static_cast<const T&>(o).*member); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    template <class C>
    requires std::is_base_of_v<C, T> Reflector& Entry(std::string name, void (C::*method)()) {
        info_.entries.push_back(
            {std::move(name), ArgKind::None, [method](Reflected& o, const Value&) { (static_cast<T&>(o).*method)(); }});
        return *this;
    }

    template <class A, class C>
    requires std::is_base_of_v<C, T> Reflector& Entry(std::string name, void (C::*method)(A)) {
        constexpr ArgKind kind = ArgKindOf<A>();
        info_.entries.push_back({std::move(name), kind, [method](Reflected& o, const Value& v) {
                                     using D = std::remove_cvref_t<A>;
                                     T& self = static_cast<T&>(o);
                                     if constexpr (kind == ArgKind::Bool)
                                         (self.*method)(std::get<bool>(v));
                                     else if constexpr (kind == ArgKind::Int)
                                         (self.*method)(std::get<int>(v));
                                     else if constexpr (kind == ArgKind::Float)
                                         (self.*method)(std::get<float>(v));
                                     else if constexpr (kind == ArgKind::String)
                                         (self.*method)(D(std::get<std::string>(v)));
                                     else if constexpr (std::is_same_v<D, SceneObject*>)
                                         (self.*method)(std::get<Ref<SceneObject>>(v).get());
                                     else
                                         (self.*method)(std::get<Ref<SceneObject>>(v));
                                 }});
        return *this;
    }

    template <class C>
    requires std::is_base_of_v<C, T> Reflector& Entry(std::string name, void (C::*method)(float, float)) {
        info_.entries.push_back({std::move(name), ArgKind::Vector2, [method](Reflected& o, const Value& v) {
                                     const glm::vec2 a = std::get<glm::vec2>(v);
                                     (static_cast<T&>(o).*method)(a.x, a.y);
                                 }});
        return *this;
    }

    Reflector& CustomLoad(std::function<FieldError(T&, const Json&, LoadContext&)> load) {
        info_.customLoad = [load](Reflected& o, const Json& j, LoadContext& ctx) {
            return load(static_cast<T&>(o), j, ctx);
        };
        return *this;
    }

    TypeInfo& Info() { return info_; }

private:
    TypeInfo& info_;
};

// ---- codecs of plain values ----

// A short, safe picture of a value for error texts: its type and a bounded excerpt, never the
// whole value (a file may hold a huge string or a deeply nested list).
std::string JsonExcerpt(const Json& j);
std::string QuotedExcerpt(std::string_view text);  // quoted, cut after a few dozen bytes
FieldError ExpectedType(const char* what, const Json& j);
// A JSON number as a finite float; the error says why not.
FieldError ReadFloat(const Json& j, float& v);
// A JSON integer (or a whole float) within [lo, hi], checked before any narrowing.
bool ReadInteger(const Json& j, long long lo, long long hi, long long& out);
template <class I>
bool ReadInteger(const Json& j, I lo, I hi, I& out) {
    long long x = 0;
    if (!ReadInteger(j, static_cast<long long>(lo), static_cast<long long>(hi), x)) return false;
    out = static_cast<I>(x);
    return true;
}
// An object whose keys are all among `known`; the error names the first other key.
FieldError CheckKeys(const Json& j, std::initializer_list<const char*> known);

template <>
struct FieldCodec<bool> {
    static FieldError Read(const Json& j, bool& v, LoadContext&) {
        if (!j.is_boolean()) return ExpectedType("a bool", j);
        v = j.get<bool>();
        return {};
    }
    static Json Write(bool v) { return v; }
};

template <>
struct FieldCodec<int> {
    static FieldError Read(const Json& j, int& v, LoadContext&);
    static Json Write(int v) { return v; }
};

template <>
struct FieldCodec<float> {
    static FieldError Read(const Json& j, float& v, LoadContext&) { return ReadFloat(j, v); }
    static Json Write(float v) { return v; }
};

template <>
struct FieldCodec<double> {
    static FieldError Read(const Json& j, double& v, LoadContext&) {
        if (!j.is_number()) return ExpectedType("a number", j);
        const double d = j.get<double>();
        if (!std::isfinite(d)) return ExpectedType("a finite number", j);
        v = d;
        return {};
    }
    static Json Write(double v) { return v; }
};

template <>
struct FieldCodec<std::string> {
    static FieldError Read(const Json& j, std::string& v, LoadContext&) {
        if (!j.is_string()) return ExpectedType("a string", j);
        v = j.get<std::string>();
        return {};
    }
    static Json Write(const std::string& v) { return v; }
};

FieldError ReadFloats(const Json& j, float* out, int n);

template <>
struct FieldCodec<glm::vec2> {
    static FieldError Read(const Json& j, glm::vec2& v, LoadContext&) { return ReadFloats(j, &v.x, 2); }
    static Json Write(const glm::vec2& v) { return Json::array({v.x, v.y}); }
};

template <>
struct FieldCodec<glm::vec3> {
    static FieldError Read(const Json& j, glm::vec3& v, LoadContext&) { return ReadFloats(j, &v.x, 3); }
    static Json Write(const glm::vec3& v) { return Json::array({v.x, v.y, v.z}); }
};

// Colours are [r, g, b] or [r, g, b, a].
template <>
struct FieldCodec<glm::vec4> {
    static FieldError Read(const Json& j, glm::vec4& v, LoadContext&);
    static Json Write(const glm::vec4& v) { return Json::array({v.x, v.y, v.z, v.w}); }
};

// Rotations are Euler degrees in the engine's order.
template <>
struct FieldCodec<glm::quat> {
    static FieldError Read(const Json& j, glm::quat& v, LoadContext&);
    static Json Write(const glm::quat& v);
};

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static FieldError Read(const Json& j, E& v, LoadContext&) {
        if (j.is_number_integer()) {
            // Only a declared value: an enum without names takes none by number either.
            const bool declared = j.is_number_unsigned()
                                      ? j.get<unsigned long long>() < static_cast<unsigned>(EnumNames<E>::count)
                                      : j.get<long long>() >= 0 && j.get<long long>() < EnumNames<E>::count;
            if (!declared) {
                if (EnumNames<E>::count == 0) return "unknown value " + JsonExcerpt(j);
                return "unknown value " + JsonExcerpt(j) + ", expected 0 to " +
                       std::to_string(EnumNames<E>::count - 1) + " or a name";
            }
            v = static_cast<E>(j.get<long long>());
            return {};
        }
        if (j.is_string()) {
            for (int i = 0; i < EnumNames<E>::count; ++i) {
                if (j.get<std::string>() == EnumNames<E>::names[i]) {
                    v = static_cast<E>(i);
                    return {};
                }
            }
            return "unknown value " + JsonExcerpt(j);
        }
        return ExpectedType("an enumeration value", j);
    }
    static Json Write(E v) {
        int i = static_cast<int>(v);
        if (i >= 0 && i < EnumNames<E>::count) return EnumNames<E>::names[i];
        return i;
    }
};

// Reads `key` of an object into `out` when present; the error is prefixed with the key.
template <class M>
FieldError ReadKey(const Json& j, const char* key, M& out, LoadContext& ctx) {
    if (!j.contains(key)) return {};
    if (auto e = FieldCodec<M>::Read(j[key], out, ctx); !e.empty()) return std::string(key) + ": " + e;
    return {};
}

template <class X>
struct FieldCodec<std::vector<X>> {
    static FieldError Read(const Json& j, std::vector<X>& v, LoadContext& ctx) {
        if (!j.is_array()) return ExpectedType("a list", j);
        std::vector<X> out(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            if (auto err = FieldCodec<X>::Read(j[i], out[i], ctx); !err.empty())
                return "element " + std::to_string(i) + ": " + err;
        }
        v = std::move(out);
        return {};
    }
    static Json Write(const std::vector<X>& v) {
        Json out = Json::array();
        for (const auto& x : v) out.push_back(FieldCodec<X>::Write(x));
        return out;
    }
};

}  // namespace engine
