/*
 * Backs materials with small lists of (id, value) pairs, where an id is an index into one name
 * table shared by the whole process. Code turns a name into an id once, then setters and getters
 * scan the list of the matching kind for that id. Scene files store names rather than ids, so the
 * codecs go through the same table in both directions. Setters and keyword changes also advance a
 * write counter, while copying and loading leave it alone.
 */
#include "engine/render/material.h"

#include <algorithm>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"

namespace engine {

namespace {

// Ids are positions in this vector, so entries may only be appended: removing or reordering one
// would change the meaning of ids already held by materials and callers. Being a function-local
// static, it is ready even when first used during static initialisation.
std::vector<std::string>& PropertyNames() {
    static std::vector<std::string> names;
    return names;
}

template <class V>
V* FindValue(std::vector<std::pair<int, V>>& list, int id) {
    for (auto& [k, v] : list)
        if (k == id) return &v;
    return nullptr;
}
template <class V>
const V* FindValue(const std::vector<std::pair<int, V>>& list, int id) {
    for (auto& [k, v] : list)
        if (k == id) return &v;
    return nullptr;
}
template <class V>
void SetValue(std::vector<std::pair<int, V>>& list, int id, V v) {
    if (V* slot = FindValue(list, id))
        *slot = std::move(v);
    else
        list.emplace_back(id, std::move(v));
}

// Builds the new list aside and moves it into `out` only once every value has been read, so an
// error leaves the old values in place. Success replaces the whole list instead of merging. Names
// met before an error stay in the id table.
template <class V, class ReadOne>
FieldError ReadProperties(const Json& j, std::vector<std::pair<int, V>>& out, ReadOne readOne) {
    if (!j.is_object()) return ExpectedType("an object of property names to values", j);
    std::vector<std::pair<int, V>> read;
    for (auto& [name, value] : j.items()) {
        V v{};
        if (auto err = readOne(value, v); !err.empty()) return "property \"" + name + "\": " + err;
        read.emplace_back(Material::PropertyToID(name), std::move(v));
    }
    out = std::move(read);
    return {};
}

template <class V, class WriteOne>
Json WriteProperties(const std::vector<std::pair<int, V>>& list, WriteOne writeOne) {
    Json out = Json::object();
    for (auto& [id, v] : list) out[std::string(Material::PropertyName(id))] = writeOne(v);
    return out;
}

}  // namespace

void Texture::Reflect(Reflector<Texture>& r) { r.Field("width", &Texture::width).Field("height", &Texture::height); }

void Sprite::Reflect(Reflector<Sprite>& r) { r.Field("texture", &Sprite::texture); }

// Ids follow the order of first use: the first name asked for gets 0, the next new one 1, and
// asking for the first again gives 0. An id is therefore valid only within this process and must
// not be saved. The table has no lock.
int Material::PropertyToID(std::string_view name) {
    auto& names = PropertyNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    names.emplace_back(name);
    return static_cast<int>(names.size() - 1);
}

// The view points into the table, so copy it before anything can add a name: growth may move the
// strings. An unknown id gives an empty view.
std::string_view Material::PropertyName(int id) {
    auto& names = PropertyNames();
    if (id < 0 || static_cast<size_t>(id) >= names.size()) return {};
    return names[static_cast<size_t>(id)];
}

void Material::SetFloat(int id, float v) {
    SetValue(floats_.values, id, v);
    ++writes_;
}

// A stored 0 and a missing property look the same here; `HasProperty` tells them apart.
float Material::GetFloat(int id) const {
    const float* v = FindValue(floats_.values, id);
    return v ? *v : 0.f;
}

void Material::SetColor(int id, const Color& c) {
    SetValue(colors_.values, id, c);
    ++writes_;
}

Color Material::GetColor(int id) const {
    const Color* v = FindValue(colors_.values, id);
    return v ? *v : clear;
}

void Material::SetTexture(int id, Ref<Texture> t) {
    SetValue(textures_.values, id, std::move(t));
    ++writes_;
}

// Null means either no such property or an entry whose reference is empty; `HasProperty` is true
// for the second.
Texture* Material::GetTexture(int id) const {
    const Ref<Texture>* v = FindValue(textures_.values, id);
    return v ? v->get() : nullptr;
}

bool Material::HasProperty(int id) const {
    return FindValue(floats_.values, id) || FindValue(colors_.values, id) || FindValue(textures_.values, id);
}

// Counts as a write even when the keyword was already on, so the counter may move without the list
// changing.
void Material::EnableKeyword(std::string_view keyword) {
    if (!IsKeywordEnabled(keyword)) keywords_.emplace_back(keyword);
    ++writes_;
}

void Material::DisableKeyword(std::string_view keyword) {
    std::erase_if(keywords_, [&](const std::string& k) { return k == keyword; });
    ++writes_;
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return std::any_of(keywords_.begin(), keywords_.end(), [&](const std::string& k) { return k == keyword; });
}

// Replaces the lists outright, so properties that only the target had are gone. Textures are
// copied as references, and both materials then point to the same ones. Name, kind and write count
// stay the target's own.
void Material::CopyPropertiesFrom(const Material& source) {
    if (&source == this) return;
    shader = source.shader;
    renderQueue = source.renderQueue;
    floats_ = source.floats_;
    colors_ = source.colors_;
    textures_ = source.textures_;
    keywords_ = source.keywords_;
}

Material& Material::Instantiate(World& world, const Material& source) {
    auto m = std::make_unique<Material>();
    m->name = source.name + " (Instance)";
    // `CopyPropertiesFrom` leaves the kind alone, so it is set here.
    m->kind = source.kind;
    m->CopyPropertiesFrom(source);
    return static_cast<Material&>(world.AddAsset(std::move(m)));
}

void Material::Reflect(Reflector<Material>& r) {
    r.Field("shader", &Material::shader)
        .Field("renderQueue", &Material::renderQueue)
        .Field("floats", &Material::floats_)
        .Field("colors", &Material::colors_)
        .Field("textures", &Material::textures_)
        .Field("keywords", &Material::keywords_);
}

FieldError FieldCodec<MaterialFloats>::Read(const Json& j, MaterialFloats& v, LoadContext& ctx) {
    return ReadProperties(j, v.values, [&](const Json& x, float& f) { return FieldCodec<float>::Read(x, f, ctx); });
}
void FieldCodec<MaterialFloats>::Write(const MaterialFloats& v, Json& out) {
    out = WriteProperties(v.values, [](float f) { return Json(f); });
}

FieldError FieldCodec<MaterialColors>::Read(const Json& j, MaterialColors& v, LoadContext& ctx) {
    return ReadProperties(j, v.values, [&](const Json& x, Color& c) { return FieldCodec<Color>::Read(x, c, ctx); });
}
void FieldCodec<MaterialColors>::Write(const MaterialColors& v, Json& out) {
    out = WriteProperties(v.values, [](const Color& c) { return ToJson<Color>(c); });
}

FieldError FieldCodec<MaterialTextures>::Read(const Json& j, MaterialTextures& v, LoadContext& ctx) {
    return ReadProperties(j, v.values,
                          [&](const Json& x, Ref<Texture>& t) { return FieldCodec<Ref<Texture>>::Read(x, t, ctx); });
}
void FieldCodec<MaterialTextures>::Write(const MaterialTextures& v, Json& out) {
    out = WriteProperties(v.values, [](const Ref<Texture>& t) { return ToJson<Ref<Texture>>(t); });
}

void RegisterMaterialTypes() {
    Register<Texture>("Texture");
    Register<Sprite>("Sprite");
    Register<Material>("Material");
}

}  // namespace engine
