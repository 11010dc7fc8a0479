/*
 * Lets state machines change the engine around them: UI components, object layers, fog, skybox,
 * camera blending, frame rate and input actions. An action resolves its target when it runs, does
 * its work and calls Finish so that the state can move on. Where there is an everyFrame flag, the
 * work sits in Apply, which runs on entry and again from OnUpdate, and Finish is held back while
 * the flag is set. The fog fade differs: entry only records the start, and the updates do the
 * blending and finish. A missing target may end the action quietly, end it with a warning or leave
 * it unfinished, depending on the action.
 */
#include "actions/switch_actions.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/ui/ui.h"

namespace actions {

using engine::Ref;
using engine::SceneObject;

// ---------------------------------------------------------------- GetUIImageSprite

void GetUIImageSprite::Reset() {
    gameObject = {};
    storeSprite = engine::BoundParam<Ref<engine::Asset>>::None();
}

void GetUIImageSprite::OnEnter() {
    SceneObject* o = Resolve(gameObject);
    if (!o) return;  // the state is left by an event
    // An object without an Image leaves the output variable as it was and still finishes, so a
    // later reader may see the sprite of an earlier run.
    if (auto* image = o->GetComponent<engine::Image>()) storeSprite.Set(image->sprite);
    Finish();
}

// The strings are the names the engine sees. When a member is renamed, its string has to stay the
// same if the outside name is to stay.
void GetUIImageSprite::Reflect(engine::Reflector<GetUIImageSprite>& r) {
    r.Field("gameObject", &GetUIImageSprite::gameObject).Field("storeSprite", &GetUIImageSprite::storeSprite);
}

// ---------------------------------------------------------------- SetOwnerOrButtonActive

void SetOwnerOrButtonActive::Reset() {
    gameObject = {};
    affectButton = false;
    setActive = true;
}

void SetOwnerOrButtonActive::OnEnter() {
    SceneObject* o = Resolve(gameObject);
    if (!o) return;  // the state is left by an event
    // The flag decides what setActive means. With it on, only the button's interactable field
    // changes and the object's own active state is left alone; if there is no Button, nothing
    // changes at all. With it off, the whole object is switched.
    if (affectButton.Get()) {
        if (auto* button = o->GetComponent<engine::Button>()) button->interactable = setActive.Get();
    } else {
        o->SetActive(setActive.Get());
    }
    Finish();
}

void SetOwnerOrButtonActive::Reflect(engine::Reflector<SetOwnerOrButtonActive>& r) {
    using A = SetOwnerOrButtonActive;
    r.Field("gameObject", &A::gameObject).Field("affectButton", &A::affectButton).Field("setActive", &A::setActive);
}

// ---------------------------------------------------------------- PressUIButton

void PressUIButton::Reset() { buttonObject = Ref<SceneObject>(); }

void PressUIButton::OnEnter() {
    // This is a plain reference and does not go through Resolve, so an empty one does not fall
    // back to the owner: it is logged and the action finishes.
    const Ref<SceneObject>& o = buttonObject.Get();
    if (!o) {
        engine::LogWarning("PressUIButton: Button scene object is null");
    } else if (auto* button = o->GetComponent<engine::Button>()) {
        // The listeners run inside this call, so their effects are in place before the action
        // finishes.
        button->onClick.Invoke();
    } else {
        engine::LogWarning("PressUIButton: No Button component found on {}", o->name);
    }
    Finish();
}

void PressUIButton::Reflect(engine::Reflector<PressUIButton>& r) {
    r.Field("buttonObject", &PressUIButton::buttonObject);
}

// ---------------------------------------------------------------- SetImageColor

void SetImageColor::Reset() {
    gameObject = {};
    color = engine::white;
}

void SetImageColor::OnEnter() {
    // Unlike GetUIImageSprite, a missing object does not hold the state here, because Finish is
    // reached on each path.
    if (SceneObject* o = Resolve(gameObject))
        if (auto* image = o->GetComponent<engine::Image>()) image->SetColor(color.Get());
    Finish();
}

void SetImageColor::Reflect(engine::Reflector<SetImageColor>& r) {
    r.Field("gameObject", &SetImageColor::gameObject).Field("color", &SetImageColor::color);
}

// ---------------------------------------------------------------- RectTransformSetOffsets

namespace {

// The corners' offsets from the anchors, from the rectangle's own fields.
glm::vec2 OffsetMin(const engine::RectTransform& rt) { return rt.anchoredPosition - rt.sizeDelta * rt.pivot; }
// With position p, size s and pivot v, the lower corner lies at p - s * v and the upper one at p +
// s * (1 - v). On one axis, p = 10, s = 100 and v = 0.5 give offsets of -40 and 60; their
// difference is the size again.
glm::vec2 OffsetMax(const engine::RectTransform& rt) {
    return rt.anchoredPosition + rt.sizeDelta * (glm::vec2(1.f) - rt.pivot);
}
// Moves the lower corner and holds the upper one. Going on from offsets -40 and 60, a new minimum
// of 0 gives d = 40: the size drops to 60 and the position rises by 20 to 30, so the offsets
// become 0 and 60.
void SetOffsetMin(engine::RectTransform& rt, glm::vec2 v) {
    glm::vec2 d = v - OffsetMin(rt);
    rt.sizeDelta -= d;
    rt.anchoredPosition += d * (glm::vec2(1.f) - rt.pivot);
}
// The mirror case: the lower corner is held, the size grows by d and the position by d * v. From 0
// and 60 with pivot 0.5, a new maximum of 90 gives d = 30, size 90 and position 45, hence offsets
// 0 and 90.
void SetOffsetMax(engine::RectTransform& rt, glm::vec2 v) {
    glm::vec2 d = v - OffsetMax(rt);
    rt.sizeDelta += d;
    rt.anchoredPosition += d * rt.pivot;
}

}  // namespace

void RectTransformSetOffsets::Reset() {
    gameObject = {};
    // None means that an edge is left where it is. A 0 would be a real value and would put the
    // edge on its anchor.
    left = engine::Param<float>::None();
    right = engine::Param<float>::None();
    top = engine::Param<float>::None();
    bottom = engine::Param<float>::None();
    posZ = engine::Param<float>::None();
    everyFrame = false;
}

void RectTransformSetOffsets::OnEnter() {
    Apply();
    if (!everyFrame) Finish();
}

void RectTransformSetOffsets::OnUpdate() { Apply(); }

void RectTransformSetOffsets::Apply() {
    SceneObject* o = Resolve(gameObject);
    if (!o) return;
    auto* rt = o->GetComponent<engine::RectTransform>();
    if (!rt) return;
    // Both corners are read before either is written, so an edge whose parameter is None is
    // written back with its present value.
    glm::vec2 min = OffsetMin(*rt);
    glm::vec2 max = OffsetMax(*rt);
    engine::Transform& t = o->GetTransform();
    // Taken before the offsets are written, so that with posZ unset the depth ends up as it was on
    // entry to this method.
    const float z = t.LocalPosition().z;
    if (!left.IsNone()) min.x = left.Get();
    if (!bottom.IsNone()) min.y = bottom.Get();
    // The parameter counts inward but the upper offset counts outward, hence the change of sign:
    // right = 20 gives max.x = -20, an edge 20 units inside the anchor. The same holds for top.
    if (!right.IsNone()) max.x = -right.Get();
    if (!top.IsNone()) max.y = -top.Get();
    // Each setter measures the rectangle as it stands and keeps the opposite corner fixed, so the
    // second call does not disturb what the first has set.
    SetOffsetMin(*rt, min);
    SetOffsetMax(*rt, max);
    // Only z is written back: the old x and y would move the rectangle off the offsets just set.
    glm::vec3 lp = t.LocalPosition();
    lp.z = posZ.IsNone() ? z : posZ.Get();
    t.SetLocalPosition(lp);
}

void RectTransformSetOffsets::Reflect(engine::Reflector<RectTransformSetOffsets>& r) {
    using A = RectTransformSetOffsets;
    r.Field("gameObject", &A::gameObject)
        .Field("left", &A::left)
        .Field("right", &A::right)
        .Field("top", &A::top)
        .Field("bottom", &A::bottom)
        .Field("posZ", &A::posZ)
        .Field("everyFrame", &A::everyFrame);
}

// ---------------------------------------------------------------- SetLayerRecursive

namespace {

// Goes depth first, the object before its children, and recurses as deep as the hierarchy. No
// child that the transform lists is skipped.
void SetLayerTree(SceneObject& o, int layer) {
    o.layer = layer;
    for (engine::Transform* child : o.GetTransform().Children()) SetLayerTree(child->Owner(), layer);
}

}  // namespace

void SetLayerRecursive::Reset() {
    targetObject = {};
    layer = 0;
    everyFrame = false;
}

void SetLayerRecursive::OnEnter() {
    // Rearmed on entry, so a layer that is still out of range is reported once more for this run.
    outOfRangeLog_.Reset();
    Apply();
    if (!everyFrame) Finish();
}

void SetLayerRecursive::OnUpdate() { Apply(); }

void SetLayerRecursive::Apply() {
    SceneObject* o = Resolve(targetObject);
    if (!o) return;
    const int value = layer.Get();
    // The check comes before the tree is touched, so a bad value changes no object: 0 and 31 pass,
    // -1 and 32 are refused. A one-shot action still finishes after a refusal.
    if (value < 0 || value > 31) {
        if (outOfRangeLog_.Due())
            engine::LogWarning("SetLayerRecursive: layer {} is outside 0..31; no layer changed", value);
        return;
    }
    // A good value rearms the warning. With everyFrame set, the sequence 40, 41, 5, 40 warns at
    // the first 40 and again at the last.
    outOfRangeLog_.Reset();
    SetLayerTree(*o, value);
}

void SetLayerRecursive::Reflect(engine::Reflector<SetLayerRecursive>& r) {
    using A = SetLayerRecursive;
    r.Field("targetObject", &A::targetObject).Field("layer", &A::layer).Field("everyFrame", &A::everyFrame);
}

// ---------------------------------------------------------------- ChangeFogColor

void ChangeFogColor::Reset() {
    targetColor = engine::white;
    duration = 1.f;
    realTime = false;
}

void ChangeFogColor::OnEnter() {
    // The start colour is stored once, so the updates blend from it and not from their own last
    // result. Finish is not called here: even a duration of 0 needs one update to take effect.
    startColor = engine::RenderSettings::Of(GetWorld()).fogColor;
    elapsedTime = 0;
}

void ChangeFogColor::OnUpdate() {
    const engine::Time& time = GetWorld().GetTime();
    // Unscaled time keeps the fade going while game time is slowed or stopped.
    const float dt = realTime.Get() ? time.unscaledDeltaTime : time.deltaTime;
    elapsedTime += dt;
    const float d = duration.Get();
    // A duration of 0 or less reaches the target at once, even in a step of no time: by the
    // fraction alone a negative one would never get there and the state would hang.
    const float t = d > 0 ? std::clamp(elapsedTime / d, 0.f, 1.f) : 1.f;
    // Target and duration are read anew in each update, so a bound variable can move the goal
    // during the fade while startColor stays put. With a duration of 2 and 0.5 seconds elapsed, t
    // is 0.25 and the fog is a quarter of the way along.
    const engine::Color target = targetColor.Get();
    engine::RenderSettings::Of(GetWorld()).fogColor = startColor + (target - startColor) * t;
    if (t >= 1.f) Finish();
}

void ChangeFogColor::Reflect(engine::Reflector<ChangeFogColor>& r) {
    using A = ChangeFogColor;
    // Only the settings are listed. The start colour and the elapsed time are working state that
    // entry sets again.
    r.Field("targetColor", &A::targetColor).Field("duration", &A::duration).Field("realTime", &A::realTime);
}

// ---------------------------------------------------------------- SetSkyboxMaterial

void SetSkyboxMaterial::Reset() { skyboxMaterial = Ref<engine::Asset>(); }

void SetSkyboxMaterial::OnEnter() {
    // The parameter holds a general asset. The cast gives null both for an empty reference and for
    // an asset that is not a material, so one warning serves both.
    auto* material = dynamic_cast<engine::Material*>(skyboxMaterial.Get().get());
    if (material) {
        auto& settings = engine::RenderSettings::Of(GetWorld());
        settings.skybox = Ref<engine::Material>(material);
        // Has to follow the assignment, so that the update sees the new skybox and not the former
        // one.
        settings.UpdateEnvironment();
    } else {
        engine::LogWarning("SetSkyboxMaterial: No material assigned!");
    }
    Finish();
}

void SetSkyboxMaterial::Reflect(engine::Reflector<SetSkyboxMaterial>& r) {
    r.Field("skyboxMaterial", &SetSkyboxMaterial::skyboxMaterial);
}

// ---------------------------------------------------------------- SetCameraRigBlendTime

void SetCameraRigBlendTime::Reset() {
    gameObject = {};
    blendTime = 1.f;
    everyFrame = false;
}

void SetCameraRigBlendTime::OnEnter() {
    Apply();
    if (!everyFrame) Finish();
}

void SetCameraRigBlendTime::OnUpdate() { Apply(); }

void SetCameraRigBlendTime::Apply() {
    SceneObject* o = Resolve(gameObject);
    if (!o) return;
    // Looked up on each pass, so with everyFrame set a brain that is added later is picked up and
    // one that has been removed is no longer written to.
    brain = Ref<engine::CameraBrain>(o->GetComponent<engine::CameraBrain>());
    if (brain) brain->defaultBlend.time = blendTime.Get();  // the style is kept
}

void SetCameraRigBlendTime::Reflect(engine::Reflector<SetCameraRigBlendTime>& r) {
    using A = SetCameraRigBlendTime;
    r.Field("gameObject", &A::gameObject).Field("blendTime", &A::blendTime).Field("everyFrame", &A::everyFrame);
}

// ---------------------------------------------------------------- SetApplicationFrameRate

void SetApplicationFrameRate::Reset() { targetFrameRate = 60; }

void SetApplicationFrameRate::OnEnter() {
    // The number is handed on as it is; no range is checked here.
    GetWorld().SetTargetFrameRate(targetFrameRate.Get());
    Finish();
}

void SetApplicationFrameRate::Reflect(engine::Reflector<SetApplicationFrameRate>& r) {
    r.Field("targetFrameRate", &SetApplicationFrameRate::targetFrameRate);
}

// ---------------------------------------------------------------- SetInputActionEnabled

void SetInputActionEnabled::Reset() {
    inputAction = engine::InputActionReference();
    enable = true;
    everyFrame = false;
}

void SetInputActionEnabled::OnEnter() {
    Apply();
    if (!everyFrame) Finish();
}

void SetInputActionEnabled::OnUpdate() { Apply(); }

void SetInputActionEnabled::Apply() {
    // With no reference set, or none that leads to an action in this world, the pass does nothing.
    // OnEnter still finishes in one-shot mode.
    if (!inputAction.IsSet()) return;
    engine::InputAction* a = inputAction.Get(GetWorld());
    if (!a) return;
    // The current state is tested first, so a pass per frame does not repeat Enable or Disable.
    // With everyFrame set, a switch made elsewhere is turned back at the next update.
    if (enable.Get()) {
        if (!a->Enabled()) a->Enable();
    } else if (a->Enabled()) {
        a->Disable();
    }
}

void SetInputActionEnabled::Reflect(engine::Reflector<SetInputActionEnabled>& r) {
    using A = SetInputActionEnabled;
    r.Field("inputAction", &A::inputAction).Field("enable", &A::enable).Field("everyFrame", &A::everyFrame);
}

// ---------------------------------------------------------------- PlayerInputBlockAction

void PlayerInputBlockAction::Reset() {
    gameObject = {};
    actionName = std::string();
    block = true;
}

void PlayerInputBlockAction::OnEnter() {
    SceneObject* o = Resolve(gameObject);
    // Replaced at each entry: a missing object or component gives an empty reference, not the
    // player input of an earlier run. That case finishes the action at once.
    playerInput = Ref<engine::PlayerInput>(o ? o->GetComponent<engine::PlayerInput>() : nullptr);
    if (!playerInput) {
        Finish();
        return;
    }
    // The strict lookup logs a missing name; then nothing is switched and the state stays.
    action = Ref<engine::InputAction>(playerInput->FindAction(actionName.Get()));
    if (!action) return;
    // Blocking means disabling. The call is made whatever the present state, without the test that
    // SetInputActionEnabled makes.
    if (block.Get())
        action->Disable();
    else
        action->Enable();
    Finish();
}

void PlayerInputBlockAction::Reflect(engine::Reflector<PlayerInputBlockAction>& r) {
    using A = PlayerInputBlockAction;
    r.Field("gameObject", &A::gameObject).Field("actionName", &A::actionName).Field("block", &A::block);
}

// ---------------------------------------------------------------- DestroyComponent

void DestroyComponent::OnEnter() {
    SceneObject* o = Resolve(gameObject);
    // A missing object and a missing component have separate warnings, and the action finishes
    // either way. On success only the component is handed to Destroy, not its object.
    if (!o) {
        ActionLogWarning("DestroyComponent: объект сцены не найден!");
    } else if (engine::Component* c = o->GetComponent(componentName.Get())) {
        GetWorld().Destroy(*c);
    } else {
        ActionLogWarning("DestroyComponent: Компонент '" + componentName.Get() + "' не найден на " + o->name + "!");
    }
    Finish();
}

void DestroyComponent::Reflect(engine::Reflector<DestroyComponent>& r) {
    r.Field("gameObject", &DestroyComponent::gameObject).Field("componentName", &DestroyComponent::componentName);
}

// ----------------------------------------------------------------

void RegisterSwitchActions() {
    // An action class added to this file needs a line here as well, since nothing else in the file
    // registers it.
    engine::Register<GetUIImageSprite>("GetUIImageSprite");
    engine::Register<SetOwnerOrButtonActive>("SetOwnerOrButtonActive");
    engine::Register<PressUIButton>("PressUIButton");
    engine::Register<SetImageColor>("SetImageColor");
    engine::Register<RectTransformSetOffsets>("RectTransformSetOffsets");
    engine::Register<SetLayerRecursive>("SetLayerRecursive");
    engine::Register<ChangeFogColor>("ChangeFogColor");
    engine::Register<SetSkyboxMaterial>("SetSkyboxMaterial");
    engine::Register<SetCameraRigBlendTime>("SetCameraRigBlendTime");
    engine::Register<SetApplicationFrameRate>("SetApplicationFrameRate");
    engine::Register<SetInputActionEnabled>("SetInputActionEnabled");
    engine::Register<PlayerInputBlockAction>("PlayerInputBlockAction");
    engine::Register<DestroyComponent>("DestroyComponent");
}

}  // namespace actions
