#pragma once
// A read-only JSON tree in a few flat arrays, for files too large to hold as a DOM of one
// allocation per value (a scene of thousands of objects). It reads as the engine's Json does:
// members of an object in the order of their keys, the last of a repeated key wins, numbers
// keep their kind; a value turns into a Json where a reader takes one.
#include <cstdint>
#include <initializer_list>
#include <memory>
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

    // A default view stands for a member that is not there: Present() is all it may be asked.
    JsonView() = default;
    JsonView(const JsonDoc* doc, uint32_t node) : doc_(doc), node_(node) {}

    bool Present() const { return doc_ != nullptr; }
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
    JsonView Lookup(std::string_view key) const;  // in a large object
    template <class T>
    T Number() const;
    const JsonDoc* doc_ = nullptr;
    uint32_t node_ = 0;
};

struct JsonView::Member {
    std::string_view key;
    JsonView value;
};

// Where a long list of a text may be read in pieces at once: the list is the value of `key` in the
// root object (the only such key, written without escapes); `begin` and `end` bound its elements,
// and `commas` are the places between two of its elements, in order.
struct JsonSplit {
    std::string_view key;
    size_t begin = 0, end = 0;
    std::vector<size_t> commas;
};

class JsonDoc {
public:
    // Piece: an element of a list read apart, which lies in one of pieces_ (never seen by a view).
    enum class Kind : uint8_t { Null, Bool, Integer, Unsigned, Float, String, Array, Object, Piece };

    JsonDoc() { nodes_.emplace_back(); }
    // Parses text; false when it is not JSON (the caller reports why with the DOM reader). With a
    // split, a long list's pieces are read on threads of their own; the tree is the same.
    bool Parse(const std::string& text, const JsonSplit* split = nullptr);
    static JsonDoc FromJson(const Json& j);
    JsonView Root() const { return JsonView(this, nodes_.size() > 1 ? 1 : kNull); }

private:
    friend class JsonView;
    friend class JsonView::ElementIterator;
    friend class JsonView::MemberIterator;
    friend class JsonDocBuilder;
    static constexpr uint32_t kNull = 0;  // what a missing key reads as
    bool ParseWhole(const std::string& text, std::string_view spliceKey = {});
    bool ParsePieces(const std::string& text, const JsonSplit& split);
    // The view of an element of a list, which may lie in a piece.
    static JsonView Element(const JsonDoc* doc, uint32_t node);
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
    std::vector<std::unique_ptr<JsonDoc>> pieces_;
    uint32_t splice_ = 0;  // the list that ParseWhole was told to leave for the pieces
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

// The checks of field_codecs.h on a tree value, with the same results and error texts; only a value
// they refuse is turned into a Json, for its error.
LoadError ReadFloat(JsonView j, float& v);
LoadError ReadFloats(JsonView j, float* out, int n);
LoadError CheckKeys(JsonView j, std::initializer_list<const char*> known, std::string_view where = {});

// A StateMachine component's "fields", read as a whole.
LoadError LoadStateMachineFields(StateMachine& m, JsonView fields, LoadContext& ctx);

// The readers ask these for every key of every object: they are inline.
inline bool JsonView::is_null() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::Null; }
inline bool JsonView::is_boolean() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::Bool; }
inline bool JsonView::is_number() const {
    const auto k = doc_->nodes_[node_].kind;
    return k == JsonDoc::Kind::Integer || k == JsonDoc::Kind::Unsigned || k == JsonDoc::Kind::Float;
}
inline bool JsonView::is_number_integer() const {
    const auto k = doc_->nodes_[node_].kind;
    return k == JsonDoc::Kind::Integer || k == JsonDoc::Kind::Unsigned;
}
inline bool JsonView::is_number_float() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::Float; }
inline bool JsonView::is_string() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::String; }
inline bool JsonView::is_array() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::Array; }
inline bool JsonView::is_object() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::Object; }

inline size_t JsonView::size() const {
    const auto& n = doc_->nodes_[node_];
    switch (n.kind) {
        case JsonDoc::Kind::Null:
            return 0;
        case JsonDoc::Kind::Array:
        case JsonDoc::Kind::Object:
            return n.count;
        default:
            return 1;
    }
}

inline JsonView JsonView::operator[](std::string_view key) const {
    const auto& n = doc_->nodes_[node_];
    if (n.kind != JsonDoc::Kind::Object) return {doc_, JsonDoc::kNull};
    if (n.count > 8) return Lookup(key);
    // Keys are a few letters: a loop beats a call.
    const JsonDoc::Link* l = doc_->members_.data() + n.first;
    const JsonDoc::Link* const last = l + n.count;
    const char* const chars = doc_->chars_.data();
    for (; l != last; ++l) {
        if (l->keySize != key.size()) continue;
        const char* at = chars + l->keyAt;
        size_t i = 0;
        while (i < key.size() && at[i] == key[i]) ++i;
        if (i == key.size()) return {doc_, l->node};
    }
    return {doc_, JsonDoc::kNull};
}

inline bool JsonView::contains(std::string_view key) const { return (*this)[key].node_ != JsonDoc::kNull; }

inline JsonView JsonView::operator[](size_t index) const {
    const auto& n = doc_->nodes_[node_];
    if (n.kind != JsonDoc::Kind::Array || index >= n.count) return {doc_, JsonDoc::kNull};
    return JsonDoc::Element(doc_, doc_->elements_[n.first + index]);
}

inline JsonView::ElementIterator JsonView::begin() const {
    const auto& n = doc_->nodes_[node_];
    if (n.kind == JsonDoc::Kind::Object) return {doc_, nullptr, nullptr};
    const uint32_t* first = doc_->elements_.data() + (n.kind == JsonDoc::Kind::Array ? n.first : 0);
    return {doc_, first, first + (n.kind == JsonDoc::Kind::Array ? n.count : 0)};
}

inline JsonView::ElementIterator JsonView::end() const {
    const auto& n = doc_->nodes_[node_];
    const uint32_t* last = n.kind == JsonDoc::Kind::Array ? doc_->elements_.data() + n.first + n.count : nullptr;
    if (n.kind != JsonDoc::Kind::Array && n.kind != JsonDoc::Kind::Object) last = doc_->elements_.data();
    return {doc_, last, last};
}

inline JsonView::Members JsonView::items() const {
    const auto& n = doc_->nodes_[node_];
    if (n.kind != JsonDoc::Kind::Object) return {doc_, 0, 0};
    return {doc_, n.first, n.count};
}

inline JsonView::MemberIterator JsonView::Members::begin() const { return {doc, first, first + count}; }
inline JsonView::MemberIterator JsonView::Members::end() const { return {doc, first + count, first + count}; }

inline JsonView JsonDoc::Element(const JsonDoc* doc, uint32_t node) {
    const Node& n = doc->nodes_[node];
    if (n.kind == Kind::Piece) return JsonView(doc->pieces_[n.first].get(), static_cast<uint32_t>(n.u));
    return JsonView(doc, node);
}

inline void JsonView::ElementIterator::Load() {
    if (at_ != end_) current_ = JsonDoc::Element(doc_, *at_);
}

inline void JsonView::MemberIterator::Load() {
    if (at_ == end_) return;
    const JsonDoc::Link& l = doc_->members_[at_];
    current_ = {std::string_view(doc_->chars_.data() + l.keyAt, l.keySize), JsonView(doc_, l.node)};
}

inline std::string_view JsonView::str() const {
    const auto& n = doc_->nodes_[node_];
    if (n.kind != JsonDoc::Kind::String) return {};
    return {doc_->chars_.data() + n.first, n.count};
}

template <class T>
T JsonView::Number() const {
    // Cast from the stored kind, as Json does.
    const auto& n = doc_->nodes_[node_];
    switch (n.kind) {
        case JsonDoc::Kind::Integer:
            return static_cast<T>(n.i);
        case JsonDoc::Kind::Unsigned:
            return static_cast<T>(n.u);
        case JsonDoc::Kind::Float:
            return static_cast<T>(n.d);
        default:
            return T{};
    }
}

template <>
inline std::string JsonView::get<std::string>() const {
    return std::string(str());
}

template <>
inline bool JsonView::get<bool>() const {
    const auto& n = doc_->nodes_[node_];
    return n.kind == JsonDoc::Kind::Bool && n.b;
}

template <>
inline double JsonView::get<double>() const {
    return Number<double>();
}

template <>
inline float JsonView::get<float>() const {
    return Number<float>();
}

}  // namespace engine
