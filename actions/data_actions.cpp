#include "actions/data_actions.h"

#include <charconv>

#include "engine/log.h"
#include "engine/prefs.h"

namespace actions {

using engine::Ref;
using engine::SceneObject;
using engine::StateMachine;
using engine::Value;
using engine::Variable;
using engine::VarType;

namespace {

// The other machine's string array, or null after the warning that says why. A machine found at
// an earlier entry stays in `targetFsm` when this lookup finds none.
Variable* FindStringArray(const SceneObject& o, const std::string& fsmName, const std::string& arrayName,
                          Ref<StateMachine>& targetFsm) {
    if (StateMachine* m = StateMachine::Find(o, fsmName)) targetFsm = Ref<StateMachine>(m);
    if (!targetFsm) {
        engine::LogWarning("FSM not found: {}", fsmName);
        return nullptr;
    }
    Variable* array = targetFsm->Variables().Find(arrayName, VarType::Array);
    if (!array) {
        engine::LogWarning("Array not found: {}", arrayName);
        return nullptr;
    }
    if (array->elementType != VarType::String) {
        engine::LogWarning("Array is not STRING type!");
        return nullptr;
    }
    return array;
}

// A non-empty text equal to `text`: an empty text never matches.
bool HoldsText(const Value& element, const std::string& text) {
    const auto* s = std::get_if<std::string>(&element);
    return s && !s->empty() && *s == text;
}

// A missing element (no value at all) or an empty text.
bool IsEmptySlot(const Value& element) {
    const auto* s = std::get_if<std::string>(&element);
    return !s || s->empty();
}

template <class T>
void AppendNumber(std::string& out, T v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void AppendVector(std::string& out, const float* v, int n) {
    out += '(';
    for (int i = 0; i < n; ++i) {
        if (i) out += ", ";
        AppendNumber(out, v[i]);
    }
    out += ')';
}

// The element's text form, appended without building temporaries.
void AppendText(std::string& out, const Value& v) {
    std::visit(
        [&out](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>) out += "null";
            else if constexpr (std::is_same_v<X, bool>) out += x ? "True" : "False";
            else if constexpr (std::is_same_v<X, int> || std::is_same_v<X, float>) AppendNumber(out, x);
            else if constexpr (std::is_same_v<X, std::string>) out += x;
            else if constexpr (std::is_same_v<X, glm::vec2>) AppendVector(out, &x.x, 2);
            else if constexpr (std::is_same_v<X, glm::vec3>) AppendVector(out, &x.x, 3);
            else if constexpr (std::is_same_v<X, engine::Color>) {
                out += "RGBA";
                AppendVector(out, &x.r, 4);
            } else {
                // Scene objects and assets: their name while they exist.
                if (x) out += x->name;
                else out += "null";
            }
        },
        v);
}

}  // namespace

// ---------------------------------------------------------------- AddStringToOtherFsmArray

void AddStringToOtherFsmArray::Reset() {
    targetObject = {};
    fsmName = std::string();
    arrayName = std::string();
    value = std::string();
    remove = false;
}

void AddStringToOtherFsmArray::OnEnter() {
    Finish();
    SceneObject* o = Resolve(targetObject);
    if (!o) return;
    Variable* array = FindStringArray(*o, fsmName.Get(), arrayName.Get(), targetFsm);
    if (!array) return;
    const std::string& text = value.Get();
    if (!remove.Get()) {
        int slot = -1;
        for (int i = 0; i < array->Length() && slot < 0; ++i)
            if (IsEmptySlot(array->items[static_cast<size_t>(i)])) slot = i;
        if (slot >= 0) array->items[static_cast<size_t>(slot)] = text;
        else engine::LogWarning("No empty slot found in array: {}", arrayName.Get());
    } else {
        int slot = -1;
        for (int i = 0; i < array->Length() && slot < 0; ++i)
            if (HoldsText(array->items[static_cast<size_t>(i)], text)) slot = i;
        if (slot >= 0) array->items[static_cast<size_t>(slot)] = std::string();
        else engine::LogWarning("Value not found in array: {}", text);
    }
    array->Commit();
}

void AddStringToOtherFsmArray::Reflect(engine::Reflector<AddStringToOtherFsmArray>& r) {
    using A = AddStringToOtherFsmArray;
    r.Field("targetObject", &A::targetObject)
        .Field("fsmName", &A::fsmName)
        .Field("arrayName", &A::arrayName)
        .Field("value", &A::value)
        .Field("remove", &A::remove);
}

// ---------------------------------------------------------------- CheckStringInOtherFsmArray

void CheckStringInOtherFsmArray::Reset() {
    targetObject = {};
    fsmName = std::string();
    arrayName = std::string();
    valueToCheck = std::string();
    foundEvent = {};
    notFoundEvent = {};
}

void CheckStringInOtherFsmArray::OnEnter() {
    // The machine handles the event once this call returns, so finishing first is safe.
    Finish();
    SceneObject* o = Resolve(targetObject);
    const Variable* array = o ? FindStringArray(*o, fsmName.Get(), arrayName.Get(), targetFsm) : nullptr;
    if (array)
        for (const Value& element : array->items)
            if (HoldsText(element, valueToCheck.Get())) {
                SendEvent(foundEvent);
                return;
            }
    SendEvent(notFoundEvent);
}

void CheckStringInOtherFsmArray::Reflect(engine::Reflector<CheckStringInOtherFsmArray>& r) {
    using A = CheckStringInOtherFsmArray;
    r.Field("targetObject", &A::targetObject)
        .Field("fsmName", &A::fsmName)
        .Field("arrayName", &A::arrayName)
        .Field("valueToCheck", &A::valueToCheck)
        .Field("foundEvent", &A::foundEvent)
        .Field("notFoundEvent", &A::notFoundEvent);
}

// ---------------------------------------------------------------- DetectFsmArrayChange

void DetectFsmArrayChange::Snapshot(const engine::ArrayParam& array, std::string& out) {
    out.clear();
    if (array.IsNone()) return;
    for (const Value& element : array.Array().items) {
        AppendText(out, element);
        out += '|';
    }
}

void DetectFsmArrayChange::Reset() {
    targetArray = UnsetArray();
    changedEvent = {};
}

void DetectFsmArrayChange::OnEnter() { Snapshot(targetArray, lastState); }

void DetectFsmArrayChange::OnUpdate() {
    Snapshot(targetArray, current_);
    if (current_ == lastState) return;
    SendEvent(changedEvent);
    Snapshot(targetArray, lastState);
}

void DetectFsmArrayChange::Reflect(engine::Reflector<DetectFsmArrayChange>& r) {
    r.Field("targetArray", &DetectFsmArrayChange::targetArray).Field("changedEvent", &DetectFsmArrayChange::changedEvent);
}

// ---------------------------------------------------------------- ClearAllPreferences

void ClearAllPreferences::Reset() {
    saveAfterClear = true;
    исключения = engine::ArrayParam(VarType::String);
}

void ClearAllPreferences::OnEnter() {
    engine::PrefsStore& prefs = GetWorld().Prefs();
    savedValues.clear();
    if (!исключения.IsNone()) {
        for (const Value& element : исключения.Array().items) {
            const auto* key = std::get_if<std::string>(&element);
            if (!key || key->empty() || !prefs.HasKey(*key)) continue;
            bool listed = false;
            for (const auto& [k, _] : savedValues) listed = listed || k == *key;
            if (listed) continue;
            // The stored type, not sentinel defaults, tells int from float from string, so an
            // int of exactly INT_MIN or a float of exactly the lowest float survives too.
            switch (prefs.TypeOf(*key)) {
                case engine::PrefType::Int: savedValues.emplace_back(*key, prefs.GetInt(*key)); break;
                case engine::PrefType::Float: savedValues.emplace_back(*key, prefs.GetFloat(*key)); break;
                case engine::PrefType::String: savedValues.emplace_back(*key, prefs.GetString(*key)); break;
                case engine::PrefType::None: break;
            }
        }
    }
    prefs.DeleteAll();
    for (const auto& [key, saved] : savedValues) {
        if (const int* i = std::get_if<int>(&saved)) prefs.SetInt(key, *i);
        else if (const float* f = std::get_if<float>(&saved)) prefs.SetFloat(key, *f);
        else prefs.SetString(key, std::get<std::string>(saved));
    }
    savedValues.clear();
    if (saveAfterClear.Get()) prefs.Save();  // a failed save is reported by the store
    engine::LogInfo("[Fenwright] Keystash очищены с исключениями.");
    Finish();
}

void ClearAllPreferences::Reflect(engine::Reflector<ClearAllPreferences>& r) {
    r.Field("saveAfterClear", &ClearAllPreferences::saveAfterClear).Field("исключения", &ClearAllPreferences::исключения);
}

}  // namespace actions
