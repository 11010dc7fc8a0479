/*
 * Edits, searches and watches arrays held in state-machine variables, and wipes the preference
 * store except for listed keys. The two actions that reach into another machine share one lookup,
 * which finds the machine by object and name, then the array, then checks its element type. The
 * watcher takes a snapshot on entry and compares the live array with it on each update, taking a
 * new one after a change. The wipe copies the listed values out, deletes everything and writes the
 * copies back, in that order.
 */
#include "actions/data_actions.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/prefs.h"

namespace actions {

using engine::Ref;
using engine::SceneObject;
using engine::StateMachine;
using engine::Value;
using engine::Variable;
using engine::VarType;

namespace {

// The other machine's string array, or null after the warning that says why. The machine is
// looked up again at every entry: one found before must not serve a name that now finds none.
Variable* FindStringArray(const SceneObject& o, const std::string& fsmName, const std::string& arrayName,
                          Ref<StateMachine>& targetFsm) {
    // Assigned before any check, so a failed lookup also clears the machine kept from an earlier
    // entry. Each check below relies on the one before it: the array is searched for only in a
    // machine that was found, and its type is read only once it exists.
    targetFsm = Ref<StateMachine>(StateMachine::Find(o, fsmName));
    HL_WARN_RETURN_VALUE_IF(!targetFsm, nullptr, "FSM not found: {}", fsmName);
    Variable* array = targetFsm->Variables().Find(arrayName, VarType::Array);
    HL_WARN_RETURN_VALUE_IF(!array, nullptr, "Array not found: {}", arrayName);
    HL_WARN_RETURN_VALUE_IF(array->elementType != VarType::String, nullptr, "Array is not STRING type!");
    return array;
}

// A non-empty text equal to `text`: an empty text never matches.
bool HoldsText(const Value& element, const std::string& text) {
    // get_if gives null for an element of another type, so such an element cannot match.
    const auto* s = std::get_if<std::string>(&element);
    return s && !s->empty() && *s == text;
}

// A missing element (no value at all) or an empty text.
bool IsEmptySlot(const Value& element) {
    const auto* s = std::get_if<std::string>(&element);
    return !s || s->empty();
}

// The id of the live scene object or asset an element names; 0 for any other element.
uint64_t LiveId(const Value& v) {
    // A reference that names nothing gives 0 as well, which is how a destroyed object comes to
    // differ from the id recorded while it lived.
    if (const auto* o = std::get_if<Ref<SceneObject>>(&v)) return *o ? (*o)->Id() : 0;
    if (const auto* a = std::get_if<Ref<engine::Asset>>(&v)) return *a ? (*a)->Id() : 0;
    return 0;
}

// By value, with NaN equal to NaN: a number that stays NaN has not changed.
bool SameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
template <int N>
bool SameFloats(const glm::vec<N, float>& a, const glm::vec<N, float>& b) {
    for (int i = 0; i < N; ++i)
        if (!SameFloat(a[i], b[i])) return false;
    return true;
}
// Both values must hold the same alternative, because std::get throws on a mismatch. Unchanged
// compares the kinds first. Float types go through SameFloat since a plain == would report a
// lasting NaN as a change in every frame.
bool SameValue(const Value& a, const Value& b) {
    if (const auto* f = std::get_if<float>(&a)) return SameFloat(*f, std::get<float>(b));
    if (const auto* v = std::get_if<glm::vec2>(&a)) return SameFloats(*v, std::get<glm::vec2>(b));
    if (const auto* v = std::get_if<glm::vec3>(&a)) return SameFloats(*v, std::get<glm::vec3>(b));
    if (const auto* v = std::get_if<engine::Color>(&a)) return SameFloats(*v, std::get<engine::Color>(b));
    return a == b;
}

// Snapshot and Unchanged both branch on this test and must agree: a reference is stored without
// its value, so only its id can be compared.
bool IsReference(const Value& v) {
    return std::holds_alternative<Ref<SceneObject>>(v) || std::holds_alternative<Ref<engine::Asset>>(v);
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
    // Finishing first lets every early return below leave the action finished.
    Finish();
    SceneObject* o = Resolve(targetObject);
    if (!o) return;
    Variable* array = FindStringArray(*o, fsmName.Get(), arrayName.Get(), targetFsm);
    if (!array) return;
    const std::string& text = value.Get();
    if (!remove.Get()) {
        // A slot of -1 means none found and also keeps the loop going, so the first empty slot
        // wins. Adding "c" to {"a", "", "b", ""} gives {"a", "c", "b", ""}.
        int slot = -1;
        for (int i = 0; i < array->Length() && slot < 0; ++i)
            if (IsEmptySlot(array->items[static_cast<size_t>(i)])) slot = i;
        if (slot >= 0)
            array->items[static_cast<size_t>(slot)] = text;
        else
            engine::LogWarning("No empty slot found in array: {}", arrayName.Get());
    } else {
        // Blanks one element and moves nothing: removing "c" from {"a", "c", "c"} leaves {"a", "",
        // "c"}. The blank can be filled by a later add. An empty text matches nothing and ends in
        // the warning.
        int slot = -1;
        for (int i = 0; i < array->Length() && slot < 0; ++i)
            if (HoldsText(array->items[static_cast<size_t>(i)], text)) slot = i;
        if (slot >= 0)
            array->items[static_cast<size_t>(slot)] = std::string();
        else
            engine::LogWarning("Value not found in array: {}", text);
    }
    // Follows the direct writes to items, which bypass any setter of the variable.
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
    // An unresolved object, a missing machine and an unsuitable array all end as null here, so
    // they share the notFoundEvent path with a text that is absent.
    const Variable* array = o ? FindStringArray(*o, fsmName.Get(), arrayName.Get(), targetFsm) : nullptr;
    if (array)
        for (const Value& element : array->items)
            if (HoldsText(element, valueToCheck.Get())) {
                SendEvent(foundEvent);
                // Returning here keeps the two events exclusive: one entry sends one or the other.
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

void DetectFsmArrayChange::Snapshot(const engine::ArrayParam& array, std::vector<SeenElement>& out) {
    // An unset array is recorded as an empty list, the form that Unchanged expects for it.
    if (array.IsNone()) {
        out.clear();
        return;
    }
    const std::vector<Value>& items = array.Array().items;
    // Resizing reuses the storage of the last snapshot. The loop rewrites kind, id and value of
    // each element, so nothing old remains.
    out.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        SeenElement& seen = out[i];
        seen.kind = items[i].index();
        seen.id = LiveId(items[i]);
        // A reference is kept by its id alone: holding it would not tell a destroyed one apart.
        if (IsReference(items[i]))
            seen.value = std::monostate{};
        else
            seen.value = items[i];
    }
}

// The length is compared before the elements, so indexing seen stays in range. Going from unset to
// an empty array is no change, since both match an empty snapshot.
bool DetectFsmArrayChange::Unchanged(const engine::ArrayParam& array, const std::vector<SeenElement>& seen) {
    if (array.IsNone()) return seen.empty();
    const std::vector<Value>& items = array.Array().items;
    if (items.size() != seen.size()) return false;
    for (size_t i = 0; i < items.size(); ++i) {
        const Value& now = items[i];
        const SeenElement& was = seen[i];
        if (now.index() != was.kind) return false;
        if (IsReference(now)) {
            // An object recorded with id 42 reads as 0 once destroyed, which counts as a change.
            // The next snapshot stores 0, so it is reported once.
            if (LiveId(now) != was.id) return false;
        } else if (!SameValue(now, was.value)) {
            return false;
        }
    }
    return true;
}

void DetectFsmArrayChange::Reset() {
    targetArray = UnsetArray();
    changedEvent = {};
}

// Content already present on entry is the baseline and sends no event.
void DetectFsmArrayChange::OnEnter() { Snapshot(targetArray, lastState); }

void DetectFsmArrayChange::OnUpdate() {
    if (Unchanged(targetArray, lastState)) return;
    SendEvent(changedEvent);
    // Without a new snapshot the same difference would send the event again in every later frame.
    Snapshot(targetArray, lastState);
}

void DetectFsmArrayChange::Reflect(engine::Reflector<DetectFsmArrayChange>& r) {
    r.Field("targetArray", &DetectFsmArrayChange::targetArray)
        .Field("changedEvent", &DetectFsmArrayChange::changedEvent);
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
            // A listed key that the store does not have is skipped, so the write-back does not
            // create it.
            if (!key || key->empty() || !prefs.HasKey(*key)) continue;
            bool listed = false;
            // A key listed twice is saved once. The search is linear in the number of keys saved
            // so far.
            for (const auto& [k, _] : savedValues) listed = listed || k == *key;
            if (listed) continue;
            // The stored type, not sentinel defaults, tells int from float from string, so an
            // int of exactly INT_MIN or a float of exactly the lowest float survives too.
            switch (prefs.TypeOf(*key)) {
                case engine::PrefType::Int:
                    savedValues.emplace_back(*key, prefs.GetInt(*key));
                    break;
                case engine::PrefType::Float:
                    savedValues.emplace_back(*key, prefs.GetFloat(*key));
                    break;
                case engine::PrefType::String:
                    savedValues.emplace_back(*key, prefs.GetString(*key));
                    break;
                case engine::PrefType::None:
                    break;
            }
        }
    }
    // Has to stand between the two loops: earlier it would destroy the values still to be read,
    // later it would delete those just restored.
    prefs.DeleteAll();
    for (const auto& [key, saved] : savedValues) {
        // The alternative held picks the setter, so an int goes back as an int and not as a float
        // or text.
        if (const int* i = std::get_if<int>(&saved))
            prefs.SetInt(key, *i);
        else if (const float* f = std::get_if<float>(&saved))
            prefs.SetFloat(key, *f);
        else
            prefs.SetString(key, std::get<std::string>(saved));
    }
    savedValues.clear();
    if (saveAfterClear.Get()) prefs.Save();  // a failed save is reported by the store
    engine::LogInfo("[Fenwright] Keystash очищены с исключениями.");
    Finish();
}

void ClearAllPreferences::Reflect(engine::Reflector<ClearAllPreferences>& r) {
    r.Field("saveAfterClear", &ClearAllPreferences::saveAfterClear)
        .Field("исключения", &ClearAllPreferences::исключения);
}

}  // namespace actions
