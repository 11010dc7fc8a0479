#include "actions/register.h"
#include "apps/runner.h"
#include "engine/localization.h"
#include "engine/registry.h"
#include "engine/text.h"

namespace runner {

void RegisterAllTypes() {
    engine::RegisterEngineTypes();
    engine::RegisterTextTypes();
    engine::RegisterLocalizationTypes();
    actions::RegisterActionTypes();
}

}  // namespace runner
