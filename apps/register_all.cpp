#include "apps/runner.h"
#include "engine/games_service.h"
#include "engine/registry.h"
#include "engine/text_label.h"
#include "progress/register.h"

namespace runner {

void RegisterAllTypes() {
    engine::RegisterEngineTypes();
    engine::RegisterTextLabelTypes();
    engine::RegisterGamesServiceTypes();
    progress::RegisterProgressTypes();
}

}  // namespace runner
