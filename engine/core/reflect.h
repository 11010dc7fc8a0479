#pragma once
// Fields and public entries by name: each component and action declares, in one static
// Reflect function, its designer fields (name, type, default) and its entries, so scene
// files, scene-bound events, buttons and delayed calls reach them by name.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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

// static FieldError Read(const Json&, M&, LoadContext&); static void Write(const M&, Json& out).
// Headers declare codecs without the JSON library; their bodies live with the readers
// (engine/core/field_codecs.h and the sources), so a template body here only calls out.
template <class M, class Enable = void>
struct FieldCodec;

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
    std::function<void(const Reflected&, Json& out)> writeTo;

    Json Write(const Reflected& o) const;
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

class Registry {
public:
    // Adds a type, or returns the one already there under that name.
    TypeInfo& Add(std::string name, std::type_index type, TypeKind kind, bool& added);
    const TypeInfo* Find(std::string_view name) const;
    const TypeInfo* Find(std::type_index type) const;
    template <class T>
    const TypeInfo* Find() const {
        return Find(std::type_index(typeid(T)));
    }
    const std::vector<std::unique_ptr<TypeInfo>>& All() const { return types_; }

private:
    std::vector<std::unique_ptr<TypeInfo>> types_;
};

Registry& Types();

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
        f.writeTo = [member](const Reflected& o, Json& out) {
            FieldCodec<M>::Write(static_cast<const T&>(o).*member, out);
        };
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

// ---- codecs of plain values (read and written in reflect.cpp) ----

// A call without owning the callable, for the readers' loops over a list.
template <class F>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>) FunctionRef(F&& f)
        : callable_(static_cast<const void*>(std::addressof(f))), call_([](const void* c, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(const_cast<void*>(c)))(std::forward<A>(a)...);
          }) {}
    R operator()(A... a) const { return call_(callable_, std::forward<A>(a)...); }

private:
    const void* callable_;
    R (*call_)(const void*, A...);
};

template <>
struct FieldCodec<bool> {
    static FieldError Read(const Json& j, bool& v, LoadContext&);
    static void Write(bool v, Json& out);
};

template <>
struct FieldCodec<int> {
    static FieldError Read(const Json& j, int& v, LoadContext&);
    static void Write(int v, Json& out);
};

template <>
struct FieldCodec<float> {
    static FieldError Read(const Json& j, float& v, LoadContext&);
    static void Write(float v, Json& out);
};

template <>
struct FieldCodec<double> {
    static FieldError Read(const Json& j, double& v, LoadContext&);
    static void Write(double v, Json& out);
};

template <>
struct FieldCodec<std::string> {
    static FieldError Read(const Json& j, std::string& v, LoadContext&);
    static void Write(const std::string& v, Json& out);
};

template <>
struct FieldCodec<glm::vec2> {
    static FieldError Read(const Json& j, glm::vec2& v, LoadContext&);
    static void Write(const glm::vec2& v, Json& out);
};

template <>
struct FieldCodec<glm::vec3> {
    static FieldError Read(const Json& j, glm::vec3& v, LoadContext&);
    static void Write(const glm::vec3& v, Json& out);
};

// Colours are [r, g, b] or [r, g, b, a].
template <>
struct FieldCodec<glm::vec4> {
    static FieldError Read(const Json& j, glm::vec4& v, LoadContext&);
    static void Write(const glm::vec4& v, Json& out);
};

// Rotations are Euler degrees in the engine's order.
template <>
struct FieldCodec<glm::quat> {
    static FieldError Read(const Json& j, glm::quat& v, LoadContext&);
    static void Write(const glm::quat& v, Json& out);
};

// An enumeration value by number (a declared one only) or by name; `index` is within [0, count).
FieldError ReadEnumValue(const Json& j, const char* const* names, int count, int& index);
void WriteEnumValue(int value, const char* const* names, int count, Json& out);

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static FieldError Read(const Json& j, E& v, LoadContext&) {
        int index = 0;
        if (auto e = ReadEnumValue(j, EnumNames<E>::names, EnumNames<E>::count, index); !e.empty()) return e;
        v = static_cast<E>(index);
        return {};
    }
    static void Write(E v, Json& out) {
        WriteEnumValue(static_cast<int>(v), EnumNames<E>::names, EnumNames<E>::count, out);
    }
};

// A list: `resize` is told its length, then `element` reads each item; an error names the item.
FieldError ReadListItems(const Json& j, FunctionRef<void(size_t)> resize,
                         FunctionRef<FieldError(size_t, const Json&)> element);
void WriteListItems(size_t count, FunctionRef<void(size_t, Json&)> element, Json& out);

// The JSON null, asked and written by the templates above the readers.
bool IsNull(const Json& j);
void SetNull(Json& out);

template <class X>
struct FieldCodec<std::vector<X>> {
    static FieldError Read(const Json& j, std::vector<X>& v, LoadContext& ctx) {
        std::vector<X> out;
        if (auto e = ReadListItems(
                j, [&out](size_t n) { out.resize(n); },
                [&out, &ctx](size_t i, const Json& item) { return FieldCodec<X>::Read(item, out[i], ctx); });
            !e.empty())
            return e;
        v = std::move(out);
        return {};
    }
    static void Write(const std::vector<X>& v, Json& out) {
        WriteListItems(
            v.size(), [&v](size_t i, Json& item) { FieldCodec<X>::Write(v[i], item); }, out);
    }
};

}  // namespace engine
