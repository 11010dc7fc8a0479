#pragma once
// The engine's one entry point to the registry: every component, action and asset type of the
// engine and every name its readers take (scene sections, script events, object keys). Calling it
// again changes nothing.

namespace engine {

void RegisterEngineTypes();

}  // namespace engine
