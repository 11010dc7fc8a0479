/*
 * Turns the entries of an object's "colliders" list in a scene file into collider components on
 * that object. Registration hands the loader a handler for the key, which passes the entries in
 * list order to a reader that picks a branch by shape name. Each branch checks the entry's keys,
 * reads its own fields into locals, adds the component and copies them over, then reads the
 * trigger flag and centre straight into it. The first error ends the list and travels back up as
 * text, gaining its position on the way.
 */
#include <string>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"
#include "engine/files/json_view.h"
#include "engine/files/scene_file.h"
#include "engine/physics/physics.h"

namespace engine {

namespace {

// Adds one component to `o` per valid entry. Errors in the shape's own fields return before
// AddComponent, so they leave `o` as it was.
LoadError ReadCollider(SceneObject& o, JsonView item) {
    if (!item.is_object() || !item.contains("shape") || !item["shape"].is_string())
        return "each collider needs a \"shape\" (box, sphere, capsule or mesh)";
    const std::string shape = item["shape"].get<std::string>();
    // The keys' check names the shape in its error only: the text is built for one.
    auto keys = [&](std::initializer_list<const char*> known) -> LoadError {
        if (auto e = CheckKeys(item, known); e.Ok()) return e;
        return CheckKeys(item, known, " for a " + shape + " collider");
    };
    // Needs the component to exist already, because it writes into it directly; absent keys keep
    // the component's own defaults.
    auto common = [&](Collider& c) -> LoadError {
        if (const JsonView trigger = item["trigger"]; item.contains("trigger")) {
            if (!trigger.is_boolean()) return "trigger: " + ExpectedType("a bool", trigger);
            c.isTrigger = trigger.get<bool>();
        }
        if (item.contains("center"))
            if (auto e = ReadFloats(item["center"], &c.center.x, 3); e.Failed()) return "center: " + e;
        return {};
    };
    // An absent key leaves `out` untouched, so the caller's initial value serves as the default.
    // Zero passes.
    auto nonNegative = [&](const char* key, float& out) -> LoadError {
        if (!item.contains(key)) return {};
        if (auto e = ReadFloat(item[std::string_view(key)], out); e.Failed()) return std::string(key) + ": " + e;
        if (out < 0) return std::string(key) + ": must not be negative";
        return {};
    };
    if (shape == "box") {
        if (auto e = keys({"shape", "trigger", "size", "center"}); e.Failed()) return e;
        // This default is copied over the component's own even when the key is absent, so it must
        // be kept equal to the one in BoxCollider; the sphere and capsule branches work the same
        // way.
        glm::vec3 size{1.f};
        if (item.contains("size")) {
            if (auto e = ReadFloats(item["size"], &size.x, 3); e.Failed()) return "size: " + e;
            if (size.x < 0 || size.y < 0 || size.z < 0) return "size: must not be negative";
        }
        auto& c = o.AddComponent<BoxCollider>();
        c.size = size;
        return common(c);
    }
    if (shape == "sphere") {
        if (auto e = keys({"shape", "trigger", "radius", "center"}); e.Failed()) return e;
        float radius = 0.5f;
        if (auto e = nonNegative("radius", radius); e.Failed()) return e;
        auto& c = o.AddComponent<SphereCollider>();
        c.radius = radius;
        return common(c);
    }
    if (shape == "capsule") {
        if (auto e = keys({"shape", "trigger", "radius", "height", "direction", "center"}); e.Failed()) return e;
        float radius = 0.5f, height = 2.f;
        int direction = 1;
        if (auto e = nonNegative("radius", radius); e.Failed()) return e;
        if (auto e = nonNegative("height", height); e.Failed()) return e;
        if (item.contains("direction")) {
            LoadContext none;
            if (auto e = FieldCodec<int>::Read(item["direction"], direction, none); e.Failed())
                return "direction: " + e;
            if (direction < 0 || direction > 2) return "direction: expected 0, 1 or 2";
        }
        auto& c = o.AddComponent<CapsuleCollider>();
        c.radius = radius;
        c.height = height;
        c.direction = direction;
        return common(c);
    }
    if (shape == "mesh") {
        // Unlike the other shapes, a mesh does not list "center" among its known keys.
        if (auto e = keys({"shape", "trigger", "vertices", "triangles"}); e.Failed()) return e;
        std::vector<glm::vec3> vertices;
        std::vector<int> triangles;
        if (!item.contains("vertices") || !item["vertices"].is_array()) return "vertices: expected a list of [x, y, z]";
        // Vertices come before triangles because their count sets the limit for the indices.
        for (size_t i = 0; i < item["vertices"].size(); ++i) {
            glm::vec3 v;
            if (auto e = ReadFloats(item["vertices"][i], &v.x, 3); e.Failed())
                return "vertices[" + std::to_string(i) + "]: " + e;
            vertices.push_back(v);
        }
        if (!item.contains("triangles") || !item["triangles"].is_array())
            return "triangles: expected a list of index triples";
        for (size_t i = 0; i < item["triangles"].size(); ++i) {
            const JsonView t = item["triangles"][i];
            std::string at = "triangles[" + std::to_string(i) + "]: ";
            if (!t.is_array() || t.size() != 3) return at + ExpectedType("three vertex indices", t);
            for (auto& idx : t) {
                int index = 0;
                // With 4 vertices, indices 0 to 3 pass and 4 is refused. With none the range is 0
                // to -1, so only an empty triangle list gets through. A bad index fails the entry
                // here, whereas SetMesh would just drop it.
                if (!idx.is_number_integer() || !ReadInteger(idx, 0, static_cast<int>(vertices.size()) - 1, index))
                    return at + "index out of range (" + std::to_string(vertices.size()) + " vertices)";
                triangles.push_back(index);
            }
        }
        auto& c = o.AddComponent<MeshCollider>();
        c.SetMesh(std::move(vertices), std::move(triangles));
        return common(c);
    }
    return "unknown collider shape \"" + shape + "\" (box, sphere, capsule or mesh)";
}

}  // namespace

void RegisterPhysicsTypes() {
    Register<BoxCollider>("BoxCollider");
    Register<SphereCollider>("SphereCollider");
    Register<CapsuleCollider>("CapsuleCollider");
    Register<MeshCollider>("MeshCollider");
    Register<CharacterController>("CharacterController");
    // Positions count from 0: a negative radius in the third entry gives "collider 2: radius: must
    // not be negative". An empty list succeeds and adds nothing.
    RegisterObjectKey("colliders", [](SceneObject& staged, const JsonView& value, SceneLoad&) -> LoadError {
        if (!value.is_array()) return ExpectedType("a list of colliders", value);
        for (size_t i = 0; i < value.size(); ++i)
            if (auto e = ReadCollider(staged, value[i]); e.Failed()) return "collider " + std::to_string(i) + ": " + e;
        return {};
    });
}

}  // namespace engine
