#include "apps/runner.h"
#include "engine/registry.h"

namespace runner {

void RegisterAllTypes() {
    engine::RegisterEngineTypes();
}

}  // namespace runner
