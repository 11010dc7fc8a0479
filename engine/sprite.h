#pragma once
// Sprites and the renderer that shows one on its scene object. Nothing is drawn: the renderer
// holds what it would show, so that tests can read it.
#include "engine/scene.h"

namespace engine {

// Scene asset type "Sprite".
class Sprite final : public Asset {
public:
    static void Reflect(Reflector<Sprite>& r);
};

// Scene type "SpriteRenderer".
class SpriteRenderer final : public Component {
public:
    Ref<Sprite> sprite;
    Color color = white;

    static void Reflect(Reflector<SpriteRenderer>& r);
};

// Registers `Sprite` and `SpriteRenderer`.
void RegisterSpriteTypes();

}  // namespace engine
