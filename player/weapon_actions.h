#pragma once
// The weapon: ammunition actions that move bullets between the inventory and the magazine
// (the weapon machine's int variables), the tracer shot from the camera, the weapon sway, and
// the aim probe that tints the crosshair by what the view centre points at.
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/state_machines/state_machine.h"
#include "engine/ui/ui.h"

namespace player {

// Category "Weapons". The three ints are required and bound to the machine's variables (a
// constant in the scene file is a load error).
// Moves one bullet from the inventory into the magazine and reports whether the magazine is full.
class AddOneBulletAndCheckMax final : public engine::Action {
public:
    engine::BoundParam<int> currentlyInMag = engine::BoundParam<int>::None();
    engine::BoundParam<int> inventory = engine::BoundParam<int>::None();
    engine::BoundParam<int> maximumMag = engine::BoundParam<int>::None();
    engine::EventParam reachedMaximumEvent;
    engine::EventParam notMaximumYetEvent;

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<AddOneBulletAndCheckMax>& r);
};

// Category "Weapons". Fills the magazine from the inventory.
class ReloadWeapon final : public engine::Action {
public:
    engine::BoundParam<int> currentlyInMag = engine::BoundParam<int>::None();
    engine::BoundParam<int> inventory = engine::BoundParam<int>::None();
    engine::BoundParam<int> maximumMag = engine::BoundParam<int>::None();

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<ReloadWeapon>& r);
};

// Category "Weapons". Returns what the magazine holds beyond its maximum to the inventory.
class BalanceWeaponAmmo final : public engine::Action {
public:
    engine::BoundParam<int> currentlyInMag = engine::BoundParam<int>::None();
    engine::BoundParam<int> inventory = engine::BoundParam<int>::None();
    engine::BoundParam<int> maximumMag = engine::BoundParam<int>::None();

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<BalanceWeaponAmmo>& r);
};

// Category "Combat". Casts a ray from the camera and draws a short-lived tracer from the muzzle.
// It applies no damage: `damage` is kept for designers only.
class BulletTracerFromCamera final : public engine::Action {
public:
    engine::Param<engine::Ref<engine::SceneObject>> rayOrigin = engine::Param<engine::Ref<engine::SceneObject>>::None();
    engine::Param<engine::Ref<engine::SceneObject>> tracerStart =
        engine::Param<engine::Ref<engine::SceneObject>>::None();
    engine::Param<float> distance = 100.f;  // m
    engine::Param<int> layerMask = 0;       // bit mask; 0 hits nothing
    engine::EventParam hitEvent;
    engine::Param<glm::vec3> hitPoint = engine::Param<glm::vec3>::None();
    engine::Param<float> damage = engine::Param<float>::None();
    engine::Param<engine::Ref<engine::SceneObject>> tracerPrefab =
        engine::Param<engine::Ref<engine::SceneObject>>::None();
    engine::Param<float> tracerLifetime = 0.05f;  // s, scaled time

    void Reset() override;
    void OnEnter() override;
    static void Reflect(engine::Reflector<BulletTracerFromCamera>& r);
};

// Category "Custom/Weapon". Sways the weapon model against a vector; never finishes.
class WeaponSway final : public engine::Action {
public:
    engine::OwnerDefault weaponTransform;
    engine::Param<glm::vec2> inputVector = engine::Param<glm::vec2>::None();
    engine::Param<float> swayAmountX = 0.5f;
    engine::Param<float> swayAmountY = 0.5f;
    engine::Param<float> smoothFactor = 5.f;  // 1/s

    void Reset() override;
    void OnEnter() override;
    void OnUpdate() override;
    static void Reflect(engine::Reflector<WeaponSway>& r);

private:
    engine::Ref<engine::Transform> weapon;
    glm::vec3 initialPosition{0.f};
};

// The aim probe: each frame two rays through the view centre, a long one for enemies and
// friends and a short one for interactables; the crosshair images take the colour of what is
// aimed at, and the assigned input action is off while a friend is.
class RaycastDisableInput final : public engine::Component {
public:
    engine::Ref<engine::Camera> playerCamera;
    float enemyDistance = 100.f;   // m
    float interactDistance = 3.f;  // m
    std::string enemyTag = "Enemy";
    std::string friendTag = "AI_Friend";
    engine::LayerMask enemyIgnoredLayers = engine::LayerMask::Nothing();
    engine::Color normalColor{1.f, 1.f, 1.f, 1.f};
    engine::Color enemyColor{1.f, 0.f, 0.f, 1.f};
    engine::Color friendColor{0.f, 1.f, 0.f, 1.f};
    std::string interactTag = "Interact";
    engine::LayerMask interactIgnoredLayers = engine::LayerMask::Nothing();
    engine::Color interactColor{1.f, 0.92156863f, 0.015686275f, 1.f};
    engine::InputActionReference inputAction;
    engine::Ref<engine::SceneObject> imagesParent;
    engine::Ref<engine::SceneObject> currentEnemyHit;
    engine::Ref<engine::SceneObject> currentInteractHit;
    std::vector<engine::Ref<engine::Image>> images;

    void RecheckInput();
    void DisableSystem();
    // Whether this probe holds the input action off now.
    bool HoldsInputOff() const { return switchedOff_; }

    static void Reflect(engine::Reflector<RaycastDisableInput>& r);

private:
    void Start() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Probe();
    void Paint(const engine::Color& c);
    void GiveInputBack();

    bool switchedOff_ = false;  // this probe switched the action off and has not switched it on since
};

}  // namespace player
