/*
 * Stores type descriptions and finds them by name or by C++ type, giving null for an unknown key.
 * The shared instance is built on its first use.
 */
#include "engine/core/registry.h"

namespace engine {

TypeInfo& TypeTable::Add(std::string name, std::type_index type, TypeKind kind, bool& added) {
    if (auto it = byName_.find(name); it != byName_.end()) {
        added = false;
        return *it->second;
    }
    auto t = std::make_unique<TypeInfo>();
    t->name = std::move(name);
    t->type = type;
    t->kind = kind;
    // The key is a view into the TypeInfo's own name, so the name is set first and must not change
    // later; the heap allocation keeps it in place when types_ grows.
    byName_.emplace(t->name, t.get());
    byType_.emplace(type, t.get());  // a type under a second name stays found as its first
    types_.push_back(std::move(t));
    added = true;
    return *types_.back();
}

const TypeInfo* TypeTable::Find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

const TypeInfo* TypeTable::Find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

TypeTable& Types() { return TheRegistry().types; }

}  // namespace engine
