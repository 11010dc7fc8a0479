#include "actions/register.h"

#include "actions/motion_actions.h"

namespace actions {

void RegisterActionTypes() {
    RegisterMotionActions();
}

}  // namespace actions
