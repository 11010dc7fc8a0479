#pragma once
// The process's one registry: component, action and asset types, and every other table of things
// registered by name (scene-file sections, script events, input processors, settings files, ...).
// Lookups are hashed, and a second registration under a name changes nothing, so every part may
// register at start-up without asking whether it has already.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/reflect.h"
#include "engine/core/scene.h"

namespace engine {

class Action;

// Things registered by name, in registration order; the first registration of a name holds.
template <class V>
class NamedTable {
public:
    struct Entry {
        std::string name;
        V value;
    };
    static constexpr size_t npos = static_cast<size_t>(-1);

    // True when added; false when the name was there already.
    bool Add(std::string name, V value) {
        if (index_.contains(name)) return false;
        entries_.push_back({std::move(name), std::move(value)});
        index_.emplace(entries_.back().name, entries_.size() - 1);
        return true;
    }
    size_t IndexOf(std::string_view name) const {
        auto it = index_.find(name);
        return it == index_.end() ? npos : it->second;
    }
    bool Contains(std::string_view name) const { return index_.contains(name); }
    const V* Find(std::string_view name) const {
        const size_t i = IndexOf(name);
        return i == npos ? nullptr : &entries_[i].value;
    }
    size_t Size() const { return entries_.size(); }
    const Entry& At(size_t i) const { return entries_[i]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::deque<Entry> entries_;  // a deque: the index's keys view the names where they stand
    std::unordered_map<std::string_view, size_t> index_;
};

// The component, action and asset types, by scene-file name and by C++ type.
class TypeTable {
public:
    // Adds a type, or returns the one already there under that name.
    TypeInfo& Add(std::string name, std::type_index type, TypeKind kind, bool& added);
    const TypeInfo* Find(std::string_view name) const;
    const TypeInfo* Find(std::type_index type) const;
    template <class T>
    const TypeInfo* Find() const {
        return Find(std::type_index(typeid(T)));
    }
    // In registration order.
    const std::vector<std::unique_ptr<TypeInfo>>& All() const { return types_; }

private:
    std::vector<std::unique_ptr<TypeInfo>> types_;
    std::unordered_map<std::string_view, TypeInfo*> byName_;
    std::unordered_map<std::type_index, TypeInfo*> byType_;
};

class Registry {
public:
    TypeTable types;

    // The other tables, one per kind of name, each made on first use. The part of the engine that
    // reads a table declares it beside its readers: `struct ScriptEventKinds : NamedTable<...> {};`.
    template <class T>
    T& Table() {
        auto& slot = tables_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_unique<Holder<T>>();
        return static_cast<Holder<T>&>(*slot).table;
    }

private:
    struct AnyTable {
        virtual ~AnyTable() = default;
    };
    template <class T>
    struct Holder final : AnyTable {
        T table;
    };
    std::unordered_map<std::type_index, std::unique_ptr<AnyTable>> tables_;
};

Registry& TheRegistry();
TypeTable& Types();

// Registers a component, action or asset type under its scene-file name.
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

}  // namespace engine
