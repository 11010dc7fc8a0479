/*
 * Turns pointer presses on a UI element into writes to an on-screen control slot, which OnEnable
 * looks up from the path.
 */
#include "engine/input/on_screen_button.h"

#include "engine/input/input.h"

namespace engine {

void OnScreenButton::OnEnable() {
    slot_ = controlPath.empty() ? -1 : InputSystem::Of(GetWorld()).ControlSlot(controlPath);
}

void OnScreenButton::OnDisable() {
    // Only a held button writes the release, since another control may be using the same slot.
    if (held_) InputSystem::Of(GetWorld()).WriteControl(slot_, glm::vec2(0.f));
    held_ = false;
}

void OnScreenButton::OnPointerDown(PointerEventData&) {
    held_ = true;
    InputSystem::Of(GetWorld()).WriteControl(slot_, glm::vec2(1.f, 0.f));
}

void OnScreenButton::OnPointerUp(PointerEventData&) {
    held_ = false;
    InputSystem::Of(GetWorld()).WriteControl(slot_, glm::vec2(0.f));
}

void OnScreenButton::Reflect(Reflector<OnScreenButton>& r) { r.Field("controlPath", &OnScreenButton::controlPath); }

}  // namespace engine
