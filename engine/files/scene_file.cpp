/*
 * Turns scene JSON into live world content, and reports what is wrong with it as lines that name
 * the place. Text is size-checked, stripped of white space and parsed into a JsonDoc; a text that
 * this path refuses goes through the DOM parser, whose error texts carry line and column. Loader
 * then walks the tree in passes: settings, assets, objects, globals, components, fields, and last
 * the registered sections. Its passes share one LoadContext, which holds the current place and
 * finds objects and assets by name. Objects stay staged until the passes end without an error;
 * then LoadSceneTree commits them, else it rolls back. Views point into the JsonDoc, so it must
 * outlive the whole load.
 */
#include "engine/files/scene_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/files/json_view.h"
#include "engine/state_machines/state_machine.h"

namespace engine {

namespace {

// Each table is a type of its own, because the registry is asked for a table by its type.
struct SceneSections : NamedTable<SceneSectionReader> {};
struct ObjectKeys : NamedTable<ObjectKeyReader> {};
struct AfterLoadHooks : NamedTable<std::function<void(World&)>> {};

// The table is looked up at the first call and the reference kept, so it must stay at the same
// address from then on.
SceneSections& Sections() {
    static SceneSections& table = TheRegistry().Table<SceneSections>();
    return table;
}
ObjectKeys& ObjectKeyReaders() {
    static ObjectKeys& table = TheRegistry().Table<ObjectKeys>();
    return table;
}
AfterLoadHooks& AfterLoad() {
    static AfterLoadHooks& table = TheRegistry().Table<AfterLoadHooks>();
    return table;
}

// Both count from 1, and a column is counted in bytes, so a multi-byte character takes up several.
struct LineCol {
    size_t line = 1, column = 1;
};
LineCol Locate(const std::string& text, size_t byte) {
    LineCol lc;
    for (size_t i = 0; i < text.size() && i + 1 < byte; ++i) {
        if (text[i] == '\n') {
            ++lc.line;
            lc.column = 1;
        } else {
            ++lc.column;
        }
    }
    return lc;
}

// Together with std::equal_to<> this lets byPath_ be searched with a string_view without building
// a string. The standard gives a string and a view of the same characters the same hash.
struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// What the later passes need of an object that Object() made: its spec is read again by
// Components, and the fields found there are read by Fields.
struct Staged {
    SceneObject* object;
    JsonView spec;
    std::string path;
    // nullopt marks an entry without "fields"; Fields passes over it.
    std::vector<std::pair<Component*, std::optional<JsonView>>> components;  // with their "fields"
};

// One load's working state. Errors take their place from ctx_, so each pass must set the object,
// component and field there before it reports, and clear what no longer applies.
class Loader {
public:
    Loader(World& w, LoadContext& ctx, SceneLoad& load) : world_(w), ctx_(ctx), load_(load) {}

    // Errors reach the caller in two ways: those given to Go are in `errors` and Run still returns
    // success, while others are returned and not recorded. Look at both.
    LoadError Run(JsonView scene);
    void Rollback();
    // Every error of the file up to a limit, each with its place, so that one run shows them all.
    static constexpr size_t kMaxErrors = 20;
    std::vector<std::string> errors;
    // The world created these; at the end they go back to it, to be either committed or discarded.
    std::vector<SceneObject*> staged;
    // Owned here until the load succeeds, then moved into the world. On a rollback they are
    // destroyed here.
    std::vector<std::unique_ptr<Asset>> assets;
    // Globals go straight into the world while the file is read, so the names this load added are
    // kept for Rollback.
    std::vector<std::string> newGlobals;
    // A working copy: the world's own settings change only after the passes end without an error.
    WorldSettings settings;

private:
    LoadError Settings(JsonView j);
    LoadError Globals(JsonView j);
    LoadError Assets(JsonView j);
    LoadError Object(JsonView j, Transform* parent, const std::string& parentPath, size_t index, int depth);
    LoadError Components(Staged& s);
    void Fields(Staged& s);       // records each error itself, up to the limit
    bool Go(const LoadError& e);  // records an error; false once the limit is reached

    World& world_;
    LoadContext& ctx_;
    SceneLoad& load_;
    // A parent stands before its children, as Object() appends itself before it recurses. The
    // component and field passes follow this order.
    std::vector<Staged> order_;

public:
    // Full path, such as "Root/Arm", to the staged object. Public because LoadSceneTree's
    // findObject searches it.
    std::unordered_map<std::string, SceneObject*, PathHash, std::equal_to<>> byPath_;
};

// Copies the error in order to add the place to it. With a limit of 20, the 19th error still
// returns true and the 20th returns false, which tells the caller to stop.
bool Loader::Go(const LoadError& e) {
    if (e.Ok()) return true;
    LoadError placed = e;
    errors.push_back(placed.At(ctx_.Place()).Text());
    return errors.size() < kMaxErrors;
}

// Starts from the world's present settings, so a key that the file leaves out keeps its value.
LoadError Loader::Settings(JsonView j) {
    if (!j.is_object()) return "settings: " + ExpectedType("an object", j);
    settings = world_.settings;
    for (auto& [k, v] : j.items()) {
        // The range is tested as a negated "within", so that NaN is refused as well: text cannot
        // hold one, but a DOM given to LoadSceneJson can.
        if (k == "fixedDeltaTime") {
            // Below the floor a frame would need more fixed steps than it may catch up.
            if (!v.is_number() || !(v.get<double>() >= kMinFixedDeltaTime && v.get<double>() <= kMaxFixedDeltaTime))
                return "settings: fixedDeltaTime: expected a number from 0.0001 to 10, got " + JsonExcerpt(v);
            settings.fixedDeltaTime = v.get<float>();
        } else if (k == "queriesHitTriggers") {
            if (!v.is_boolean()) return "settings: queriesHitTriggers: " + ExpectedType("a bool", v);
            settings.queriesHitTriggers = v.get<bool>();
        } else if (k == "timeScale") {
            if (!v.is_number() || !(v.get<double>() >= 0 && v.get<double>() <= kMaxTimeScale))
                return "settings: timeScale: expected a number from 0 to 100, got " + JsonExcerpt(v);
            settings.timeScale = v.get<float>();
        } else {
            return "settings: unknown key \"" + std::string(k) + "\"";
        }
    }
    return {};
}

// Stops at the first bad global; those before it are already in the world, and Rollback takes them
// out again.
LoadError Loader::Globals(JsonView j) {
    if (!j.is_object()) return "globals: " + ExpectedType("an object", j);
    for (auto& [key, spec] : j.items()) {
        const std::string name(key);
        std::string at = "global \"" + name + "\": ";
        if (!spec.is_object() || !spec.contains("type") || !spec["type"].is_string()) return at + "needs a \"type\"";
        VarType type;
        if (!ParseVarType(spec["type"].get<std::string>(), type))
            return at + "unknown type \"" + spec["type"].get<std::string>() + "\"";
        for (auto& [k, _] : spec.items())
            if (k != "type" && k != "value" && k != "elementType") return at + "unknown key \"" + std::string(k) + "\"";
        // A global that is kept does not enter newGlobals, so a failed load leaves it in place.
        // The "value" of the repeated declaration is not read.
        if (Variable* existing = world_.Globals().Find(name)) {
            // A global outlives scenes: a later scene that declares it again keeps its value.
            if (existing->type != type) return at + "already declared as " + VarTypeName(existing->type);
            continue;
        }
        // Elements share one declared type, which may not itself be Array.
        if (type == VarType::Array) {
            VarType elem;
            if (!spec.contains("elementType") || !spec["elementType"].is_string() ||
                !ParseVarType(spec["elementType"].get<std::string>(), elem) || elem == VarType::Array)
                return at + "an array needs a valid \"elementType\"";
            std::vector<Value> items;
            if (spec.contains("value")) {
                if (!spec["value"].is_array()) return at + ExpectedType("a list", spec["value"]);
                for (auto& item : spec["value"]) {
                    Value v = DefaultValue(elem);  // null is an empty element
                    if (!item.is_null())
                        if (auto e = ValueFromJson(item, elem, ctx_, v); e.Failed()) return at + e;
                    items.push_back(std::move(v));
                }
            }
            world_.Globals().AddArray(name, elem, std::move(items));
        } else {
            // A missing "value" and a null one both leave the type's default.
            Value v = DefaultValue(type);
            if (spec.contains("value") && !spec["value"].is_null())
                if (auto e = ValueFromJson(spec["value"], type, ctx_, v); e.Failed()) return at + e;
            world_.Globals().Add(name, type, std::move(v));
        }
        // Noted after the add, so Rollback removes just what this load put in.
        newGlobals.push_back(name);
    }
    return {};
}

// An asset joins `assets` after its fields are read. Until then ctx_.findAsset finds the ones
// before it in the list, and beyond those the world's, but neither the asset itself nor later
// ones.
LoadError Loader::Assets(JsonView j) {
    if (!j.is_array()) return "assets: " + ExpectedType("a list", j);
    for (auto& spec : j) {
        if (!spec.is_object() || !spec.contains("name") || !spec["name"].is_string() || !spec.contains("type") ||
            !spec["type"].is_string())
            return "assets: each asset needs a \"name\" and a \"type\"";
        std::string name = spec["name"].get<std::string>();
        std::string at = "asset \"" + name + "\": ";
        for (auto& [k, _] : spec.items())
            if (k != "name" && k != "type" && k != "fields") return at + "unknown key \"" + std::string(k) + "\"";
        const TypeInfo* type = Types().Find(spec["type"].get<std::string>());
        if (!type || type->kind != TypeKind::Asset)
            return at + "unknown asset type \"" + spec["type"].get<std::string>() + "\"";
        auto asset = type->createAsset();
        asset->name = name;
        asset->kind = type->name;
        if (spec.contains("fields")) {
            if (!spec["fields"].is_object()) return at + ExpectedType("an object of fields", spec["fields"]);
            for (auto& [fname, value] : spec["fields"].items()) {
                const FieldInfo* f = type->FindField(fname);
                if (!f) return at + "unknown field \"" + std::string(fname) + "\"";
                if (auto e = f->read(*asset, value, ctx_); e.Failed())
                    return at + "field \"" + std::string(fname) + "\": " + e;
            }
        }
        assets.push_back(std::move(asset));
    }
    return {};
}

// Creates one object, applies its own keys, then recurses into its children. The first error ends
// the whole tree under that root object, as each level passes it up; Run records it and goes on
// with the next root.
LoadError Loader::Object(JsonView j, Transform* parent, const std::string& parentPath, size_t index, int depth) {
    // Errors from here on belong to the object as a whole, so no component or field may be left in
    // their place.
    ctx_.component.clear();
    ctx_.field.clear();
    JsonView nameValue;
    if (j.is_object()) nameValue = j["name"];
    // The object test must come first: for any other value nameValue is a default view, which may
    // be asked nothing but Present(). A second child without a name under "Root" is reported as
    // "Root/#1".
    if (!j.is_object() || !nameValue.is_string()) {
        // Without a name the object is known by its place in its list.
        ctx_.object = (parentPath.empty() ? "" : parentPath + "/") + "#" + std::to_string(index);
        if (!j.is_object()) return ExpectedType("an object", j);
        if (!j.contains("name")) return "an object needs a \"name\"";
        return "name: " + ExpectedType("a string", j["name"]);
    }
    std::string name = nameValue.get<std::string>();
    std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    ctx_.object = path;
    // Roots have depth 0, so exactly kMaxObjectDepth levels are let through. This also bounds the
    // recursion.
    if (depth >= kMaxObjectDepth) return "objects nest more than " + std::to_string(kMaxObjectDepth) + " deep";
    // The slash parts the names in a path: an object named "a/b" could not be told from the child
    // b of a.
    if (name.empty() || name.find('/') != std::string::npos) return "object names must be non-empty and have no '/'";
    // The path is claimed before the object is made, so a duplicate creates nothing. The map spans
    // the whole scene, yet only siblings can clash, since names hold no slash and a second parent
    // of the same path was refused.
    const auto [slot, fresh] = byPath_.try_emplace(path, nullptr);
    if (!fresh) return "a sibling has the same name";
    SceneObject& o = world_.CreateStagedObject(name, parent);
    // Listed before anything more can fail, so that Rollback also discards an object whose keys
    // turn out bad.
    staged.push_back(&o);
    // Must be filled before the recursion: children insert into the map, and a rehash would
    // invalidate `slot`.
    slot->second = &o;
    order_.push_back({&o, j, path, {}});
    // Set aside until the loop ends. Members come in the order of their keys, so "children" would
    // otherwise be read before "layer" or "position" of the parent.
    JsonView children;
    for (auto& [k, v] : j.items()) {
        if (k == "name" || k == "components") continue;
        if (k == "children") {
            children = v;
        } else if (k == "tag") {
            if (!v.is_string()) return "tag: " + ExpectedType("a string", v);
            o.tag = v.get<std::string>();
        } else if (k == "layer") {
            int layer = 0;
            // Goes by the number's kind as well as its range: 3 passes, while 3.0 is stored as a
            // float and refused.
            if (!v.is_number_integer() || !ReadInteger(v, 0, 31, layer))
                return "layer: expected an integer from 0 to 31, got " + JsonExcerpt(v);
            o.layer = layer;
        } else if (k == "active") {
            if (!v.is_boolean()) return "active: " + ExpectedType("a bool", v);
            o.SetActive(v.get<bool>());
        } else if (k == "position" || k == "rotation" || k == "scale") {
            glm::vec3 x;
            if (auto e = ReadFloats(v, &x.x, 3); e.Failed()) return std::string(k) + ": " + e;
            Transform& t = o.GetTransform();
            if (k == "position")
                t.SetLocalPosition(x);
            else if (k == "rotation")
                t.SetLocalRotation(Euler(x));
            else
                t.SetLocalScale(x);
        } else if (const ObjectKeyReader* read = ObjectKeyReaders().Find(k)) {
            // Reached after the core keys have been tested, so a registered reader cannot replace
            // one of those. The object has its parent by now, but none of the file's components or
            // children.
            if (auto e = (*read)(o, v, load_); e.Failed()) return std::string(k) + ": " + e;
        } else {
            return "unknown key \"" + std::string(k) + "\"";
        }
    }
    // Present() tells a missing key from a null one: without "children" there is nothing to do,
    // but "children": null is an error.
    if (children.Present()) {
        if (!children.is_array()) return "children: " + ExpectedType("a list", children);
        for (size_t i = 0; i < children.size(); ++i)
            if (auto e = Object(children[i], &o.GetTransform(), path, i, depth + 1); e.Failed()) return e;
    }
    return {};
}

// Adds the components of one object and leaves their fields unread. Run calls it once the objects
// exist, and reads fields after the last such call.
LoadError Loader::Components(Staged& s) {
    ctx_.object = s.path;
    ctx_.field.clear();
    auto& list = s.components;
    if (!s.spec.contains("components")) return {};
    const JsonView comps = s.spec["components"];
    if (!comps.is_array()) return "components: " + ExpectedType("a list", comps);
    // The components that entries of this object have already claimed.
    std::vector<Component*> listed;
    for (auto& c : comps) {
        ctx_.component.clear();
        // Indexing a view that is not an object gives null, so this may stand before the test of
        // `c`.
        const JsonView typeValue = c["type"];
        if (!c.is_object() || !typeValue.is_string()) return "a component needs a \"type\"";
        std::string typeName = typeValue.get<std::string>();
        ctx_.component = typeName;
        JsonView enabled, fields;
        for (auto& [k, v] : c.items()) {
            if (k == "enabled") {
                enabled = v;
            } else if (k == "fields") {
                fields = v;
            } else if (k != "type") {
                return "unknown key \"" + std::string(k) + "\"";
            }
        }
        const TypeInfo* type = Types().Find(typeName);
        if (!type || type->kind != TypeKind::Component) return "unknown component type";
        // A component that an earlier one required is already there: the file's entry configures it.
        Component* comp = s.object->GetComponent(*type);
        // If A brings in B, the file's first B entry finds that B unclaimed and configures it; a
        // second B entry finds it in `listed` and adds another. A StateMachine entry gets a new
        // component regardless of what is there.
        if (!comp || std::find(listed.begin(), listed.end(), comp) != listed.end() || typeName == "StateMachine")
            comp = s.object->AddComponent(*type);
        if (!comp) return "cannot add this component";
        listed.push_back(comp);
        if (enabled.Present()) {
            if (!enabled.is_boolean()) return "enabled: " + ExpectedType("a bool", enabled);
            comp->SetEnabled(enabled.get<bool>());
        }
        // A null counts as present here, so "fields": null is refused rather than read as no
        // fields.
        if (fields.Present() && !fields.is_object()) return "fields: " + ExpectedType("an object", fields);
        // Machines are known by name before any field refers to one.
        if (auto* m = dynamic_cast<StateMachine*>(comp); m && fields.Present() && fields.contains("name")) {
            const JsonView name = fields["name"];
            if (!name.is_string()) return "field \"name\": " + ExpectedType("a string", name);
            m->SetName(name.get<std::string>());
        }
        list.emplace_back(comp, fields.Present() ? std::optional<JsonView>(fields) : std::nullopt);
    }
    return {};
}

// By now each listed component of the scene exists, so a field may refer to an object or component
// that comes later in the file. A bad field is recorded and the next one still read; at the limit
// the method just returns, and Run tests the count.
void Loader::Fields(Staged& s) {
    ctx_.object = s.path;
    for (auto& [comp, fields] : s.components) {
        const TypeInfo* type = comp->Type();
        ctx_.component = type ? type->name : "?";
        ctx_.field.clear();
        if (!fields || !type) continue;
        if (type->customLoad) {
            // Cleared so that a custom reader does not start with a machine left in the context by
            // an earlier one. Such a reader returns one error for the whole component, where the
            // loop below can record one for each field.
            ctx_.machine = nullptr;
            // A machine reads the tree as it is; another type takes its fields as Json.
            if (!Go(type->type == typeid(StateMachine)
                        ? LoadStateMachineFields(static_cast<StateMachine&>(*comp), *fields, ctx_)
                        : type->customLoad(*comp, *fields, ctx_)))
                return;
            continue;
        }
        for (auto& [name, value] : fields->items()) {
            // Set before the read, because Go takes the error's place from the context.
            ctx_.field = name;
            const FieldInfo* f = type->FindField(name);
            if (!Go(f ? f->read(*comp, value, ctx_) : "unknown field")) return;
        }
        ctx_.field.clear();
    }
}

// Each pass relies on what the ones before it built, so their order matters. An empty return after
// a failed Go means that the limit was reached, not that the load succeeded.
LoadError Loader::Run(JsonView scene) {
    if (!scene.is_object()) return ExpectedType("a scene object", scene);
    settings = world_.settings;
    // Unknown keys are refused before anything is created.
    for (auto& [k, v] : scene.items()) {
        if (k == "scene" || k == "settings" || k == "globals" || k == "objects" || k == "assets") continue;
        if (!Sections().Contains(k)) return "unknown key \"" + std::string(k) + "\"";
    }
    if (scene.contains("scene") && !scene["scene"].is_string())
        return "scene: " + ExpectedType("a name", scene["scene"]);
    if (scene.contains("settings") && !Go(Settings(scene["settings"]))) return {};
    if (scene.contains("assets") && !Go(Assets(scene["assets"]))) return {};
    if (scene.contains("objects")) {
        const JsonView objects = scene["objects"];
        if (!objects.is_array()) return "objects: " + ExpectedType("a list", objects);
        // Room for the list, so that a long one does not grow them again and again; bounded, as the
        // list may be a file's worth of anything but objects.
        const size_t room = std::min<size_t>(objects.size(), 1 << 16);
        // A list of more than 65536 objects still loads; the containers then grow as they fill.
        byPath_.reserve(room);
        order_.reserve(room);
        staged.reserve(room);
        // A bad root object costs one error, and its siblings are still read, so one run reports
        // several.
        for (size_t i = 0; i < objects.size(); ++i)
            if (!Go(Object(objects[i], nullptr, "", i, 0))) return {};
    }
    // Otherwise an error in a global would be placed at the last object read.
    ctx_.object.clear();
    // Globals may refer to the scene's objects.
    if (scene.contains("globals") && !Go(Globals(scene["globals"]))) return {};
    // Two separate loops: with components and fields in one, a field could not find a component of
    // an object further down the file.
    for (auto& s : order_)
        if (!Go(Components(s))) return {};
    for (auto& s : order_) {
        Fields(s);
        if (errors.size() >= kMaxErrors) return {};
    }
    // Sections build on the objects (the navigation mesh on their colliders): not after errors.
    if (!errors.empty()) return {};
    ctx_.object.clear();
    ctx_.component.clear();
    ctx_.field.clear();
    // Members come sorted by key, so sections run in alphabetical order and not as the file lists
    // them. A section must not count on one whose key sorts after its own.
    for (auto& [k, v] : scene.items()) {
        const SceneSectionReader* read = Sections().Find(k);
        if (!read) continue;
        // The first failing section ends the load. Rollback undoes objects, globals and assets;
        // what a reader puts into beforeAwake or afterAwake of the load runs only on success.
        if (auto e = (*read)(v, load_); e.Failed()) return std::string(k) + ": " + e;
    }
    return {};
}

// Objects go first, while the assets that their fields may refer to still exist. Settings need no
// undoing, as only the loader's copy was written.
void Loader::Rollback() {
    world_.DiscardStaged(staged);
    for (auto& g : newGlobals) world_.Globals().Remove(g);
    assets.clear();
}

}  // namespace

// Registering a key also makes Run accept it at the root of a scene. The reader is called after
// the objects' fields, and not at all if errors were recorded before.
void RegisterSceneSection(std::string key, SceneSectionReader reader) {
    Sections().Add(std::move(key), std::move(reader));
}
// The reader runs while the object's own keys are read, before its components and children are
// made.
void RegisterObjectKey(std::string key, ObjectKeyReader reader) {
    ObjectKeyReaders().Add(std::move(key), std::move(reader));
}
// Hooks run at the end of each successful load, after the staged objects are committed and the
// afterAwake work is done.
void RegisterAfterSceneLoad(std::string name, std::function<void(World&)> hook) {
    AfterLoad().Add(std::move(name), std::move(hook));
}

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The byte where brackets first nest deeper than the limit, or npos. Strings are skipped, so a
// bracket inside one does not count.
size_t TooDeepAt(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The byte after a backslash is skipped too, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return i;
        } else if (c == ']' || c == '}') {
            // A stray closing bracket may take this below zero; malformed text is left for the
            // parser to report.
            --depth;
        }
    }
    return std::string::npos;
}

// The text without the white space between its tokens, for the tree's reader, which then reads
// a quarter less; false where brackets nest deeper than the limit (counted as TooDeepAt counts).
// A space stays where it parts two words (`1 2`, `true false`), so the tokens are the text's own.
// The list of "objects" is marked in `split` for a reader in pieces, when the root object has
// that key once and no key at its level is written with escapes.
bool CompactJson(const std::string& text, std::string& out, JsonSplit& split) {
    // What each byte is to the scan, looked up once: most bytes are plain or in a string.
    enum : uint8_t { Plain, Space, Quote, Open, Close, Comma, Colon };
    // Built at compile time. Bytes not named here stay 0, which is Plain: digits, letters, signs
    // and the bytes of multi-byte characters.
    static constexpr auto kClass = [] {
        std::array<uint8_t, 256> c{};
        c[' '] = c['\t'] = c['\n'] = c['\r'] = Space;
        c['"'] = Quote;
        c['['] = c['{'] = Open;
        c[']'] = c['}'] = Close;
        c[','] = Comma;
        c[':'] = Colon;
        return c;
    }();
    // Where char is signed, bytes from 0x80 up would be negative indices without the cast.
    auto at = [](char c) { return kClass[static_cast<unsigned char>(c)]; };
    // Looked for in the output, not the text, so white space around the colon in the file makes no
    // difference.
    static constexpr std::string_view kListKey = "\"objects\":";
    // The output never outgrows the text: what is written for a byte or a run of white space is at
    // most as long.
    out.resize(text.size());
    char* const first = out.data();
    char* w = first;
    const char* p = text.data();
    const char* const end = p + text.size();
    int depth = 0;
    int lists = 0;  // root keys "objects" whose value is a list
    bool splittable = true;
    bool inList = false;   // within that list, at its own level
    bool escaped = false;  // the last string held a backslash
    while (p < end) {
        const char c = *p;
        switch (at(c)) {
            case Space: {
                const char* q = p + 1;
                while (q < end && at(*q) == Space) ++q;
                // Dropping the space in `1 2` would turn malformed text into the valid number 12.
                // Next to a quote or bracket it parts nothing: `"a" : 1` becomes `"a":1`.
                if (w != first && q < end && at(w[-1]) == Plain && at(*q) == Plain) *w++ = ' ';
                p = q;
                continue;
            }
            case Quote: {
                // A string whole, up to its closing quote.
                *w++ = c;
                ++p;
                escaped = false;
                while (p < end && *p != '"') {
                    if (*p == '\\') {
                        // The backslash and the byte after it are copied as a pair, so \" does not
                        // end the string. The break below is for a text that ends right after a
                        // backslash; the parser then refuses the unclosed string.
                        escaped = true;
                        *w++ = *p++;
                        if (p == end) break;
                    }
                    *w++ = *p++;
                }
                if (p < end) *w++ = *p++;
                continue;
            }
            case Open:
                // The byte before the key must be { or a comma. A key such as "x\"objects" also
                // ends in the same letters, but there a backslash stands before the quote. The
                // size test makes sure that this byte exists.
                if (depth == 1 && c == '[' && static_cast<size_t>(w - first) > kListKey.size() &&
                    std::string_view(w - kListKey.size(), kListKey.size()) == kListKey &&
                    (w[-static_cast<std::ptrdiff_t>(kListKey.size()) - 1] == '{' ||
                     w[-static_cast<std::ptrdiff_t>(kListKey.size()) - 1] == ',')) {
                    ++lists;
                    inList = true;
                    // Offsets are into the compact text, and `[` is written below, hence the 1. In
                    // {"objects":[{},{}]} begin is 12, the comma 14 and end 17, the place of the
                    // closing bracket.
                    split.begin = static_cast<size_t>(w - first) + 1;
                }
                if (++depth > kMaxJsonDepth) return false;
                break;
            case Close:
                // Depth 2 is the list's own level, as the bracket has not been counted off yet.
                // Commas inside an element lie deeper and are no places to cut.
                if (inList && depth == 2) {
                    inList = false;
                    split.end = static_cast<size_t>(w - first);
                }
                --depth;
                break;
            case Comma:
                if (inList && depth == 2) split.commas.push_back(static_cast<size_t>(w - first));
                break;
            case Colon:
                if (depth == 1 && escaped) splittable = false;
                break;
            default:
                break;
        }
        *w++ = c;
        ++p;
    }
    out.resize(static_cast<size_t>(w - first));
    // Two such lists, one that is never closed, or none at all leave begin and end at 0, which the
    // caller takes as no split.
    if (!splittable || lists != 1 || inList || split.end < split.begin) split = JsonSplit();
    split.key = "objects";
    return true;
}

// Records where the reader stopped; the reader's own exception for an out-of-range number carries
// no position.
struct ErrorPlace : Json::json_sax_t {
    size_t byte = 0;
    // Values are accepted and dropped: returning true keeps the parser going until it meets the
    // error.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        byte = position;
        return false;
    }
};

}  // namespace

namespace {

// Returns an empty string on success. After an error `text` may hold anything and must not be
// used.
std::string ReadFileText(const std::filesystem::path& file, std::string& text) {
    const std::string name = file.string();
    // Non-blocking, so that a FIFO at the path cannot hold the game; it is refused below.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return name + ": cannot be read (" + std::strerror(errno) + ")";
    // Closes the descriptor on each way out below.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // Asks the open descriptor and not the path, so the file that is checked is the one that is
    // read, even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return name + ": cannot be read (" + std::strerror(errno) + ")";
    if (!S_ISREG(st.st_mode)) return name + ": cannot be read: " + KindOf(st.st_mode) + ", not a regular file";
    // Tested before the buffer is sized, so an oversized file costs no memory.
    if (static_cast<unsigned long long>(st.st_size) > kMaxJsonFileBytes)
        return name + ": cannot be read: " + std::to_string(st.st_size) + " bytes, more than the " +
               std::to_string(kMaxJsonFileBytes) + " a file may hold";
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A file that grows while read is cut at the size it had; one that shrinks ends early.
    while (got < text.size()) {
        // A read may return fewer bytes than asked for, hence the loop; one broken off by a signal
        // is tried again.
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return name + ": cannot be read (" + std::strerror(errno) + ")";
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return {};
}

// A scene file into the compact tree. What is too large, too deep or malformed is reported as
// the DOM reader reports it.
std::string ParseJsonDoc(const std::string& text, const std::string& name, JsonDoc& doc) {
    // The compact text has lost its line breaks, so errors found in it have no useful place. After
    // a failure the original text is parsed again by the DOM reader; should that accept it, the
    // tree is built from its result.
    std::string compact;
    JsonSplit split;
    if (text.size() <= kMaxJsonFileBytes && CompactJson(text, compact, split) &&
        doc.Parse(compact, split.end > split.begin ? &split : nullptr))
        return {};
    Json dom;
    if (auto e = ParseJsonText(text, name, dom); !e.empty()) return e;
    doc = JsonDoc::FromJson(dom);
    return {};
}

std::string LoadSceneTree(World& world, JsonView scene, const std::string& fileName,
                          const std::filesystem::path& folder);

}  // namespace

std::string ReadJsonFile(const std::filesystem::path& file, Json& out) {
    std::string text;
    if (auto e = ReadFileText(file, text); !e.empty()) return e;
    return ParseJsonText(text, file.string(), out);
}

// The size is tested here as well, since the text need not come from ReadFileText.
std::string ParseJsonText(const std::string& text, const std::string& name, Json& out) {
    if (text.size() > kMaxJsonFileBytes)
        return name + ": " + std::to_string(text.size()) + " bytes, more than the " +
               std::to_string(kMaxJsonFileBytes) + " a file may hold";
    // Done before the parse, so the parser never meets deeper nesting. The offset counts from 0
    // and Locate from 1, hence the 1 added.
    if (size_t at = TooDeepAt(text); at != std::string::npos) {
        LineCol lc = Locate(text, at + 1);
        return name + ":" + std::to_string(lc.line) + ":" + std::to_string(lc.column) + ": nested more than " +
               std::to_string(kMaxJsonDepth) + " lists or objects deep";
    }
    // parse_error derives from exception, so it has to be caught first; in the other order its
    // byte position would be lost.
    try {
        out = Json::parse(text);
    } catch (const Json::parse_error& e) {
        LineCol lc = Locate(text, e.byte);
        std::string what = e.what();
        // Cuts the library's bracketed prefix. That spells parse_error with an underscore, so the
        // search lands on the message itself.
        if (auto p = what.find("parse error"); p != std::string::npos) what = what.substr(p);
        return name + ":" + std::to_string(lc.line) + ":" + std::to_string(lc.column) + ": malformed JSON: " + what;
    } catch (const Json::exception& e) {
        // A number beyond the reader's range (1e999): found again to name its line.
        ErrorPlace place;
        Json::sax_parse(text, &place);
        LineCol lc = Locate(text, place.byte);
        std::string what = e.what();
        if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
        return name + ":" + std::to_string(lc.line) + ":" + std::to_string(lc.column) + ": malformed JSON: " + what;
    }
    return {};
}

// `doc` is a local that lives through the call, as the loader's views point into it. The file name
// serves for error texts; no file is opened here.
std::string LoadSceneJson(World& world, const Json& scene, const std::string& fileName,
                          const std::filesystem::path& folder) {
    const JsonDoc doc = JsonDoc::FromJson(scene);
    return LoadSceneTree(world, doc.Root(), fileName, folder);
}

namespace {

// Returns an empty string, or the errors one to a line after undoing what the passes put into the
// world.
std::string LoadSceneTree(World& world, JsonView scene, const std::string& fileName,
                          const std::filesystem::path& folder) {
    LoadContext ctx;
    ctx.world = &world;
    ctx.file = fileName;
    SceneLoad load{world, ctx, folder, {}, {}};
    Loader loader(world, ctx, load);
    // Both lookups capture locals of this function by reference, so the context must not be used
    // after it returns.
    ctx.findObject = [&](std::string_view path) -> SceneObject* {
        // Paths are resolved against the scene being built, then what survived.
        if (auto it = loader.byPath_.find(path); it != loader.byPath_.end()) return it->second;
        return world.FindAny(path);
    };
    // An asset of this file hides one of the same name that the world already has.
    ctx.findAsset = [&](std::string_view name) -> Asset* {
        for (auto& a : loader.assets)
            if (a->name == name) return a.get();
        return world.FindAsset(name);
    };
    // A returned error has not passed through Go, so it gets its place here.
    if (auto e = loader.Run(scene); e.Failed()) loader.errors.push_back(e.At(ctx.Place()).Text());
    if (!loader.errors.empty()) {
        loader.Rollback();
        std::string all;
        for (auto& e : loader.errors) all += (all.empty() ? "" : "\n") + e;
        if (loader.errors.size() >= Loader::kMaxErrors)
            all += "\n" + fileName + ": stopped after " + std::to_string(Loader::kMaxErrors) + " errors";
        return all;
    }
    // Nothing below returns an error, so from here on the new scene takes over.
    world.BeginSceneLoad();
    world.settings = loader.settings;
    world.SetFixedDeltaTime(loader.settings.fixedDeltaTime);
    world.SetTimeScale(loader.settings.timeScale);
    if (scene.contains("scene")) world.sceneName = scene["scene"].get<std::string>();
    // Assets enter the world before the objects are committed, so that they can be found there
    // when the objects start.
    for (auto& a : loader.assets) world.AddAsset(std::move(a));
    // Work that readers put off runs on both sides of the commit: this part with settings and
    // assets in place, afterAwake with the objects committed.
    for (auto& f : load.beforeAwake) f();
    world.CommitStaged(loader.staged);
    for (auto& f : load.afterAwake) f();
    // By index: a hook may register another.
    for (size_t i = 0; i < AfterLoad().Size(); ++i) AfterLoad().At(i).value(world);
    return {};
}

}  // namespace

// An unreadable or malformed file returns before the world is touched. The file's folder goes
// along to the readers through SceneLoad.
std::string LoadScene(World& world, const std::filesystem::path& file) {
    const std::string name = file.string();
    std::string text;
    if (auto e = ReadFileText(file, text); !e.empty()) return e;
    JsonDoc doc;
    if (auto e = ParseJsonDoc(text, name, doc); !e.empty()) return e;
    return LoadSceneTree(world, doc.Root(), name, file.parent_path());
}

}  // namespace engine
