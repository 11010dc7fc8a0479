#pragma once
#include <string>
#include <tuple>

#include "engine/core/scene.h"
#include "engine/ui/ui.h"

namespace engine {

// Scene type "OnScreenButton": writes 1 to its control path on pointer-down and 0 on pointer-up
// (and when disabled).
class OnScreenButton final : public Component, public PointerDownHandler, public PointerUpHandler {
public:
    using Requires = std::tuple<RectTransform>;
    std::string controlPath;

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    bool Held() const { return held_; }
    static void Reflect(Reflector<OnScreenButton>& r);

private:
    void OnEnable() override;
    void OnDisable() override;
    int slot_ = -1;
    bool held_ = false;
};

}  // namespace engine
