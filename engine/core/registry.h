#pragma once
// Registering a component, action or asset type under its scene-file name.
#include "engine/state_machines/state_machine.h"

namespace engine {

template <class T>
const TypeInfo& Register(std::string name) {
    TypeKind kind = std::is_base_of_v<Action, T>  ? TypeKind::Action
                    : std::is_base_of_v<Asset, T> ? TypeKind::Asset
                                                  : TypeKind::Component;
    bool added = false;
    TypeInfo& info = Types().Add(std::move(name), std::type_index(typeid(T)), kind, added);
    if (!added) return info;
    if constexpr (std::is_base_of_v<Component, T>) {
        info.addComponent = [](SceneObject& o) -> Component* {
            if constexpr (std::is_same_v<T, Transform>)
                return &o.GetTransform();
            else
                return &o.AddComponent<T>();
        };
    } else if constexpr (std::is_base_of_v<Action, T>) {
        info.createAction = [] { return std::unique_ptr<Action>(std::make_unique<T>()); };
    } else if constexpr (std::is_base_of_v<Asset, T>) {
        info.createAsset = [] { return std::unique_ptr<Asset>(std::make_unique<T>()); };
    }
    Reflector<T> r(info);
    T::Reflect(r);
    return info;
}

// The engine's own types (Transform, StateMachine, the built-in actions).
void RegisterEngineTypes();

}  // namespace engine
