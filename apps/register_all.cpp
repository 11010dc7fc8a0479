#include "actions/register.h"
#include "ads/register.h"
#include "apps/runner.h"
#include "driving/register.h"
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
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"
#include "engine/services/ads_sdk.h"
#include "engine/services/device.h"
#include "engine/services/display.h"
#include "engine/services/games_service.h"
#include "engine/ui/localization.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_widgets.h"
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
    input::RegisterPlayerInputTypes();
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
