#include "actions/register.h"
#include "ads/register.h"
#include "apps/runner.h"
#include "driving/register.h"
#include "engine/ads_sdk.h"
#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/camera_rig.h"
#include "engine/device.h"
#include "engine/display.h"
#include "engine/games_service.h"
#include "engine/input.h"
#include "engine/localization.h"
#include "engine/navigation.h"
#include "engine/physics.h"
#include "engine/raw_image.h"
#include "engine/registry.h"
#include "engine/render.h"
#include "engine/render_settings.h"
#include "engine/renderer.h"
#include "engine/rigidbody.h"
#include "engine/text.h"
#include "engine/touch_pad.h"
#include "engine/ui.h"
#include "engine/ui_widgets.h"
#include "input/register.h"
#include "player/register.h"
#include "presentation/register.h"
#include "progress/register.h"
#include "puzzles/register.h"
#include "settings/register.h"

namespace runner {

void RegisterAllTypes() {
    engine::RegisterEngineTypes();
    engine::RegisterAdsSdkTypes();
    engine::RegisterDeviceTypes();
    ads::RegisterAdsTypes();
    engine::RegisterGamesServiceTypes();
    progress::RegisterProgressTypes();
    engine::RegisterAnimatorTypes();
    engine::RegisterCameraTypes();
    engine::RegisterCameraRigTypes();
    engine::RegisterRenderTypes();
    engine::RegisterAudioTypes();
    engine::RegisterTextTypes();
    engine::RegisterLocalizationTypes();
    actions::RegisterActionTypes();
    engine::RegisterPhysicsTypes();
    player::RegisterPlayerTypes();
    engine::RegisterUiTypes();
    engine::RegisterInputTypes();
    engine::RegisterTouchPadTypes();
    input::RegisterInputTypes();
    puzzles::RegisterPuzzleTypes();
    engine::RegisterNavigationTypes();
    engine::RegisterRigidbodyTypes();
    driving::RegisterDrivingTypes();
    engine::RegisterRendererTypes();
    engine::RegisterRenderSettingsTypes();
    engine::RegisterRawImageTypes();
    presentation::RegisterPresentationTypes();
    engine::RegisterDisplayTypes();
    engine::RegisterUiWidgetTypes();
    settings::RegisterSettingsTypes();
}

}  // namespace runner
