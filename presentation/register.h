#pragma once

namespace presentation {

// Screen effects and interface presentation components.
void RegisterPresentationTypes();

}  // namespace presentation
