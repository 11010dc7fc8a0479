/*
 * Registers the presentation component types by calling each group's register function in turn, so
 * one call covers them all.
 */
#include "presentation/register.h"

#include "presentation/fades.h"
#include "presentation/look_effects.h"
#include "presentation/mirror_reflection.h"
#include "presentation/screen_noise.h"

namespace presentation {

void RegisterPresentationTypes() {
    RegisterScreenNoiseTypes();
    RegisterLookEffectTypes();
    RegisterMirrorTypes();
    RegisterFadeTypes();
}

}  // namespace presentation
