#pragma once
// What the input system's files share; not part of the engine's interface.
#include <vector>

#include "engine/input/input.h"

namespace engine {

// Ids of performed, canceled and device-change handlers, unique across them all.
HandlerId NextHandlerId();

// Drops handlers removed by id or whose owner is gone.
template <class T>
void CompactHandlers(std::vector<T>& handlers) {
    std::erase_if(handlers, [](const T& h) {
        auto life = h.owner.lock();
        return h.id == 0 || !life || !life->alive;
    });
}

}  // namespace engine
