#pragma once
// A read-only JSON tree in a few flat arrays, for files too large to hold as a DOM of one
// allocation per value (a scene of thousands of objects). It reads as the engine's Json does:
// members of an object in the order of their keys, the last of a repeated key wins, numbers
// keep their kind; a value turns into a Json where a reader takes one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/reflect.h"

namespace engine {

class JsonDoc;

class JsonView {
public:
    struct Member;
    class ElementIterator;
    class MemberIterator;
    struct Members {
        MemberIterator begin() const;
        MemberIterator end() const;
        const JsonDoc* doc;
        uint32_t first, count;
    };

    JsonView() = default;
    JsonView(const JsonDoc* doc, uint32_t node) : doc_(doc), node_(node) {}

    bool is_null() const;
    bool is_boolean() const;
    bool is_number() const;
    bool is_number_integer() const;
    bool is_number_float() const;
    bool is_string() const;
    bool is_array() const;
    bool is_object() const;
    // As Json counts: elements or members, 0 for null, 1 for any other value.
    size_t size() const;

    bool contains(std::string_view key) const;
    template <size_t N>
    bool contains(const char (&key)[N]) const {
        return contains(std::string_view(key, N - 1));
    }
    // The member of that key, or null when there is none.
    JsonView operator[](std::string_view key) const;
    template <size_t N>
    JsonView operator[](const char (&key)[N]) const {
        return (*this)[std::string_view(key, N - 1)];
    }
    JsonView operator[](size_t index) const;
    // An array's elements (an object's values) in order.
    ElementIterator begin() const;
    ElementIterator end() const;
    Members items() const;

    std::string_view str() const;  // empty unless a string
    template <class T>
    T get() const;

    // The same value as the engine's Json.
    Json ToJson() const;
    operator Json() const { return ToJson(); }

private:
    const JsonDoc* doc_ = nullptr;
    uint32_t node_ = 0;
};

struct JsonView::Member {
    std::string_view key;
    JsonView value;
};

class JsonDoc {
public:
    enum class Kind : uint8_t { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

    JsonDoc() { nodes_.emplace_back(); }
    // Parses text; false when it is not JSON (the caller reports why with the DOM reader).
    bool Parse(const std::string& text);
    static JsonDoc FromJson(const Json& j);
    JsonView Root() const { return JsonView(this, nodes_.size() > 1 ? 1 : kNull); }

private:
    friend class JsonView;
    friend class JsonView::ElementIterator;
    friend class JsonView::MemberIterator;
    friend class JsonDocBuilder;
    static constexpr uint32_t kNull = 0;  // what a missing key reads as
    struct Node {
        Kind kind = Kind::Null;
        uint32_t count = 0;  // string length, or elements/members
        uint32_t first = 0;  // into chars_, elements_ or members_
        union {
            bool b;
            int64_t i;
            uint64_t u;
            double d;
        };
        Node() : i(0) {}
    };
    struct Link {
        uint32_t keyAt, keySize, node;
    };
    std::vector<Node> nodes_;
    std::vector<uint32_t> elements_;
    std::vector<Link> members_;
    std::string chars_;
};

class JsonView::ElementIterator {
public:
    ElementIterator(const JsonDoc* doc, const uint32_t* at, const uint32_t* end) : doc_(doc), at_(at), end_(end) {
        Load();
    }
    const JsonView& operator*() const { return current_; }
    const JsonView* operator->() const { return &current_; }
    ElementIterator& operator++() {
        ++at_;
        Load();
        return *this;
    }
    bool operator==(const ElementIterator& o) const { return at_ == o.at_; }

private:
    void Load();
    const JsonDoc* doc_;
    const uint32_t *at_, *end_;
    JsonView current_;
};

class JsonView::MemberIterator {
public:
    MemberIterator(const JsonDoc* doc, uint32_t at, uint32_t end) : doc_(doc), at_(at), end_(end) { Load(); }
    const Member& operator*() const { return current_; }
    const Member* operator->() const { return &current_; }
    MemberIterator& operator++() {
        ++at_;
        Load();
        return *this;
    }
    bool operator==(const MemberIterator& o) const { return at_ == o.at_; }

private:
    void Load();
    const JsonDoc* doc_;
    uint32_t at_, end_;
    Member current_;
};

// A StateMachine component's "fields", read as a whole.
LoadError LoadStateMachineFields(StateMachine& m, JsonView fields, LoadContext& ctx);

template <>
std::string JsonView::get<std::string>() const;
template <>
bool JsonView::get<bool>() const;
template <>
double JsonView::get<double>() const;
template <>
float JsonView::get<float>() const;

}  // namespace engine
