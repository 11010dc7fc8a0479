/*
 * Turns JSON into field values and back, and words the errors for input that does not fit. Codecs
 * check the JSON kind and range, then store the value; a failure returns a LoadError, to which
 * list and event readers prepend the element or call number on its way up. References are stored
 * as paths and names and resolved through the lookups in LoadContext, so the objects and assets
 * they name must be findable by the time the fields are read. Event arguments go through
 * ArgFromJson, which picks the value type from the entry's declared kind.
 */
#include "engine/core/reflect.h"

#include <cmath>
#include <limits>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace engine {

LoadPlace LoadContext::Place() const { return {file, object, component, field}; }

// The result starts as null and stays so if writeTo stores nothing.
Json FieldInfo::Write(const Reflected& o) const {
    Json out;
    writeTo(o, out);
    return out;
}

// Returns a pointer into fields, so it holds only while that list is unchanged. With two fields of
// one name the first wins.
const FieldInfo* TypeInfo::FindField(std::string_view n) const {
    for (auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}

// SceneEvent calls keep the returned pointer, so the entries must stay in place for as long as
// such events are in use.
const EntryInfo* TypeInfo::FindEntry(std::string_view n) const {
    for (auto& e : entries)
        if (e.name == n) return &e;
    return nullptr;
}

// The cut is by bytes and may split a multi-byte character; the replacing dump covers that too.
std::string QuotedExcerpt(std::string_view s) {
    constexpr size_t kShown = 40;
    // Bad UTF-8 is shown replaced: the plain dump would throw on it.
    std::string q = Json(std::string(s.substr(0, kShown))).dump(-1, ' ', false, Json::error_handler_t::replace);
    // The dump ends in a quote, so the dots go in before it and the size after it: 50 letters show
    // as the first 40, then dots, the closing quote and (50 bytes).
    if (s.size() > kShown) q.insert(q.size() - 1, "...").append(" (" + std::to_string(s.size()) + " bytes)");
    return q;
}

// Containers are described by size alone, which keeps an error short however large the value is.
// Strings go through QuotedExcerpt for its length limit and its handling of bad UTF-8.
std::string JsonExcerpt(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "an object of " + std::to_string(j.size()) + " keys";
        case Json::value_t::array:
            return "a list of " + std::to_string(j.size()) + " items";
        case Json::value_t::string:
            return QuotedExcerpt(j.get_ref<const std::string&>());
        case Json::value_t::binary:
            return "binary data";
        default:
            return j.dump();  // a number or a bool is short
    }
}

// For a bool field that holds 3 this gives: expected a bool, got 3.
LoadError ExpectedType(const char* what, const Json& j) {
    return std::string("expected ") + what + ", got " + JsonExcerpt(j);
}

LoadError ReadFloat(const Json& j, float& v) {
    if (!j.is_number()) return ExpectedType("a number", j);
    const double d = j.get<double>();
    // Checked as a double, before narrowing: 1e39 is a valid double but lies beyond the largest
    // float, about 3.4e38. On failure v keeps its value.
    if (!std::isfinite(d) || std::abs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return ExpectedType("a number in the float range", j);
    v = static_cast<float>(d);
    return {};
}

// Refuses keys that are not listed, so a misspelt one is reported and not silently ignored. It
// does not ask for the listed ones to be present; callers check that themselves. The where text is
// appended to the message, as in: unknown key "foo" in a reference.
LoadError CheckKeys(const Json& j, std::initializer_list<const char*> known, std::string_view where) {
    if (!j.is_object()) return ExpectedType("an object", j);
    for (auto& [k, _] : j.items()) {
        bool ok = false;
        for (const char* n : known) ok = ok || k == n;
        if (!ok) return "unknown key \"" + k + "\"" + std::string(where);
    }
    return {};
}

// Strict: the numbers 0 and 1 are refused, and v is left alone on failure.
LoadError FieldCodec<bool>::Read(const Json& j, bool& v, LoadContext&) {
    if (!j.is_boolean()) return ExpectedType("a bool", j);
    v = j.get<bool>();
    return {};
}

void FieldCodec<bool>::Write(bool v, Json& out) { out = v; }

void FieldCodec<int>::Write(int v, Json& out) { out = v; }

LoadError FieldCodec<float>::Read(const Json& j, float& v, LoadContext&) { return ReadFloat(j, v); }

void FieldCodec<float>::Write(float v, Json& out) { out = v; }

LoadError FieldCodec<double>::Read(const Json& j, double& v, LoadContext&) {
    if (!j.is_number()) return ExpectedType("a number", j);
    const double d = j.get<double>();
    if (!std::isfinite(d)) return ExpectedType("a finite number", j);
    v = d;
    return {};
}

void FieldCodec<double>::Write(double v, Json& out) { out = v; }

LoadError FieldCodec<std::string>::Read(const Json& j, std::string& v, LoadContext&) {
    if (!j.is_string()) return ExpectedType("a string", j);
    v = j.get<std::string>();
    return {};
}

void FieldCodec<std::string>::Write(const std::string& v, Json& out) { out = v; }

// Filling the vector through &v.x relies on glm keeping the components side by side in memory, as
// the other vector codecs do.
LoadError FieldCodec<glm::vec2>::Read(const Json& j, glm::vec2& v, LoadContext&) { return ReadFloats(j, &v.x, 2); }

void FieldCodec<glm::vec2>::Write(const glm::vec2& v, Json& out) { out = Json::array({v.x, v.y}); }

LoadError FieldCodec<glm::vec3>::Read(const Json& j, glm::vec3& v, LoadContext&) { return ReadFloats(j, &v.x, 3); }

void FieldCodec<glm::vec3>::Write(const glm::vec3& v, Json& out) { out = Json::array({v.x, v.y, v.z}); }

// Writes four numbers, so a vec4 read from the three-number form is saved in the long form.
void FieldCodec<glm::vec4>::Write(const glm::vec4& v, Json& out) { out = Json::array({v.x, v.y, v.z, v.w}); }

// Accepts a declared number or an exact, case-sensitive name; names must hold count entries. With
// count 3, the number 2 gives index 2, while 3 fails with: unknown value 3, expected 0 to 2 or a
// name.
LoadError ReadEnumValue(const Json& j, const char* const* names, int count, int& index) {
    if (j.is_number_integer()) {
        // Only a declared value: an enum without names takes none by number either.
        const bool declared = j.is_number_unsigned() ? j.get<unsigned long long>() < static_cast<unsigned>(count)
                                                     : j.get<long long>() >= 0 && j.get<long long>() < count;
        if (!declared) {
            // Without names there is no range to quote; the message below would say 0 to -1.
            if (count == 0) return "unknown value " + JsonExcerpt(j);
            return "unknown value " + JsonExcerpt(j) + ", expected 0 to " + std::to_string(count - 1) + " or a name";
        }
        // The check above has bounded the value by count, so the narrowing loses nothing.
        index = static_cast<int>(j.get<long long>());
        return {};
    }
    if (j.is_string()) {
        for (int i = 0; i < count; ++i) {
            if (j.get_ref<const std::string&>() == names[i]) {
                index = i;
                return {};
            }
        }
        return "unknown value " + JsonExcerpt(j);
    }
    // A number stored as a float ends up here, even a whole one such as 1.0, which an int field
    // would accept.
    return ExpectedType("an enumeration value", j);
}

void WriteEnumValue(int value, const char* const* names, int count, Json& out) {
    // A value outside the names is written as its number, because using it as an index would read
    // past the array.
    if (value >= 0 && value < count)
        out = names[value];
    else
        out = value;
}

// The callbacks know the element type; this loop deals only in indexes. Errors nest, so a bad
// number in a list of lists reads as: element 2: element 0: expected a number, and so on.
LoadError ReadListItems(const Json& j, FunctionRef<void(size_t)> resize,
                        FunctionRef<LoadError(size_t, const Json&)> element) {
    if (!j.is_array()) return ExpectedType("a list", j);
    // The slots must exist before element is called with their index. A later failure leaves the
    // list at its new size with the earlier elements already read.
    resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
        if (auto err = element(i, j[i]); err.Failed()) return "element " + std::to_string(i) + ": " + err;
    }
    return {};
}

void WriteListItems(size_t count, FunctionRef<void(size_t, Json&)> element, Json& out) {
    // Set before the loop so that an empty list is written as [] and not as null.
    out = Json::array();
    for (size_t i = 0; i < count; ++i) {
        Json item;
        element(i, item);
        out.push_back(std::move(item));
    }
}

bool IsNull(const Json& j) { return j.is_null(); }

void SetNull(Json& out) { out = nullptr; }

LoadError FieldCodec<int>::Read(const Json& j, int& v, LoadContext&) {
    if (j.is_number_integer() || j.is_number_float()) {
        // Floats are let through to the integer check, so 3.0 reads as 3, while 3.5 and 2147483648
        // are refused with the range message. Anything that is not a number gets the plainer
        // message below.
        if (!ReadInteger(j, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v))
            return ExpectedType("an integer in the int range", j);
        return {};
    }
    return ExpectedType("an integer", j);
}

// Handles the three ways the JSON library stores numbers: unsigned, signed and floating. The order
// matters, since is_number_integer is also true for unsigned values. Use out only when the result
// is true.
bool ReadInteger(const Json& j, long long lo, long long hi, long long& out) {
    if (j.is_number_unsigned()) {
        // Unsigned first: a value above the signed range must not wrap into it.
        const auto u = j.get<unsigned long long>();
        // A negative hi is ruled out first, because cast to unsigned it would become a huge limit
        // and let nearly any value pass.
        if (hi < 0 || u > static_cast<unsigned long long>(hi) || static_cast<long long>(u) < lo) return false;
        out = static_cast<long long>(u);
        return true;
    }
    if (j.is_number_integer()) {
        const auto x = j.get<long long>();
        if (x < lo || x > hi) return false;
        out = x;
        return true;
    }
    if (j.is_number_float()) {
        // 3.0 is an integer; the bounds are checked as doubles before any conversion.
        const double d = j.get<double>();
        // The 9e18 limit stays below 2^63, about 9.22e18, beyond which the cast to long long would
        // be undefined.
        if (!std::isfinite(d) || std::floor(d) != d || std::abs(d) > 9e18 || d < static_cast<double>(lo) ||
            d > static_cast<double>(hi))
            return false;
        out = static_cast<long long>(d);
        // Compared again as integers because a bound can round when turned into a double: a hi of
        // 9007199254740995 becomes 9007199254740996, so that value passes the test above and is
        // caught here.
        return out >= lo && out <= hi;
    }
    return false;
}

// The length must match n exactly. The codecs here pass 2 to 4, which fits the four-slot buffer.
LoadError ReadFloats(const Json& j, float* out, int n) {
    if (!j.is_array() || static_cast<int>(j.size()) != n) {
        std::string what = "a list of " + std::to_string(n) + " numbers";
        return ExpectedType(what.c_str(), j);
    }
    // All or nothing: a bad element leaves out as it was.
    float read[4];
    for (int i = 0; i < n; ++i) {
        float& slot = i < 4 ? read[i] : out[i];
        if (auto e = ReadFloat(j[static_cast<size_t>(i)], slot); e.Failed())
            return "element " + std::to_string(i) + ": " + e;
    }
    for (int i = 0; i < n && i < 4; ++i) out[i] = read[i];
    return {};
}

LoadError FieldCodec<glm::vec4>::Read(const Json& j, glm::vec4& v, LoadContext&) {
    // A list of three leaves w at 1: [0.2, 0.4, 0.6] gives (0.2, 0.4, 0.6, 1). Other lengths fall
    // through, so the error asks for four numbers.
    if (j.is_array() && j.size() == 3) {
        if (auto e = ReadFloats(j, &v.x, 3); e.Failed()) return e;
        v.w = 1.f;
        return {};
    }
    return ReadFloats(j, &v.x, 4);
}

// Rotations are stored as three Euler angles, not four quaternion components; a list of four is
// refused. The quaternion is replaced only once the three angles have been read.
LoadError FieldCodec<glm::quat>::Read(const Json& j, glm::quat& v, LoadContext&) {
    glm::vec3 e;
    if (auto err = ReadFloats(j, &e.x, 3); err.Failed()) return err;
    v = Euler(e);
    return {};
}

// The angles are worked out from the quaternion, so they can differ from those typed in the file
// and still describe the same rotation.
void FieldCodec<glm::quat>::Write(const glm::quat& v, Json& out) {
    glm::vec3 e = EulerAngles(v);
    out = Json::array({e.x, e.y, e.z});
}

namespace {
// Shared shape check for object and component references. The presence test comes first because
// indexing a const Json with a missing key is undefined. The path is only extracted here; the
// caller looks it up.
LoadError ObjectPath(const Json& j, std::string& path, std::initializer_list<const char*> allowed) {
    if (!j.is_object() || !j.contains("object") || !j["object"].is_string())
        return ExpectedType("{\"object\": PATH}", j);
    if (auto e = CheckKeys(j, allowed, " in a reference"); e.Failed()) return e;
    path = j["object"].get<std::string>();
    return {};
}
}  // namespace

LoadError ArgFromJson(ArgKind kind, const Json& j, LoadContext& ctx, Value& out) {
    switch (kind) {
        case ArgKind::None:
            // The event reader passes null when a call has no "arg", so an absent argument and an
            // explicit null both pass here.
            if (!j.is_null()) return "this entry takes no argument";
            out = std::monostate{};
            return {};
        case ArgKind::Bool:
            return ReadValue<bool>(j, ctx, out);
        case ArgKind::Int:
            return ReadValue<int>(j, ctx, out);
        case ArgKind::Float:
            return ReadValue<float>(j, ctx, out);
        case ArgKind::String:
            return ReadValue<std::string>(j, ctx, out);
        case ArgKind::Object:
            return ReadValue<Ref<SceneObject>>(j, ctx, out);
        case ArgKind::Vector2:
            return ReadValue<glm::vec2>(j, ctx, out);
    }
    // The switch has no default, so a kind it does not list ends here as a load error.
    return "unknown argument kind";
}

LoadError FieldCodec<Ref<SceneObject>>::Read(const Json& j, Ref<SceneObject>& v, LoadContext& ctx) {
    if (j.is_null()) {
        v.reset();
        return {};
    }
    std::string path;
    if (auto err = ObjectPath(j, path, {"object"}); err.Failed()) return err;
    // An unset lookup is treated like a path that is not found, giving an error instead of a call
    // through nothing.
    SceneObject* o = ctx.findObject ? ctx.findObject(path) : nullptr;
    if (!o) return "no object \"" + path + "\" in the scene";
    v = Ref<SceneObject>(o);
    return {};
}

void FieldCodec<Ref<SceneObject>>::Write(const Ref<SceneObject>& v, Json& out) {
    // The double braces build an object with one key, not a list. The path is computed at the time
    // of writing, so it follows the object's current place.
    out = v ? Json{{"object", v->Path()}} : Json(nullptr);
}

// Without "component" the field's own pick chooses on the object. With it, the named type decides
// which component is returned, and the FieldCodec that called makes the final cast to its type.
LoadError ReadComponentRef(const Json& j, LoadContext& ctx, const std::function<Component*(SceneObject&)>& pick,
                           const char*, Component*& out) {
    out = nullptr;
    if (j.is_null()) return {};
    std::string path;
    if (auto err = ObjectPath(j, path, {"object", "component"}); err.Failed()) return err;
    SceneObject* o = ctx.findObject ? ctx.findObject(path) : nullptr;
    if (!o) return "no object \"" + path + "\" in the scene";
    if (j.contains("component")) {
        if (!j["component"].is_string()) return ExpectedType("a component type name", j["component"]);
        std::string type = j["component"].get<std::string>();
        // Transform is matched by name and fetched with GetTransform, with no need for a lookup in
        // Types().
        if (type == "Transform") {
            out = &o->GetTransform();
        } else {
            const TypeInfo* t = Types().Find(type);
            if (!t) return "unknown component type \"" + type + "\"";
            out = o->GetComponent(*t);
            if (!out) return "object \"" + path + "\" has no " + type;
        }
        // The picked component is only tested, not returned: it shows that the object has one of
        // the field's type, while out stays the one named in the file.
        Component* picked = pick(*o);
        if (!picked) return "object \"" + path + "\" has no component of the field's type";
        return {};
    }
    out = pick(*o);
    if (!out) return "object \"" + path + "\" has no component of the field's type";
    return {};
}

Json WriteComponentRef(const Component* c) {
    if (!c) return nullptr;
    const TypeInfo* t = c->Type();
    Json j{{"object", c->Owner().Path()}};
    // A component without type information is written by object alone; reading that back leaves
    // the choice to pick.
    if (t) j["component"] = t->name;
    return j;
}

void WriteComponentRef(const Component* c, Json& out) { out = WriteComponentRef(c); }

// The result stays null until the name is found and fits accepts the asset, so a failed read never
// hands out an asset of the wrong kind.
LoadError ReadAssetRef(const Json& j, LoadContext& ctx, const std::function<bool(Asset*)>& fits, Asset*& out) {
    out = nullptr;
    if (j.is_null()) return {};
    if (!j.is_object() || !j.contains("asset") || !j["asset"].is_string()) return ExpectedType("{\"asset\": NAME}", j);
    Asset* a = ctx.findAsset ? ctx.findAsset(j["asset"].get<std::string>()) : nullptr;
    if (!a) return "no asset named \"" + j["asset"].get<std::string>() + "\" in the scene";
    if (!fits(a)) return "asset \"" + j["asset"].get<std::string>() + "\" is not of the field's kind";
    out = a;
    return {};
}

void WriteAssetRef(const Asset* a, Json& out) { out = a ? Json{{"asset", a->name}} : Json(nullptr); }

// Resolves names step by step: object, component type, component on that object, entry, then
// argument, each step needing the one before it. Calls collect in a local event, so one bad call
// anywhere in the list leaves v as it was.
LoadError FieldCodec<SceneEvent>::Read(const Json& j, SceneEvent& v, LoadContext& ctx) {
    if (!j.is_array()) return ExpectedType("a list of calls", j);
    SceneEvent out;
    for (size_t i = 0; i < j.size(); ++i) {
        const Json& c = j[i];
        std::string at = "call " + std::to_string(i) + ": ";
        if (auto e = CheckKeys(c, {"object", "component", "entry", "arg"}); e.Failed()) return at + e;
        if (!c.contains("object") || !c["object"].is_string() || !c.contains("component") ||
            !c["component"].is_string() || !c.contains("entry") || !c["entry"].is_string())
            return at + "needs \"object\", \"component\" and \"entry\"";
        std::string path = c["object"].get<std::string>();
        SceneObject* o = ctx.findObject ? ctx.findObject(path) : nullptr;
        if (!o) return at + "no object \"" + path + "\" in the scene";
        std::string typeName = c["component"].get<std::string>();
        const TypeInfo* type = Types().Find(typeName);
        if (!type) return at + "unknown component type \"" + typeName + "\"";
        Component* comp = o->GetComponent(*type);
        if (!comp) return at + "object \"" + path + "\" has no " + typeName;
        std::string entryName = c["entry"].get<std::string>();
        const EntryInfo* entry = type->FindEntry(entryName);
        if (!entry) return at + "unknown entry \"" + entryName + "\" of " + typeName;
        SceneEvent::Call call;
        call.target = Ref<Component>(comp);
        call.entry = entry;
        // The entry decides how the argument is read, which is why it must be found first.
        if (auto err = ArgFromJson(entry->arg, c.contains("arg") ? c["arg"] : Json(nullptr), ctx, call.arg);
            err.Failed())
            return at + "argument: " + err;
        out.calls.push_back(std::move(call));
    }
    v.calls = std::move(out.calls);
    return {};
}

void FieldCodec<SceneEvent>::Write(const SceneEvent& v, Json& out) {
    out = Json::array();
    for (auto& c : v.calls) {
        // A call with an empty target or no entry has nothing to name it by, so it is dropped and
        // the written list can be shorter than v.calls.
        if (!c.target || !c.entry) continue;
        Json j = WriteComponentRef(c.target.get());
        j["entry"] = c.entry->name;
        out.push_back(j);
    }
}

}  // namespace engine
