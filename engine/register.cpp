/*
 * Fills the type registry by calling each area's own register function in turn; an area such as
 * the animator keeps the list of its types beside their code, and this function holds only the
 * sequence.
 */
#include "engine/register.h"

#include "engine/core/registry.h"
#include "engine/input/input.h"
#include "engine/input/touch_pad.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/animator.h"
#include "engine/render/audio.h"
#include "engine/render/camera.h"
#include "engine/render/camera_rig.h"
#include "engine/render/line_skinned_renderers.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"
#include "engine/services/ads_sdk.h"
#include "engine/services/device.h"
#include "engine/services/display.h"
#include "engine/services/games_service.h"
#include "engine/state_machines/builtin_actions.h"
#include "engine/ui/localization.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_widgets.h"

namespace engine {

// Area by area, from the ground up.
void RegisterEngineTypes() {
    // Registered by name right here, ahead of the areas. A new type in an existing area goes into
    // that area's function; a new area needs its header above and a call in this list.
    Register<Transform>("Transform");
    RegisterStateMachineTypes();
    RegisterPhysicsTypes();
    RegisterRigidbodyTypes();
    RegisterNavigationTypes();
    RegisterInputTypes();
    RegisterTouchPadTypes();
    RegisterUiTypes();
    RegisterTextTypes();
    RegisterLocalizationTypes();
    RegisterRawImageTypes();
    RegisterUiWidgetTypes();
    RegisterMaterialTypes();
    RegisterCameraTypes();
    RegisterCameraRigTypes();
    RegisterRendererTypes();
    RegisterLineAndSkinnedRendererTypes();
    RegisterRenderSettingsTypes();
    // Adds the clip, both controller types and the Animator component under their class names.
    RegisterAnimatorTypes();
    RegisterAudioTypes();
    RegisterAdsSdkTypes();
    RegisterDeviceTypes();
    RegisterGamesServiceTypes();
    RegisterDisplayTypes();
}

}  // namespace engine
