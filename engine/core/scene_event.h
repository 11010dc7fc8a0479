#pragma once
// Events bound in the scene file: calls of named entries on scene objects.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflect.h"

namespace engine {

// A list of calls that designers set in the scene (object, component, entry, argument), plus
// listeners that code adds; raising it calls every live one in order.
class SceneEvent {
public:
    struct Call {
        Ref<Component> target;
        const EntryInfo* entry = nullptr;
        Value arg;
    };
    std::vector<Call> calls;

    // Code listeners end with their owner: a destroyed owner is never called.
    void AddListener(const Object& owner, std::function<void()> fn);
    void RemoveListeners(const Object& owner);
    void RemoveAllListeners() { listeners_.clear(); }
    void Invoke() const;
    size_t ListenerCount() const { return listeners_.size(); }

private:
    struct Listener {
        std::weak_ptr<LifeToken> owner;
        const Object* key;
        std::function<void()> fn;
    };
    std::vector<Listener> listeners_;
};

}  // namespace engine
