/*
 * Registers the plain graphic and button with their fields, and turns a click into the button's
 * event only while it is interactable, active and enabled; otherwise the click does nothing.
 */
#include "engine/ads_ui.h"

#include "engine/registry.h"

namespace engine {

void PlainGraphic::Reflect(Reflector<PlainGraphic>& r) { r.Field("color", &PlainGraphic::color); }

void PlainButton::Click() {
    if (!interactable || !IsActiveAndEnabled()) return;
    onClick.Invoke();
}

void PlainButton::Reflect(Reflector<PlainButton>& r) {
    r.Field("interactable", &PlainButton::interactable).Field("onClick", &PlainButton::onClick).Entry("Click", &PlainButton::Click);
}

void RegisterAdsUiTypes() {
    Register<PlainGraphic>("PlainGraphic");
    Register<PlainButton>("PlainButton");
}

}  // namespace engine
