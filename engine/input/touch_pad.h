#pragma once
// The touch-pad control: an on-screen area that, while a finger is on it, writes the finger's
// movement of each frame (times `sensitivity`) to its control path. It follows the pointer that
// pressed it until that pointer lifts; other pointers neither move nor release it. Touch-pads with a name are
// found through a registry of the world by that name while they are enabled.
#include <string>
#include <string_view>

#include "engine/input/input.h"
#include "engine/ui/ui.h"

namespace engine {

// Scene type "TouchPad".
class TouchPad final : public Component,
                       public InitializePotentialDragHandler,
                       public PointerDownHandler,
                       public BeginDragHandler,
                       public DragHandler,
                       public EndDragHandler,
                       public PointerUpHandler {
public:
    using Requires = std::tuple<RectTransform>;
    std::string padName;      // the registered name; empty: not registered
    std::string controlPath;  // e.g. "<Gamepad>/rightStick"
    float sensitivity = 1.f;

    // Set by the pad's pointer-down, cleared by its pointer-up (and when it is disabled).
    bool inputActive = false;

    // The enabled touch-pad registered under `name`, or null.
    static TouchPad* Find(World& w, std::string_view name);

    glm::vec2 TouchPosition() const { return position_; }
    glm::vec2 FrameValue() const { return frameValue_; }  // what it wrote this frame

    void OnInitializePotentialDrag(PointerEventData&) override {}
    void OnPointerDown(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData&) override {}
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData&) override {}
    void OnPointerUp(PointerEventData& e) override;

    static void Reflect(Reflector<TouchPad>& r);

private:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;  // a frame without movement writes zero
    void Write(glm::vec2 v);

    int slot_ = -1;
    int pointerId_ = 0;  // the pointer that pressed the pad; meaningful while inputActive
    glm::vec2 position_{0.f};
    glm::vec2 frameValue_{0.f};
};

void RegisterTouchPadTypes();

}  // namespace engine
