#pragma once
// Materials: shader properties by id (floats, colours, textures), shader keywords and the render
// queue. Property ids come from one table of names, so code resolves a name once and writes by id.
// A renderer that asks for its material gets an instance of its own (see renderer.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scene.h"

namespace engine {

// Scene asset type "Texture".
class Texture final : public Asset {
public:
    int width = 256;
    int height = 256;
    static void Reflect(Reflector<Texture>& r);
};

// Scene asset type "Sprite".
class Sprite final : public Asset {
public:
    Ref<Texture> texture;
    static void Reflect(Reflector<Sprite>& r);
};

// Property values as scene files give them: an object of property name to value.
struct MaterialFloats {
    std::vector<std::pair<int, float>> values;
};
struct MaterialColors {
    std::vector<std::pair<int, Color>> values;
};
struct MaterialTextures {
    std::vector<std::pair<int, Ref<Texture>>> values;
};

// Scene asset type "Material".
class Material final : public Asset {
public:
    std::string shader;
    int renderQueue = 2000;  // geometry

    // The same name always gives the same id, for every material and every run of the table.
    static int PropertyToID(std::string_view name);
    static std::string_view PropertyName(int id);

    void SetFloat(int id, float v);
    float GetFloat(int id) const;  // 0 when the material has no such property
    void SetColor(int id, const Color& c);
    Color GetColor(int id) const;  // clear when missing
    void SetTexture(int id, Ref<Texture> t);
    Texture* GetTexture(int id) const;
    bool HasProperty(int id) const;

    void EnableKeyword(std::string_view keyword);
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;
    const std::vector<std::string>& Keywords() const { return keywords_; }

    // Every property, keyword, shader and queue of `source`.
    void CopyPropertiesFrom(const Material& source);
    // A new material owned by the world, copied from `source` and named "<source> (Instance)".
    static Material& Instantiate(World& world, const Material& source);

    // Property writes since creation, so a caller can tell a frame that wrote nothing.
    uint64_t WriteCount() const { return writes_; }

    static void Reflect(Reflector<Material>& r);

private:
    MaterialFloats floats_;
    MaterialColors colors_;
    MaterialTextures textures_;
    std::vector<std::string> keywords_;
    uint64_t writes_ = 0;
};

template <>
struct FieldCodec<MaterialFloats> {
    static FieldError Read(const Json& j, MaterialFloats& v, LoadContext& ctx);
    static void Write(const MaterialFloats& v, Json& out);
};
template <>
struct FieldCodec<MaterialColors> {
    static FieldError Read(const Json& j, MaterialColors& v, LoadContext& ctx);
    static void Write(const MaterialColors& v, Json& out);
};
template <>
struct FieldCodec<MaterialTextures> {
    static FieldError Read(const Json& j, MaterialTextures& v, LoadContext& ctx);
    static void Write(const MaterialTextures& v, Json& out);
};

// Registers `Texture`, `Sprite` and `Material`.
void RegisterMaterialTypes();

}  // namespace engine
