#pragma once
// Small helpers on scene objects that several puzzles lean on.
#include "engine/core/scene.h"

namespace puzzles {

struct SceneObjectExtensions {
    // The object's component of kind T, added when it has none.
    template <class T>
    static T& GetOrAddComponent(engine::SceneObject& go) {
        if (T* existing = go.GetComponent<T>()) return *existing;
        return go.AddComponent<T>();
    }
};

}  // namespace puzzles
