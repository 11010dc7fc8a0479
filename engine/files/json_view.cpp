#include "engine/files/json_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/core/field_codecs.h"

namespace engine {

// Receives the reader's events. The members of an open list or object wait on one shared stack
// and move to the tree's arrays when it closes, so that each one's members lie together.
class JsonDocBuilder {
public:
    using Kind = JsonDoc::Kind;
    explicit JsonDocBuilder(JsonDoc& d, std::string_view spliceKey = {}) : d_(d), spliceKey_(spliceKey) {}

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
        // The list left for the pieces: the root object's value of that key.
        const bool splice = !spliceKey_.empty() && open_.size() == 1 && d_.nodes_[open_[0].node].kind == Kind::Object &&
                            std::string_view(d_.chars_.data() + keyAt_, keySize_) == spliceKey_;
        Open(Kind::Array);
        if (splice) d_.splice_ = open_.back().node;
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
    std::string_view spliceKey_;
    std::vector<Pending> open_;
    std::vector<JsonDoc::Link> waiting_;
    uint32_t keyAt_ = 0, keySize_ = 0;
};

bool JsonDoc::ParseWhole(const std::string& text, std::string_view spliceKey) {
    // Above what a scene file needs, so that the arrays seldom grow: pages never written cost nothing.
    nodes_.reserve(text.size() / 8 + 1);
    members_.reserve(text.size() / 10 + 1);
    elements_.reserve(text.size() / 24 + 1);
    chars_.reserve(text.size() * 2 / 3 + 1);
    JsonDocBuilder b(*this, spliceKey);
    return Json::sax_parse(text, &b);
}

namespace {
// Below this a list is read in one go: a thread costs more than it saves.
constexpr size_t kMinPieceBytes = 256 << 10;
constexpr unsigned kMaxPieces = 8;
}  // namespace

bool JsonDoc::ParsePieces(const std::string& text, const JsonSplit& split) {
    // The text with the list's elements taken out, a placeholder in their stead, and the elements
    // cut at commas into pieces of about one size; each piece reads as a list of its own. The whole
    // text is JSON exactly when the rest and every piece are, as the list's grammar is its elements
    // between commas.
    const size_t bytes = split.end - split.begin;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const auto count = static_cast<unsigned>(std::min<size_t>({kMaxPieces, hardware, bytes / kMinPieceBytes}));
    std::vector<size_t> cuts{split.begin};
    for (unsigned i = 1; i < count; ++i) {
        const size_t target = split.begin + bytes * i / count;
        auto at = std::lower_bound(split.commas.begin(), split.commas.end(), target);
        if (at != split.commas.end() && *at > cuts.back()) cuts.push_back(*at);
    }
    if (cuts.size() < 2) return false;
    cuts.push_back(split.end);
    const size_t n = cuts.size() - 1;
    std::vector<std::unique_ptr<JsonDoc>> pieces(n);
    std::vector<char> ok(n, 0);
    auto read = [&](size_t i) {
        // Past the first piece each starts at the comma that cut it off.
        const size_t from = cuts[i] + (i > 0 ? 1 : 0);
        try {
            std::string t;
            t.reserve(cuts[i + 1] - from + 2);
            t += '[';
            t.append(text, from, cuts[i + 1] - from);
            t += ']';
            pieces[i] = std::make_unique<JsonDoc>();
            ok[i] = pieces[i]->ParseWhole(t) && pieces[i]->nodes_.size() > 1 &&
                    pieces[i]->nodes_[1].count > 0;  // an empty piece would hide a stray comma
        } catch (...) {
            ok[i] = 0;  // the whole text is read again, and what failed here fails there
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(n - 1);
    try {
        for (size_t i = 1; i < n; ++i) threads.emplace_back(read, i);
    } catch (...) {
        // No thread to be had: the rest are read here (a thread that ran is joined below).
        for (size_t i = threads.size() + 1; i < n; ++i) read(i);
    }
    read(0);
    bool restOk = false;
    try {
        std::string rest;
        rest.reserve(text.size() - bytes + 1);
        rest.append(text, 0, split.begin).append("0").append(text, split.end, std::string::npos);
        restOk = ParseWhole(rest, split.key) && splice_ != 0;
    } catch (...) {
        // Not before the threads are joined; the whole text read again fails as this did.
    }
    for (auto& t : threads) t.join();
    if (!restOk || std::find(ok.begin(), ok.end(), 0) != ok.end()) return false;
    // The list's elements, each a node that names its piece.
    size_t total = 0;
    for (auto& p : pieces) total += p->nodes_[1].count;
    nodes_.reserve(nodes_.size() + total);
    Node& list = nodes_[splice_];
    list.first = static_cast<uint32_t>(elements_.size());
    list.count = static_cast<uint32_t>(total);
    for (size_t i = 0; i < n; ++i) {
        const Node& root = pieces[i]->nodes_[1];
        for (uint32_t e = 0; e < root.count; ++e) {
            elements_.push_back(static_cast<uint32_t>(nodes_.size()));
            Node& at = nodes_.emplace_back();
            at.kind = Kind::Piece;
            at.first = static_cast<uint32_t>(i);
            at.u = pieces[i]->elements_[root.first + e];
        }
    }
    pieces_ = std::move(pieces);
    return true;
}

bool JsonDoc::Parse(const std::string& text, const JsonSplit* split) {
    *this = JsonDoc();
    if (split && split->end - split->begin >= 2 * kMinPieceBytes) {
        if (ParsePieces(text, *split)) return true;
        *this = JsonDoc();
    }
    if (!ParseWhole(text)) {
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

JsonView JsonView::Lookup(std::string_view key) const {
    const auto& n = doc_->nodes_[node_];
    const JsonDoc::Link* first = doc_->members_.data() + n.first;
    const JsonDoc::Link* last = first + n.count;
    const char* chars = doc_->chars_.data();
    // Members are in the order of their keys.
    const JsonDoc::Link* at = std::lower_bound(first, last, key, [chars](const JsonDoc::Link& l, std::string_view k) {
        return std::string_view(chars + l.keyAt, l.keySize) < k;
    });
    if (at == last || std::string_view(chars + at->keyAt, at->keySize) != key) return {doc_, JsonDoc::kNull};
    return {doc_, at->node};
}

LoadError ReadFloat(JsonView j, float& v) {
    if (j.is_number()) {
        const double d = j.get<double>();
        if (std::isfinite(d) && std::abs(d) <= static_cast<double>(std::numeric_limits<float>::max())) {
            v = static_cast<float>(d);
            return {};
        }
    }
    return ReadFloat(j.ToJson(), v);
}

LoadError ReadFloats(JsonView j, float* out, int n) {
    if (n <= 4 && j.is_array() && j.size() == static_cast<size_t>(n)) {
        // All or nothing, as the Json reader: a bad element leaves out as it was.
        float read[4];
        bool ok = true;
        for (int i = 0; i < n && ok; ++i) {
            const JsonView e = j[static_cast<size_t>(i)];
            const double d = e.get<double>();
            ok = e.is_number() && std::isfinite(d) &&
                 std::abs(d) <= static_cast<double>(std::numeric_limits<float>::max());
            read[i] = static_cast<float>(d);
        }
        if (ok) {
            for (int i = 0; i < n; ++i) out[i] = read[i];
            return {};
        }
    }
    return ReadFloats(j.ToJson(), out, n);
}

LoadError CheckKeys(JsonView j, std::initializer_list<const char*> known, std::string_view where) {
    if (j.is_object()) {
        bool ok = true;
        for (auto& [k, _] : j.items()) {
            bool found = false;
            for (const char* n : known) found = found || k == n;
            ok = ok && found;
        }
        if (ok) return {};
    }
    return CheckKeys(j.ToJson(), known, where);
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
        case JsonDoc::Kind::Piece:
            return JsonDoc::Element(doc_, node_).ToJson();
        case JsonDoc::Kind::Object: {
            Json o = Json::object();
            for (const auto& [k, v] : items()) o.emplace(std::string(k), v.ToJson());
            return o;
        }
    }
    return nullptr;
}

}  // namespace engine
