/*
 * Hands thirteen player component and action types, from the motor to the weapon and camera code,
 * to the engine's registry, each under a string equal to its class name.
 */
#include "player/register.h"

#include "engine/core/registry.h"
#include "player/aim_layer.h"
#include "player/camera_look.h"
#include "player/character_motor.h"
#include "player/weapon_actions.h"

namespace player {

// The strings, not the C++ identifiers, are what scene files refer to, so a class can be renamed
// as long as its string stays.
void RegisterPlayerTypes() {
    engine::Register<CCSlopeSlide>("CCSlopeSlide");
    engine::Register<StandUpCharacterControllerCheck>("StandUpCharacterControllerCheck");
    engine::Register<KeepBetweenScenes>("KeepBetweenScenes");
    engine::Register<AddOneBulletAndCheckMax>("AddOneBulletAndCheckMax");
    engine::Register<ReloadWeapon>("ReloadWeapon");
    engine::Register<BalanceWeaponAmmo>("BalanceWeaponAmmo");
    engine::Register<BulletTracerFromCamera>("BulletTracerFromCamera");
    engine::Register<WeaponSway>("WeaponSway");
    engine::Register<RaycastDisableInput>("RaycastDisableInput");
    engine::Register<CameraRigHardRotationLock>("CameraRigHardRotationLock");
    engine::Register<CameraRigRecoil>("CameraRigRecoil");
    engine::Register<AnimatorAimLayerBlend>("AnimatorAimLayerBlend");
    engine::Register<FixSkinnedMesh>("FixSkinnedMesh");
}

}  // namespace player
