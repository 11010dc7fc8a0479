#include "engine/files/json_view.h"

#include <algorithm>

namespace engine {

// Receives the reader's events. The members of an open list or object wait on one shared stack
// and move to the tree's arrays when it closes, so that each one's members lie together.
class JsonDocBuilder {
public:
    using Kind = JsonDoc::Kind;
    explicit JsonDocBuilder(JsonDoc& d) : d_(d) {}

    bool null() {
        Value(Kind::Null);
        return true;
    }
    bool boolean(bool b) {
        d_.nodes_[Value(Kind::Bool)].b = b;
        return true;
    }
    bool number_integer(Json::number_integer_t i) {
        d_.nodes_[Value(Kind::Integer)].i = i;
        return true;
    }
    bool number_unsigned(Json::number_unsigned_t u) {
        d_.nodes_[Value(Kind::Unsigned)].u = u;
        return true;
    }
    bool number_float(Json::number_float_t f, const Json::string_t&) {
        d_.nodes_[Value(Kind::Float)].d = f;
        return true;
    }
    bool string(const Json::string_t& s) {
        JsonDoc::Node& n = d_.nodes_[Value(Kind::String)];
        n.first = static_cast<uint32_t>(d_.chars_.size());
        n.count = static_cast<uint32_t>(s.size());
        d_.chars_ += s;
        return true;
    }
    bool binary(Json::binary_t&) { return false; }  // text never holds one
    bool start_object(std::size_t) {
        Open(Kind::Object);
        return true;
    }
    bool key(const Json::string_t& k) {
        keyAt_ = static_cast<uint32_t>(d_.chars_.size());
        keySize_ = static_cast<uint32_t>(k.size());
        d_.chars_ += k;
        return true;
    }
    bool end_object() {
        Close();
        return true;
    }
    bool start_array(std::size_t) {
        Open(Kind::Array);
        return true;
    }
    bool end_array() {
        Close();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    uint32_t Value(Kind kind) {
        const auto at = static_cast<uint32_t>(d_.nodes_.size());
        d_.nodes_.emplace_back().kind = kind;
        if (!open_.empty()) waiting_.push_back({keyAt_, keySize_, at});
        return at;
    }
    void Open(Kind kind) { open_.push_back({Value(kind), waiting_.size()}); }
    void Close() {
        const auto [at, mark] = open_.back();
        open_.pop_back();
        JsonDoc::Node& n = d_.nodes_[at];
        auto first = waiting_.begin() + static_cast<std::ptrdiff_t>(mark);
        if (n.kind == Kind::Array) {
            n.first = static_cast<uint32_t>(d_.elements_.size());
            n.count = static_cast<uint32_t>(waiting_.end() - first);
            for (auto it = first; it != waiting_.end(); ++it) d_.elements_.push_back(it->node);
        } else {
            const char* chars = d_.chars_.data();
            auto key = [chars](const JsonDoc::Link& l) { return std::string_view(chars + l.keyAt, l.keySize); };
            auto less = [&key](const JsonDoc::Link& a, const JsonDoc::Link& b) { return key(a) < key(b); };
            // Small objects are the rule; stable, so that of a repeated key the last stays.
            const auto count = waiting_.end() - first;
            if (count > 16) {
                std::stable_sort(first, waiting_.end(), less);
            } else if (count > 1) {
                for (auto i = first + 1; i < waiting_.end(); ++i)
                    for (auto j = i; j > first && less(*j, *(j - 1)); --j) std::iter_swap(j, j - 1);
            }
            n.first = static_cast<uint32_t>(d_.members_.size());
            for (auto it = first; it != waiting_.end(); ++it) {
                if (it + 1 != waiting_.end() && key(*it) == key(*(it + 1))) continue;
                d_.members_.push_back(*it);
            }
            n.count = static_cast<uint32_t>(d_.members_.size() - n.first);
        }
        waiting_.erase(first, waiting_.end());
    }

    struct Pending {
        uint32_t node;
        size_t mark;
    };
    JsonDoc& d_;
    std::vector<Pending> open_;
    std::vector<JsonDoc::Link> waiting_;
    uint32_t keyAt_ = 0, keySize_ = 0;
};

bool JsonDoc::Parse(const std::string& text) {
    *this = JsonDoc();
    // Above what a scene file needs, so that the arrays seldom grow: pages never written cost nothing.
    nodes_.reserve(text.size() / 8 + 1);
    members_.reserve(text.size() / 10 + 1);
    elements_.reserve(text.size() / 24 + 1);
    chars_.reserve(text.size() * 2 / 3 + 1);
    JsonDocBuilder b(*this);
    if (!Json::sax_parse(text, &b)) {
        *this = JsonDoc();
        return false;
    }
    return true;
}

JsonDoc JsonDoc::FromJson(const Json& j) {
    JsonDoc d;
    JsonDocBuilder b(d);
    // Without recursion: a DOM may nest deeper than a text is let to.
    auto put = [&b](const Json& v) {
        switch (v.type()) {
            case Json::value_t::object:
                b.start_object(v.size());
                return true;
            case Json::value_t::array:
                b.start_array(v.size());
                return true;
            case Json::value_t::boolean:
                b.boolean(v.get<bool>());
                break;
            case Json::value_t::number_integer:
                b.number_integer(v.get<Json::number_integer_t>());
                break;
            case Json::value_t::number_unsigned:
                b.number_unsigned(v.get<Json::number_unsigned_t>());
                break;
            case Json::value_t::number_float:
                b.number_float(v.get<Json::number_float_t>(), {});
                break;
            case Json::value_t::string:
                b.string(v.get_ref<const Json::string_t&>());
                break;
            default:
                b.null();
                break;
        }
        return false;
    };
    struct Frame {
        const Json* j;
        Json::const_iterator it;
    };
    std::vector<Frame> stack;
    if (put(j)) stack.push_back({&j, j.cbegin()});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.it == f.j->cend()) {
            if (f.j->is_object())
                b.end_object();
            else
                b.end_array();
            stack.pop_back();
            continue;
        }
        if (f.j->is_object()) b.key(f.it.key());
        const Json& v = *f.it;
        ++f.it;
        if (put(v)) stack.push_back({&v, v.cbegin()});
    }
    return d;
}

bool JsonView::is_null() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::Null; }
bool JsonView::is_boolean() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::Bool; }
bool JsonView::is_number() const {
    const auto k = doc_->nodes_[node_].kind;
    return k == JsonDoc::Kind::Integer || k == JsonDoc::Kind::Unsigned || k == JsonDoc::Kind::Float;
}
bool JsonView::is_number_integer() const {
    const auto k = doc_->nodes_[node_].kind;
    return k == JsonDoc::Kind::Integer || k == JsonDoc::Kind::Unsigned;
}
bool JsonView::is_number_float() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::Float; }
bool JsonView::is_string() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::String; }
bool JsonView::is_array() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::Array; }
bool JsonView::is_object() const { return doc_->nodes_[node_].kind == JsonDoc::Kind::Object; }

size_t JsonView::size() const {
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

namespace {
// Keys are a few letters: a loop beats a call.
bool SameChars(const char* at, std::string_view key) {
    for (size_t i = 0; i < key.size(); ++i)
        if (at[i] != key[i]) return false;
    return true;
}
}  // namespace

JsonView JsonView::operator[](std::string_view key) const {
    const auto& n = doc_->nodes_[node_];
    if (n.kind != JsonDoc::Kind::Object) return {doc_, JsonDoc::kNull};
    const JsonDoc::Link* first = doc_->members_.data() + n.first;
    const JsonDoc::Link* last = first + n.count;
    const char* chars = doc_->chars_.data();
    if (n.count <= 8) {
        for (const JsonDoc::Link* l = first; l != last; ++l)
            if (l->keySize == key.size() && SameChars(chars + l->keyAt, key)) return {doc_, l->node};
        return {doc_, JsonDoc::kNull};
    }
    // Members are in the order of their keys.
    const JsonDoc::Link* at = std::lower_bound(first, last, key, [chars](const JsonDoc::Link& l, std::string_view k) {
        return std::string_view(chars + l.keyAt, l.keySize) < k;
    });
    if (at == last || std::string_view(chars + at->keyAt, at->keySize) != key) return {doc_, JsonDoc::kNull};
    return {doc_, at->node};
}

bool JsonView::contains(std::string_view key) const { return is_object() && (*this)[key].node_ != JsonDoc::kNull; }

JsonView JsonView::operator[](size_t index) const {
    const auto& n = doc_->nodes_[node_];
    if (n.kind != JsonDoc::Kind::Array || index >= n.count) return {doc_, JsonDoc::kNull};
    return {doc_, doc_->elements_[n.first + index]};
}

JsonView::ElementIterator JsonView::begin() const {
    const auto& n = doc_->nodes_[node_];
    if (n.kind == JsonDoc::Kind::Object) return {doc_, nullptr, nullptr};
    const uint32_t* first = doc_->elements_.data() + (n.kind == JsonDoc::Kind::Array ? n.first : 0);
    return {doc_, first, first + (n.kind == JsonDoc::Kind::Array ? n.count : 0)};
}

JsonView::ElementIterator JsonView::end() const {
    const auto& n = doc_->nodes_[node_];
    const uint32_t* last = n.kind == JsonDoc::Kind::Array ? doc_->elements_.data() + n.first + n.count : nullptr;
    if (n.kind != JsonDoc::Kind::Array && n.kind != JsonDoc::Kind::Object) last = doc_->elements_.data();
    return {doc_, last, last};
}

JsonView::Members JsonView::items() const {
    const auto& n = doc_->nodes_[node_];
    if (n.kind != JsonDoc::Kind::Object) return {doc_, 0, 0};
    return {doc_, n.first, n.count};
}

JsonView::MemberIterator JsonView::Members::begin() const { return {doc, first, first + count}; }
JsonView::MemberIterator JsonView::Members::end() const { return {doc, first + count, first + count}; }

void JsonView::ElementIterator::Load() {
    if (at_ != end_) current_ = JsonView(doc_, *at_);
}

void JsonView::MemberIterator::Load() {
    if (at_ == end_) return;
    const JsonDoc::Link& l = doc_->members_[at_];
    current_ = {std::string_view(doc_->chars_.data() + l.keyAt, l.keySize), JsonView(doc_, l.node)};
}

std::string_view JsonView::str() const {
    const auto& n = doc_->nodes_[node_];
    if (n.kind != JsonDoc::Kind::String) return {};
    return {doc_->chars_.data() + n.first, n.count};
}

template <>
std::string JsonView::get<std::string>() const {
    return std::string(str());
}

template <>
bool JsonView::get<bool>() const {
    const auto& n = doc_->nodes_[node_];
    return n.kind == JsonDoc::Kind::Bool && n.b;
}

namespace {
template <class T>
T Number(JsonDoc::Kind kind, int64_t i, uint64_t u, double d) {
    // Cast from the stored kind, as Json does.
    switch (kind) {
        case JsonDoc::Kind::Integer:
            return static_cast<T>(i);
        case JsonDoc::Kind::Unsigned:
            return static_cast<T>(u);
        case JsonDoc::Kind::Float:
            return static_cast<T>(d);
        default:
            return T{};
    }
}
}  // namespace

template <>
double JsonView::get<double>() const {
    const auto& n = doc_->nodes_[node_];
    return Number<double>(n.kind, n.i, n.u, n.d);
}

template <>
float JsonView::get<float>() const {
    const auto& n = doc_->nodes_[node_];
    return Number<float>(n.kind, n.i, n.u, n.d);
}

Json JsonView::ToJson() const {
    const auto& n = doc_->nodes_[node_];
    switch (n.kind) {
        case JsonDoc::Kind::Null:
            return nullptr;
        case JsonDoc::Kind::Bool:
            return n.b;
        case JsonDoc::Kind::Integer:
            return Json(static_cast<Json::number_integer_t>(n.i));
        case JsonDoc::Kind::Unsigned:
            return Json(static_cast<Json::number_unsigned_t>(n.u));
        case JsonDoc::Kind::Float:
            return Json(static_cast<Json::number_float_t>(n.d));
        case JsonDoc::Kind::String:
            return Json(std::string(str()));
        case JsonDoc::Kind::Array: {
            Json a = Json::array();
            a.get_ref<Json::array_t&>().reserve(n.count);
            for (const JsonView& e : *this) a.push_back(e.ToJson());
            return a;
        }
        case JsonDoc::Kind::Object: {
            Json o = Json::object();
            for (const auto& [k, v] : items()) o.emplace(std::string(k), v.ToJson());
            return o;
        }
    }
    return nullptr;
}

}  // namespace engine
