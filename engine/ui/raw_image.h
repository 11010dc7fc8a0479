#pragma once
// Scene type "RawImage": a UI graphic that shows a texture through a texture-coordinate rectangle.
#include "engine/render/material.h"
#include "engine/ui/ui.h"

namespace engine {

class RawImage final : public Graphic {
public:
    Ref<Texture> texture;
    Rect uvRect{0.f, 0.f, 1.f, 1.f};

    static void Reflect(Reflector<RawImage>& r);
};

// [x, y, width, height].
template <>
struct FieldCodec<Rect> {
    static FieldError Read(const Json& j, Rect& v, LoadContext&);
    static void Write(const Rect& v, Json& out);
};

void RegisterRawImageTypes();

}  // namespace engine
