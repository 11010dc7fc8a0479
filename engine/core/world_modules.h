#pragma once
// The world's loop over its modules, shared by the files that notify them. A module made during
// the loop joins after it, so the loop never sees its list change.
#include <algorithm>
#include <bit>

#include "engine/core/scene.h"

namespace engine {

template <class F>
void World::EachModule(F&& f) {
    ++moduleLoops_;
    for (size_t i = 0; i < moduleOrder_.size(); ++i) f(*moduleOrder_[i]);
    if (--moduleLoops_ > 0 || pendingModules_.empty()) return;
    JoinPendingModules();
}

template <class F>
void World::EachModuleIn(ModulePhase phase, F&& f) {
    ++moduleLoops_;
    const std::vector<WorldModule*>& list = phaseModules_[std::countr_zero(static_cast<unsigned>(phase))];
    for (size_t i = 0; i < list.size(); ++i) f(*list[i]);
    if (--moduleLoops_ > 0 || pendingModules_.empty()) return;
    JoinPendingModules();
}

}  // namespace engine
