/*
 * Reads and writes the scene fields of RawImage, with a Rect kept as four numbers in a JSON array.
 */
#include "engine/ui/raw_image.h"

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"

namespace engine {

FieldError FieldCodec<Rect>::Read(const Json& j, Rect& v, LoadContext&) {
    // Parsing goes into f first, so an error returns with the caller's rectangle left as it was.
    float f[4];
    if (auto e = ReadFloats(j, f, 4); !e.empty()) return e;
    v = {f[0], f[1], f[2], f[3]};
    return {};
}

void FieldCodec<Rect>::Write(const Rect& v, Json& out) { out = Json::array({v.x, v.y, v.width, v.height}); }

void RawImage::Reflect(Reflector<RawImage>& r) {
    r.Field("color", &RawImage::color)
        .Field("raycastTarget", &RawImage::raycastTarget)
        .Field("material", &RawImage::material)
        .Field("texture", &RawImage::texture)
        .Field("uvRect", &RawImage::uvRect);
}

void RegisterRawImageTypes() {
    RegisterMaterialTypes();
    Register<RawImage>("RawImage");
}

}  // namespace engine
