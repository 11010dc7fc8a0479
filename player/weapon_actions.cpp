/*
 * Moves bullets between two integer counts, fires a camera ray with a tracer, sways a weapon
 * transform and tints crosshair images by what the view centre meets. The three ammunition actions
 * and the tracer do their work on entry and finish at once, sharing results through machine
 * variables and events. The sway takes its rest position on entry and then eases towards an offset
 * each update. The aim probe is a component instead: its update casts two rays, then sets an input
 * action and the image colours, and a flag records whether it owes the action a switch back on.
 */
#include "player/weapon_actions.h"

#include <algorithm>
#include <cctype>

#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/render/line_skinned_renderers.h"

namespace player {

namespace {

bool AnyNone(const engine::Param<int>& a, const engine::Param<int>& b, const engine::Param<int>& c) {
    return a.IsNone() || b.IsNone() || c.IsNone();
}

// A tag setting counts only when it holds something besides white space.
bool Names(const std::string& tag) {
    // The parameter is unsigned char because std::isspace is undefined for negative values, which
    // a plain char can hold. An empty tag gives false, as there is nothing to test.
    return std::any_of(tag.begin(), tag.end(), [](unsigned char ch) { return !std::isspace(ch); });
}

}  // namespace

// ---------------------------------------------------------------- ammunition

void AddOneBulletAndCheckMax::Reset() {
    currentlyInMag.MakeNone();
    inventory.MakeNone();
    maximumMag.MakeNone();
    reachedMaximumEvent = {};
    notMaximumYetEvent = {};
}

// The event is chosen after the move, from the new count. With 29 in the magazine, 5 in the
// inventory and a maximum of 30, the counts become 30 and 4 and the maximum event goes out.
void AddOneBulletAndCheckMax::OnEnter() {
    if (!AnyNone(currentlyInMag, inventory, maximumMag) && inventory.Get() > 0 &&
        currentlyInMag.Get() < maximumMag.Get()) {
        inventory.Set(inventory.Get() - 1);
        currentlyInMag.Set(currentlyInMag.Get() + 1);
    }
    // The inventory is not needed here, so a None inventory blocks the move but still lets an
    // event report the magazine.
    if (!maximumMag.IsNone() && !currentlyInMag.IsNone()) {
        if (currentlyInMag.Get() < maximumMag.Get())
            SendEvent(notMaximumYetEvent);
        else
            SendEvent(reachedMaximumEvent);
    }
    Finish();
}

void AddOneBulletAndCheckMax::Reflect(engine::Reflector<AddOneBulletAndCheckMax>& r) {
    using A = AddOneBulletAndCheckMax;
    r.Field("currentlyInMag", &A::currentlyInMag)
        .Field("inventory", &A::inventory)
        .Field("maximumMag", &A::maximumMag)
        .Field("reachedMaximumEvent", &A::reachedMaximumEvent)
        .Field("notMaximumYetEvent", &A::notMaximumYetEvent);
}

void ReloadWeapon::Reset() {
    currentlyInMag.MakeNone();
    inventory.MakeNone();
    maximumMag.MakeNone();
}

void ReloadWeapon::OnEnter() {
    // A None count would read as 0 and swallow the bullets written to it.
    if (AnyNone(currentlyInMag, inventory, maximumMag)) {
        engine::LogWarning("ReloadWeapon on \"{}\": an ammunition variable is not set; nothing moved", Owner().Path());
        Finish();
        return;
    }
    // The sum is taken before either count is written, so no bullet is lost or made. With 12
    // loaded, 50 in the inventory and a maximum of 30, the total of 62 splits into 30 and 32; with
    // 5 and 10, the magazine gets 15 and the inventory 0.
    const int total = currentlyInMag.Get() + inventory.Get();
    if (total > maximumMag.Get()) {
        currentlyInMag.Set(maximumMag.Get());
        inventory.Set(total - maximumMag.Get());
    } else {
        currentlyInMag.Set(total);
        inventory.Set(0);
    }
    Finish();
}

void ReloadWeapon::Reflect(engine::Reflector<ReloadWeapon>& r) {
    r.Field("currentlyInMag", &ReloadWeapon::currentlyInMag)
        .Field("inventory", &ReloadWeapon::inventory)
        .Field("maximumMag", &ReloadWeapon::maximumMag);
}

void BalanceWeaponAmmo::Reset() {
    currentlyInMag.MakeNone();
    inventory.MakeNone();
    maximumMag.MakeNone();
}

void BalanceWeaponAmmo::OnEnter() {
    if (AnyNone(currentlyInMag, inventory, maximumMag)) {
        engine::LogWarning("BalanceWeaponAmmo on \"{}\": an ammunition variable is not set; nothing moved",
                           Owner().Path());
        Finish();
        return;
    }
    if (currentlyInMag.Get() > maximumMag.Get()) {
        // The inventory must be written first, while the magazine still holds its excess. With 35
        // loaded, a maximum of 30 and 10 in the inventory, the inventory becomes 15 and the
        // magazine 30.
        inventory.Set(inventory.Get() + currentlyInMag.Get() - maximumMag.Get());
        currentlyInMag.Set(maximumMag.Get());
    }
    Finish();
}

void BalanceWeaponAmmo::Reflect(engine::Reflector<BalanceWeaponAmmo>& r) {
    r.Field("currentlyInMag", &BalanceWeaponAmmo::currentlyInMag)
        .Field("inventory", &BalanceWeaponAmmo::inventory)
        .Field("maximumMag", &BalanceWeaponAmmo::maximumMag);
}

// ---------------------------------------------------------------- tracer

void BulletTracerFromCamera::Reset() {
    // These values repeat the initialisers in the class, so a changed default has to be changed in
    // both places.
    rayOrigin.MakeNone();
    tracerStart.MakeNone();
    distance = 100.f;
    layerMask = 0;
    hitEvent = {};
    hitPoint.MakeNone();
    damage.MakeNone();
    tracerPrefab.MakeNone();
    tracerLifetime = 0.05f;
}

void BulletTracerFromCamera::OnEnter() {
    engine::SceneObject* origin = rayOrigin.Get().get();
    engine::SceneObject* muzzle = tracerStart.Get().get();
    // Without either object the action finishes before the ray is cast, so no hit event is sent.
    if (!origin || !muzzle) {
        Finish();
        return;
    }
    const engine::Transform& cam = origin->GetTransform();
    const glm::vec3 from = cam.Position();
    const glm::vec3 forward = cam.Forward();
    engine::RaycastHit hit;
    // The cast keeps the bit pattern, so a mask of -1 selects all 32 layers.
    const engine::LayerMask mask{static_cast<uint32_t>(layerMask.Get())};
    glm::vec3 end;
    if (GetWorld().Module<engine::Physics>().Raycast(from, forward, hit, distance.Get(), mask)) {
        // The point is stored before the event goes out, so whatever the event starts can already
        // read it.
        hitPoint.Set(hit.point);
        SendEvent(hitEvent);
        end = hit.point;
    } else {
        end = from + forward * distance.Get();
    }
    // A missing prefab drops only the tracer; the hit point and event are dealt with by now.
    if (engine::SceneObject* prefab = tracerPrefab.Get().get()) {
        engine::SceneObject& copy = engine::Instantiate(*prefab);
        if (auto* line = copy.GetComponent<engine::LineRenderer>()) {
            // The line needs indices 0 and 1. A prefab with more points keeps them, and only its
            // first two are moved.
            if (line->positionCount() < 2) line->SetPositionCount(2);
            // The muzzle may have been destroyed by what the event started.
            if (tracerStart.Get()) line->SetPosition(0, muzzle->GetTransform().Position());
            line->SetPosition(1, end);
        }
        // The copy is scheduled for destruction even when it has no line renderer, so it does not
        // stay in the scene.
        GetWorld().Destroy(copy, tracerLifetime.Get());
    }
    Finish();
}

void BulletTracerFromCamera::Reflect(engine::Reflector<BulletTracerFromCamera>& r) {
    using A = BulletTracerFromCamera;
    r.Field("rayOrigin", &A::rayOrigin)
        .Field("tracerStart", &A::tracerStart)
        .Field("distance", &A::distance)
        .Field("layerMask", &A::layerMask)
        .Field("hitEvent", &A::hitEvent)
        .Field("hitPoint", &A::hitPoint)
        .Field("damage", &A::damage)
        .Field("tracerPrefab", &A::tracerPrefab)
        .Field("tracerLifetime", &A::tracerLifetime);
}

// ---------------------------------------------------------------- sway

void WeaponSway::Reset() {
    weaponTransform = {};
    inputVector.MakeNone();
    swayAmountX = 0.5f;
    swayAmountY = 0.5f;
    smoothFactor = 5.f;
}

void WeaponSway::OnEnter() {
    // Clearing the old reference first keeps OnUpdate idle if the object cannot be resolved this
    // time.
    weapon.reset();
    engine::SceneObject* o = Resolve(weaponTransform);
    if (!o) return;  // inert until its state is entered again
    weapon = engine::Ref<engine::Transform>(o->GetTransform());
    initialPosition = weapon->LocalPosition();
}

void WeaponSway::OnUpdate() {
    if (!weapon || inputVector.IsNone()) return;
    const glm::vec2 input = inputVector.Get();
    // The offset is measured from the rest position, not the current one, so it does not build up.
    // An input of (1, 0) with an amount of 0.5 puts the goal 0.5 below the rest x.
    const glm::vec3 goal{initialPosition.x - input.x * swayAmountX.Get(),
                         initialPosition.y - input.y * swayAmountY.Get(), initialPosition.z};
    // This is the share of the remaining way covered this frame: 0.02 s at a factor of 5 gives
    // 0.1. The clamp stops a frame longer than 0.2 s from overshooting the goal.
    const float k = std::clamp(GetWorld().DeltaTime() * smoothFactor.Get(), 0.f, 1.f);
    const glm::vec3 p = weapon->LocalPosition();
    weapon->SetLocalPosition(p + (goal - p) * k);
}

void WeaponSway::Reflect(engine::Reflector<WeaponSway>& r) {
    r.Field("weaponTransform", &WeaponSway::weaponTransform)
        .Field("inputVector", &WeaponSway::inputVector)
        .Field("swayAmountX", &WeaponSway::swayAmountX)
        .Field("swayAmountY", &WeaponSway::swayAmountY)
        .Field("smoothFactor", &WeaponSway::smoothFactor);
}

// ---------------------------------------------------------------- aim probe

void RaycastDisableInput::RecheckInput() {
    // Probing right away refreshes the hits, colours and input action without waiting for the next
    // update.
    SetEnabled(true);
    Probe();
}

void RaycastDisableInput::DisableSystem() {
    SetEnabled(false);
    // Unlike GiveInputBack, this switches the action on whether or not the probe had switched it
    // off.
    if (engine::InputAction* a = inputAction.Get(GetWorld())) a->Enable();
    switchedOff_ = false;
    Paint(normalColor);
}

void RaycastDisableInput::Start() {
    if (!imagesParent) return;
    std::vector<engine::Image*> found;
    imagesParent->GetComponentsInChildren<engine::Image>(found, true);
    // The images found under the parent replace whatever the list held; with no parent set, the
    // list is left as it was.
    images.clear();
    images.reserve(found.size());
    for (engine::Image* i : found) images.emplace_back(i);
    Paint(normalColor);
}

void RaycastDisableInput::Update() { Probe(); }

void RaycastDisableInput::OnDisable() { GiveInputBack(); }
void RaycastDisableInput::OnDestroy() { GiveInputBack(); }

// A friend in view must not leave the action off for good once this probe stops looking.
void RaycastDisableInput::GiveInputBack() {
    // The flag limits this to an action the probe itself turned off, and makes a second call, such
    // as destruction after disabling, do nothing.
    if (!switchedOff_) return;
    switchedOff_ = false;
    if (engine::InputAction* a = inputAction.Get(GetWorld())) a->Enable();
}

void RaycastDisableInput::Paint(const engine::Color& c) {
    for (auto& image : images)
        if (image) image->color = c;
}

void RaycastDisableInput::Probe() {
    // Both references are cleared first, so a ray that misses leaves null rather than the object
    // of an earlier frame.
    currentEnemyHit.reset();
    currentInteractHit.reset();
    if (!playerCamera) {
        GiveInputBack();
        return;
    }
    const engine::Ray ray = playerCamera->ViewportPointToRay({0.5f, 0.5f, 0.f});
    engine::Physics& physics = GetWorld().Module<engine::Physics>();

    bool enemy = false, friendly = false, interact = false;
    engine::RaycastHit hit;
    // The field lists layers to skip while the ray wants layers to hit, hence the inversion; an
    // empty ignore mask becomes a full one.
    if (physics.Raycast(ray.origin, ray.direction, hit, enemyDistance, {~enemyIgnoredLayers.value})) {
        engine::SceneObject* o = hit.Object();
        // The object is recorded whatever its tag; the tags decide only the colour and the input.
        currentEnemyHit = engine::Ref<engine::SceneObject>(o);
        enemy = o && Names(enemyTag) && o->CompareTag(enemyTag);
        friendly = o && Names(friendTag) && o->CompareTag(friendTag);
    }
    if (physics.Raycast(ray.origin, ray.direction, hit, interactDistance, {~interactIgnoredLayers.value})) {
        engine::SceneObject* o = hit.Object();
        currentInteractHit = engine::Ref<engine::SceneObject>(o);
        interact = o && Names(interactTag) && o->CompareTag(interactTag);
    }

    // Only the long ray can find a friend, so the short one has no say here. The action is set on
    // each probe, one way or the other, not just when the aim changes.
    if (engine::InputAction* a = inputAction.Get(GetWorld())) {
        if (friendly) {
            a->Disable();
            switchedOff_ = true;
        } else {
            a->Enable();
            switchedOff_ = false;
        }
    }

    // The order sets the priority: interactable, enemy, friend, then normal. If the short ray
    // meets an interactable while the long one meets a friend, the crosshair shows the
    // interactable colour although the action is off.
    const engine::Color& c = interact ? interactColor : enemy ? enemyColor : friendly ? friendColor : normalColor;
    Paint(c);
}

void RaycastDisableInput::Reflect(engine::Reflector<RaycastDisableInput>& r) {
    using C = RaycastDisableInput;
    // The hit references and the image list are exposed although Probe and Start overwrite them;
    // switchedOff_ stays private run-time state.
    r.Field("playerCamera", &C::playerCamera)
        .Field("enemyDistance", &C::enemyDistance)
        .Field("interactDistance", &C::interactDistance)
        .Field("enemyTag", &C::enemyTag)
        .Field("friendTag", &C::friendTag)
        .Field("enemyIgnoredLayers", &C::enemyIgnoredLayers)
        .Field("normalColor", &C::normalColor)
        .Field("enemyColor", &C::enemyColor)
        .Field("friendColor", &C::friendColor)
        .Field("interactTag", &C::interactTag)
        .Field("interactIgnoredLayers", &C::interactIgnoredLayers)
        .Field("interactColor", &C::interactColor)
        .Field("inputAction", &C::inputAction)
        .Field("imagesParent", &C::imagesParent)
        .Field("currentEnemyHit", &C::currentEnemyHit)
        .Field("currentInteractHit", &C::currentInteractHit)
        .Field("images", &C::images)
        .Entry("RecheckInput", &C::RecheckInput)
        .Entry("DisableSystem", &C::DisableSystem);
}

}  // namespace player
