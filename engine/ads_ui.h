#pragma once
// The little of the UI that the ad components use: a graphic's colour, and a button's
// interactable flag and click. The UI model's graphics and buttons are meant to implement
// these two faces; PlainGraphic and PlainButton stand in for them in scenes and tests.
#include "engine/scene.h"

namespace engine {

class ColoredGraphic : public Component {
public:
    virtual Color GetColor() const = 0;
    virtual void SetColor(const Color& c) = 0;
};

class ClickableButton : public Component {
public:
    virtual bool IsInteractable() const = 0;
    virtual void SetInteractable(bool on) = 0;
    // Raised by a click on an interactable, active and enabled button.
    virtual SceneEvent& OnClick() = 0;
};

class PlainGraphic final : public ColoredGraphic {
public:
    Color color = white;

    Color GetColor() const override { return color; }
    void SetColor(const Color& c) override { color = c; }

    static void Reflect(Reflector<PlainGraphic>& r);
};

class PlainButton final : public ClickableButton {
public:
    bool interactable = true;
    SceneEvent onClick;

    bool IsInteractable() const override { return interactable; }
    void SetInteractable(bool on) override { interactable = on; }
    SceneEvent& OnClick() override { return onClick; }
    // What a pointer click does: nothing on a button that is not interactable.
    void Click();

    static void Reflect(Reflector<PlainButton>& r);
};

// "PlainGraphic" and "PlainButton".
void RegisterAdsUiTypes();

}  // namespace engine
