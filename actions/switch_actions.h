#pragma once
// Switch actions: read an image's sprite, show or hide objects and buttons, press a button,
// colour an image, set a UI rectangle's offsets, relayer an object tree, fade the fog colour,
// swap the skybox, set the camera rig's default blend time, cap the frame rate, switch input
// actions on and off, and remove a component by its type name.
#include <string>

#include "engine/input/input.h"
#include "engine/render/camera_rig.h"
#include "engine/state_machines/state_machine.h"

namespace actions {

// Category "UI".
class GetUIImageSprite final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    // An output: only a variable (or None) can take it.
    engine::BoundParam<engine::Ref<engine::Asset>> storeSprite = engine::BoundParam<engine::Ref<engine::Asset>>::None();

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<GetUIImageSprite>& r);
};

// Category "UI".
class SetOwnerOrButtonActive final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<bool> affectButton = false;
    engine::Param<bool> setActive = true;

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<SetOwnerOrButtonActive>& r);
};

// Category "UI". Calls the click listeners directly, whether the button is interactable or not.
class PressUIButton final : public engine::Action {
public:
    engine::Param<engine::Ref<engine::SceneObject>> buttonObject;

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<PressUIButton>& r);
};

// Category "UI".
class SetImageColor final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<engine::Color> color = engine::Color{1.f, 1.f, 1.f, 1.f};

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<SetImageColor>& r);
};

// Category "UI". Offsets from the anchors' corners; `right` and `top` count inward.
class RectTransformSetOffsets final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<float> left = engine::Param<float>::None();
    engine::Param<float> right = engine::Param<float>::None();
    engine::Param<float> top = engine::Param<float>::None();
    engine::Param<float> bottom = engine::Param<float>::None();
    engine::Param<float> posZ = engine::Param<float>::None();
    bool everyFrame = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<RectTransformSetOffsets>& r);

private:
    void Apply();
};

// Category "Custom".
class SetLayerRecursive final : public engine::Action {
public:
    engine::OwnerDefault targetObject;
    engine::Param<int> layer = 0;
    bool everyFrame = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<SetLayerRecursive>& r);

private:
    void Apply();
    engine::LogOnce outOfRangeLog_;  // once per entry, and again after an in-range layer
};

// Category "Custom/Environment".
class ChangeFogColor final : public engine::Action {
public:
    engine::Param<engine::Color> targetColor = engine::Color{1.f, 1.f, 1.f, 1.f};
    engine::Param<float> duration = 1.f;
    engine::Param<bool> realTime = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<ChangeFogColor>& r);

private:
    engine::Color startColor{};
    float elapsedTime = 0;
};

// Category "Render Settings".
class SetSkyboxMaterial final : public engine::Action {
public:
    engine::Param<engine::Ref<engine::Asset>> skyboxMaterial;

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<SetSkyboxMaterial>& r);
};

// Category "Camera Rig".
class SetCameraRigBlendTime final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<float> blendTime = 1.f;
    bool everyFrame = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<SetCameraRigBlendTime>& r);

private:
    void Apply();
    engine::Ref<engine::CameraBrain> brain;
};

// Category "Application".
class SetApplicationFrameRate final : public engine::Action {
public:
    engine::Param<int> targetFrameRate = 60;

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<SetApplicationFrameRate>& r);
};

// Category "Input System".
class SetInputActionEnabled final : public engine::Action {
public:
    engine::InputActionReference inputAction;
    engine::Param<bool> enable = true;
    bool everyFrame = false;

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<SetInputActionEnabled>& r);

private:
    void Apply();
};

// Category "Player Input".
class PlayerInputBlockAction final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<std::string> actionName = std::string();
    engine::Param<bool> block = true;

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<PlayerInputBlockAction>& r);

private:
    engine::Ref<engine::PlayerInput> playerInput;
    engine::Ref<engine::InputAction> action;
};

// Category "Custom". No reset step: the owner is the class default.
class DestroyComponent final : public engine::Action {
public:
    engine::OwnerDefault gameObject;
    engine::Param<std::string> componentName = std::string();

    void OnEnter() override;
    static void Reflect(engine::Reflector<DestroyComponent>& r);
};

void RegisterSwitchActions();

}  // namespace actions
