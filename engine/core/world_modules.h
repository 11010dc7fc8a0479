#pragma once
// The world's loop over its modules, shared by the files that notify them. A module made during
// the loop joins after it, so the loop never sees its list change.
#include <algorithm>

#include "engine/core/scene.h"

namespace engine {

template <class F>
void World::EachModule(F&& f) {
    ++moduleLoops_;
    for (size_t i = 0; i < moduleOrder_.size(); ++i) f(*moduleOrder_[i]);
    if (--moduleLoops_ > 0 || pendingModules_.empty()) return;
    for (WorldModule* m : pendingModules_) moduleOrder_.push_back(m);
    pendingModules_.clear();
    std::stable_sort(moduleOrder_.begin(), moduleOrder_.end(),
                     [](WorldModule* a, WorldModule* b) { return a->Priority() < b->Priority(); });
}

}  // namespace engine
