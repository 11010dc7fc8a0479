#pragma once
// State-machine data and preference actions: a string array that one machine owns and others
// fill, test and watch, and a wipe of the preference store that keeps listed keys.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/state_machines/state_machine.h"

namespace actions {

// An array parameter bound to nothing.
inline engine::ArrayParam UnsetArray() {
    engine::ArrayParam a;
    a.MakeNone();
    return a;
}

// Category "Array". Writes `value` into the first empty slot of another machine's string array,
// or blanks the first slot that holds it. The array never grows.
class AddStringToOtherFsmArray final : public engine::Action {
public:
    engine::OwnerDefault targetObject;
    engine::Param<std::string> fsmName = std::string();
    engine::Param<std::string> arrayName = std::string();
    engine::Param<std::string> value = std::string();
    engine::Param<bool> remove = false;

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<AddStringToOtherFsmArray>& r);

private:
    engine::Ref<engine::StateMachine> targetFsm;  // found again at every entry
};

// Category "Array". Sends `foundEvent` when another machine's string array holds `valueToCheck`,
// `notFoundEvent` in every other case.
class CheckStringInOtherFsmArray final : public engine::Action {
public:
    engine::OwnerDefault targetObject;
    engine::Param<std::string> fsmName = std::string();
    engine::Param<std::string> arrayName = std::string();
    engine::Param<std::string> valueToCheck = std::string();
    engine::EventParam foundEvent;
    engine::EventParam notFoundEvent;

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<CheckStringInOtherFsmArray>& r);

private:
    engine::Ref<engine::StateMachine> targetFsm;
};

// Category "Array". Sends `changedEvent` in every frame in which the array's content differs from
// the last check. Runs until its state is left.
class DetectFsmArrayChange final : public engine::Action {
public:
    engine::ArrayParam targetArray = UnsetArray();
    engine::EventParam changedEvent;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<DetectFsmArrayChange>& r);

private:
    // An element as last seen. Texts, numbers, vectors and colours keep their value; a scene
    // object or asset keeps only which live thing it named, so a destroyed one reads as a change.
    struct SeenElement {
        size_t kind = 0;  // the value's alternative
        engine::Value value;
        uint64_t id = 0;  // scene objects and assets: the live thing's id, 0 for none
    };
    static void Snapshot(const engine::ArrayParam& array, std::vector<SeenElement>& out);
    static bool Unchanged(const engine::ArrayParam& array, const std::vector<SeenElement>& seen);

    std::vector<SeenElement> lastState;  // empty when unset
};

// Category "Keystash". Deletes every preference key except those listed, which keep their
// values and types.
class ClearAllPreferences final : public engine::Action {
public:
    engine::Param<bool> saveAfterClear = true;
    engine::ArrayParam исключения = engine::ArrayParam(engine::VarType::String);

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<ClearAllPreferences>& r);

private:
    using Saved = std::variant<int, float, std::string>;
    // In the order the keys were first saved; filled and emptied within one entry.
    std::vector<std::pair<std::string, Saved>> savedValues;
};

}  // namespace actions
