/*
 * Names the sprite types' fields for the reflector and registers both types, so that scenes can
 * refer to them.
 */
#include "engine/sprite.h"

#include "engine/registry.h"

namespace engine {

void Sprite::Reflect(Reflector<Sprite>&) {}

void SpriteRenderer::Reflect(Reflector<SpriteRenderer>& r) {
    r.Field("sprite", &SpriteRenderer::sprite).Field("color", &SpriteRenderer::color);
}

void RegisterSpriteTypes() {
    Register<Sprite>("Sprite");
    Register<SpriteRenderer>("SpriteRenderer");
}

}  // namespace engine
