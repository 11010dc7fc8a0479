#include "ads/register.h"
#include "apps/runner.h"
#include "engine/ads_sdk.h"
#include "engine/ads_ui.h"
#include "engine/device.h"
#include "engine/registry.h"

namespace runner {

void RegisterAllTypes() {
    engine::RegisterEngineTypes();
    engine::RegisterAdsSdkTypes();
    engine::RegisterAdsUiTypes();
    engine::RegisterDeviceTypes();
    ads::RegisterAdsTypes();
}

}  // namespace runner
