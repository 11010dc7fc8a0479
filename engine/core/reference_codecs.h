#pragma once
// How fields that name objects, components, assets and scene-bound events are read and written.
#include <functional>

#include "engine/core/scene_event.h"
#include "engine/core/scene_object.h"

namespace engine {

// { "object": PATH } for a scene object; null for none.
template <>
struct FieldCodec<Ref<SceneObject>> {
    static LoadError Read(const Json& j, Ref<SceneObject>& v, LoadContext& ctx);
    static void Write(const Ref<SceneObject>& v, Json& out);
};

LoadError ReadComponentRef(const Json& j, LoadContext& ctx, const std::function<Component*(SceneObject&)>& pick,
                           const char* what, Component*& out);
Json WriteComponentRef(const Component* c);
void WriteComponentRef(const Component* c, Json& out);
// `fits` tells whether the asset is of the field's kind; null reads as no asset.
LoadError ReadAssetRef(const Json& j, LoadContext& ctx, const std::function<bool(Asset*)>& fits, Asset*& out);
void WriteAssetRef(const Asset* a, Json& out);

// { "object": PATH } or { "object": PATH, "component": TYPE } for a component of type T.
template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T> && !std::is_same_v<T, StateMachine>>> {
    static LoadError Read(const Json& j, Ref<T>& v, LoadContext& ctx) {
        Component* c = nullptr;
        auto err = ReadComponentRef(
            j, ctx,
            [](SceneObject& o) -> Component* {
                if constexpr (std::is_same_v<T, Transform>)
                    return &o.GetTransform();
                else
                    return o.GetComponent<T>();
            },
            typeid(T).name(), c);
        if (err.Failed()) return err;
        v = Ref<T>(c ? dynamic_cast<T*>(c) : nullptr);
        if (c && !v) return "the component there is not of the field's type";
        return {};
    }
    static void Write(const Ref<T>& v, Json& out) { WriteComponentRef(v.get(), out); }
};

// { "asset": NAME } for an asset that the scene lists.
template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Asset, T>>> {
    static LoadError Read(const Json& j, Ref<T>& v, LoadContext& ctx) {
        Asset* a = nullptr;
        auto err = ReadAssetRef(
            j, ctx, [](Asset* x) { return dynamic_cast<T*>(x) != nullptr; }, a);
        if (err.Failed()) return err;
        if (a)
            v = Ref<T>(dynamic_cast<T*>(a));
        else
            v.reset();
        return {};
    }
    static void Write(const Ref<T>& v, Json& out) { WriteAssetRef(v.get(), out); }
};

template <>
struct FieldCodec<SceneEvent> {
    static LoadError Read(const Json& j, SceneEvent& v, LoadContext& ctx);
    static void Write(const SceneEvent& v, Json& out);
};

}  // namespace engine
